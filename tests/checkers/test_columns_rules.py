"""The model field rules as a lint run reports them: messages, their arguments and their order."""
import textwrap
import warnings

import pytest
from pylint.lint import PyLinter
from pylint.reporters import CollectingReporter

from quillmend.staticanalysis.checkers import columns


def lint(directory, source, name="models_under_test", **options):
    """Lint one module with the columns checker alone; (id, line, args) of each message, in order."""
    path = directory / f"{name}.py"
    path.write_text(textwrap.dedent(source))
    linter = PyLinter(reporter=CollectingReporter())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter.register_checker(columns.Checker(linter))
    linter.disable("all")
    # The rule ids, and the engine's reports of a failing hook or an unreadable module (F0001, F0002).
    for message_id in [*columns.Checker.msgs, "F0001", "F0002"]:
        linter.enable(message_id)
    for option, value in options.items():
        linter.set_option(option, value)
    linter.check([str(path)])
    return [(message.msg_id, message.line, message.msg) for message in linter.reporter.messages]


FIELDS_MODULE = """
import enum

from django.contrib.auth.models import User
from django.db import models


class Size(enum.Enum):
    BIG = 600


LIMIT = 600


class Author(models.Model):
    name = models.CharField(max_length=50)


class LongCharField(models.CharField):
    pass


# Field classes whose constructors set some options themselves, as field libraries do.
class AutoSlugField(models.SlugField):
    def __init__(self, *args, **kwargs):
        kwargs.setdefault("editable", False)
        kwargs["blank"] = True
        super().__init__(*args, **kwargs)


class CheckedField(models.IntegerField):
    def __init__(self, *args, **options):
        if "unique" in options:
            options.pop("db_index", None)
        options.update(help_text="checked", verbose_name=options.get("verbose_name", None))
        super().__init__(*args, **options)


class ReadOnlyField(models.IntegerField):
    def __init__(self, *args, **kwargs):
        kwargs["editable"] = False
        super().__init__(*args, **kwargs)


class DigestField(models.BinaryField):
    def __init__(self, *args, **kwargs):
        kwargs.setdefault("max_length", 64)
        super().__init__(*args, **kwargs)


class LooseField(models.IntegerField):
    def __init__(self, *args, **kwargs):
        for name in ("null", "blank"):
            kwargs.setdefault(name, True)
        super().__init__(*args, **kwargs)


class Catalogue(models.Model):
{fields}
"""

# One declaration per row, assigned to `f` in a model class body, and the messages it must give,
# in the order they are reported.
FIELD_CASES = [
    ("models.CharField(max_length=1000, null=True)",
     [("C2006", {"name": "f", "value": 1000}), ("C2000", {"name": "f"})]),
    ("models.CharField(max_length=512)", []),
    ("models.CharField(max_length=513)", [("C2006", {"name": "f", "value": 513})]),
    ("models.CharField(max_length='600')", [("C2006", {"name": "f", "value": "600"})]),
    ("models.CharField(max_length=LIMIT)", [("C2006", {"name": "f", "value": 600})]),
    ("models.CharField(max_length=Size.BIG)", []),
    ("models.CharField(max_length='long')", []),
    ("models.CharField(max_length=None)",
     [("C2002", {"name": "f", "option": "max_length", "value": None})]),
    ("models.CharField()", []),
    ("models.TextField(max_length=1000)", []),
    ("LongCharField(max_length=1000)", []),
    ("models.CharField(max_length=20, null=False, blank=False)",
     [("C2002", {"name": "f", "option": "null", "value": False}),
      ("C2002", {"name": "f", "option": "blank", "value": False})]),
    ("models.CharField(max_length=20, null=0)", [("C2002", {"name": "f", "option": "null", "value": 0})]),
    ("models.CharField(max_length=20, default=None)", []),
    ("models.EmailField(null=True)", [("C2000", {"name": "f"})]),
    # A unique string field that may be blank needs NULL for its empty values.
    ("models.CharField(max_length=20, null=True, unique=True, blank=True)", []),
    ("models.SlugField(null=True, blank=True, unique=True)", []),
    ("models.CharField(max_length=20, null=True, unique=True)", [("C2000", {"name": "f"})]),
    ("models.CharField(max_length=20, null=True, blank=True)", [("C2000", {"name": "f"})]),
    ("models.IntegerField(null=True)", [("C2003", {"name": "f"})]),
    ("models.IntegerField(null=True, blank=True)", []),
    ("models.IntegerField(null=True, default=0)", []),
    ("models.IntegerField(null=True, default=None)", [("C2003", {"name": "f"})]),
    ("models.BooleanField(null=True)", []),
    ("models.NullBooleanField()", [("C2008", {"name": "f"})]),
    ("models.IntegerField(primary_key=True, unique=False)",
     [("C2011", {"name": "f"}), ("C2002", {"name": "f", "option": "unique", "value": False})]),
    ("models.IntegerField(primary_key=True)", []),
    ("models.IntegerField(primary_key=True, unique=0)",
     [("C2002", {"name": "f", "option": "unique", "value": 0})]),
    ("models.ForeignKey(Author, on_delete=models.CASCADE)", [("C2005", {"name": "f"})]),
    ("models.ForeignKey(User, on_delete=models.CASCADE, related_name='+')", []),
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name='')", [("C2005", {"name": "f"})]),
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name=None)",
     [("C2005", {"name": "f"}), ("C2002", {"name": "f", "option": "related_name", "value": None})]),
    ("models.OneToOneField(Author, on_delete=models.CASCADE)", []),
    ("models.DateField(unique_for_date='published')", [("C2004", {"name": "f", "option": "unique_for_date"})]),
    ("models.CharField(max_length=20, unique_for_month=None)",
     [("C2002", {"name": "f", "option": "unique_for_month", "value": None}),
      ("C2004", {"name": "f", "option": "unique_for_month"})]),
    ("models.CharField(max_length=20, unique=True)", []),
    # A keyword whose value differs from what the field class's constructor (along its hierarchy)
    # puts into its keyword arguments is no default: ForeignKey sets db_index=True, BinaryField
    # editable=False, NullBooleanField null=True.
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name='+', db_index=False)", []),
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name='+', null=False)",
     [("C2002", {"name": "f", "option": "null", "value": False})]),
    ("models.BinaryField(editable=True)", []),
    ("models.NullBooleanField(null=False)", [("C2008", {"name": "f"})]),
    ("AutoSlugField(editable=True, blank=False)", []),
    ("AutoSlugField(null=False)", [("C2002", {"name": "f", "option": "null", "value": False})]),
    # An option the constructor tests, pops or updates with another value; a key that is no literal.
    ("CheckedField(unique=False, db_index=False, help_text='', verbose_name=None, blank=False)",
     [("C2002", {"name": "f", "option": "blank", "value": False})]),
    ("LooseField(db_index=False)", []),
    # blank=True matters only to model forms and full_clean(): a field that is not editable (given,
    # or made so by auto_now / auto_now_add) is not asked for it.
    ("models.IntegerField(null=True, editable=False)", []),
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name='+', null=True, editable=0)", []),
    ("models.DateTimeField(null=True, auto_now=True)", []),
    ("models.TimeField(null=True, auto_now_add=True)", []),
    ("models.DateTimeField(null=True, auto_now_add=False)",
     [("C2003", {"name": "f"}), ("C2002", {"name": "f", "option": "auto_now_add", "value": False})]),
    ("models.IntegerField(null=True, editable=True)",
     [("C2003", {"name": "f"}), ("C2002", {"name": "f", "option": "editable", "value": True})]),
    # A field class's own editable=False counts as given: BinaryField's default (also in a subclass),
    # unless the declaration switches it on; a value the constructor forces; not DateField's, which
    # holds only under auto_now.
    ("models.BinaryField(null=True)", []),
    ("DigestField(null=True)", []),
    ("models.BinaryField(null=True, editable=True)", [("C2003", {"name": "f"})]),
    ("models.BinaryField(null=True, blank=False)", [("C2002", {"name": "f", "option": "blank", "value": False})]),
    ("ReadOnlyField(null=True, editable=True)", []),
    ("models.DateField(null=True)", [("C2003", {"name": "f"})]),
    # Where blank=True is asked for, blank=False is the value to change, not a default to drop.
    ("models.ForeignKey(Author, on_delete=models.CASCADE, related_name='+', null=True, blank=False)",
     [("C2003", {"name": "f"})]),
    ("models.IntegerField(null=True, blank=False, unique=False)",
     [("C2003", {"name": "f"}), ("C2002", {"name": "f", "option": "unique", "value": False})]),
    ("models.IntegerField(null=True, blank=False, default=0)",
     [("C2002", {"name": "f", "option": "blank", "value": False})]),
    # A `**` argument names no option of its own; the options around it are judged as usual.
    ("models.CharField(max_length=20, **{'null': False}, blank=False)",
     [("C2002", {"name": "f", "option": "blank", "value": False})]),
]


@pytest.mark.parametrize("declaration, expected", FIELD_CASES, ids=[case for case, _ in FIELD_CASES])
def test_field_declaration(tmp_path, declaration, expected):
    source = FIELDS_MODULE.format(fields=f"    f = {declaration}")
    line = source.count("\n", 0, source.index("    f = ")) + 1
    found = lint(tmp_path, source)
    assert found == [(message_id, line, args) for message_id, args in expected]


def test_messages_of_a_call_come_before_those_of_its_keywords(tmp_path):
    found = lint(tmp_path, """
        from django.db import models

        class Book(models.Model):
            title = models.CharField(max_length=600, blank=False, null=True)
        """)
    assert [message_id for message_id, _, _ in found] == ["C2006", "C2000", "C2002"]


def test_calls_outside_plain_assignments_are_not_counted_but_keywords_are_checked(tmp_path):
    found = lint(tmp_path, """
        from django.db import models

        class Book(models.Model):
            a, b = models.CharField(max_length=600, null=False), 1
            c: models.Field = models.CharField(null=True, blank=False)
            models.CharField(max_length=900, unique_for_year=None)
            d = models.IntegerField(null=True)
        """, max_columns=0)
    assert found == [
        ("C2002", 5, {"name": None, "option": "null", "value": False}),
        ("C2002", 6, {"name": None, "option": "blank", "value": False}),
        ("C2002", 7, {"name": None, "option": "unique_for_year", "value": None}),
        ("C2004", 7, {"name": None, "option": "unique_for_year"}),
        ("C2003", 8, {"name": "d"}),
        ("C2001", 4, {"count": 1}),
    ]


def test_a_base_field_is_named_as_the_base_field_of_its_field_and_counted_with_it(tmp_path):
    found = lint(tmp_path, """
        from django.contrib.postgres.fields import ArrayField
        from django.db import models

        def wrap(field):
            return field

        class Book(models.Model):
            tags = ArrayField(models.CharField(max_length=600), null=True)
            anon_permissions = ArrayField(models.TextField(null=False, blank=False), null=True, blank=True)
            grid = ArrayField(ArrayField(models.IntegerField(null=True)), blank=True)
            codes = ArrayField(size=2, base_field=models.CharField(max_length=5, null=True), blank=True)

        class Shelf(models.Model):
            wrapped = wrap(models.IntegerField(null=True))
        """, max_columns=3)
    assert found == [
        ("C2003", 9, {"name": "tags"}),
        ("C2006", 9, {"name": "tags.base_field", "value": 600}),
        ("C2002", 10, {"name": "anon_permissions.base_field", "option": "null", "value": False}),
        ("C2002", 10, {"name": "anon_permissions.base_field", "option": "blank", "value": False}),
        ("C2003", 11, {"name": "grid.base_field.base_field"}),
        ("C2000", 12, {"name": "codes.base_field"}),
        # a field handed to anything else than a field keeps the name it is assigned to
        ("C2001", 8, {"count": 4}),
        ("C2003", 15, {"name": "wrapped"}),
    ]


def model_with_fields(count, base="models.Model", name="Wide"):
    lines = [f"class {name}({base}):"] + [f"    f{i} = models.IntegerField()" for i in range(count)]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("count, options, expected", [
    (20, {}, []),
    (21, {}, [{"count": 21}]),
    (5, {"max_columns": 5}, []),
    (6, {"max_columns": 5}, [{"count": 6}]),
])
def test_tall_model(tmp_path, count, options, expected):
    source = "from django.db import models\n\n" + model_with_fields(count)
    found = lint(tmp_path, source, **options)
    assert found == [("C2001", 3, args) for args in expected]


def test_only_fields_declared_in_the_class_itself_count(tmp_path):
    source = (
        "from django.db import models\n\n"
        + model_with_fields(3, name="Parent")
        + model_with_fields(2, base="Parent", name="Child")
        + "class Outer(models.Model):\n"
        + "    a = models.IntegerField()\n"
        + "    class Inner(models.Model):\n"
        + "        b = models.IntegerField()\n"
        + "        c = models.IntegerField()\n"
        + "        d = models.IntegerField()\n"
        + "class Mixin:\n"
        + "    e = models.IntegerField()\n"
        + "    f = models.IntegerField()\n"
        + "    g = models.IntegerField(null=True)\n"
    )
    found = lint(tmp_path, source, max_columns=2)
    assert found == [
        ("C2001", 3, {"count": 3}),
        ("C2001", 12, {"count": 3}),
        ("C2003", 19, {"name": "g"}),
    ]


def test_only_fields_in_class_bodies_are_declarations(tmp_path):
    # A field at module level belongs to no model, and one built while a function runs (a test, a
    # factory, a method) declares none either; a class defined inside a function has a body of its own,
    # whose fields are declarations.
    found = lint(tmp_path, """
        from django.db import models

        title = models.CharField(max_length=600)

        def build():
            size = models.IntegerField(null=True)
            sizes = [models.IntegerField(null=True) for _ in range(2)]
            make = lambda: models.CharField(max_length=600, null=True)
            return size

        def define():
            class Local(models.Model):
                flag = models.NullBooleanField(unique=False)
            return Local
        """, max_columns=0)
    assert found == [
        ("C2008", 14, {"name": "flag"}),
        ("C2002", 14, {"name": "flag", "option": "unique", "value": False}),
        ("C2001", 13, {"count": 1}),
    ]


def test_two_classes_of_one_name_are_counted_apart(tmp_path):
    source = "from django.db import models\n\n" + model_with_fields(2, name="Twin") + model_with_fields(3, name="Twin")
    assert lint(tmp_path, source, max_columns=2) == [("C2001", 6, {"count": 3})]


@pytest.mark.parametrize("meta, expected", [
    ("    class Meta:\n        abstract = True\n", []),
    ("    class Meta:\n        abstract = False\n", [("C2005", {"name": "owner"})]),
    ("    class Meta:\n        ordering = ['id']\n", [("C2005", {"name": "owner"})]),
    # A Meta that is no class statement has no `abstract` of its own to read: the model counts as concrete.
    ("    Meta = BaseMeta\n", [("C2005", {"name": "owner"})]),
    ("    from shared_meta_module import Meta\n", [("C2005", {"name": "owner"})]),
])
def test_missing_related_name_outside_abstract_models(tmp_path, meta, expected):
    source = (
        "from django.db import models\n\n"
        "class BaseMeta:\n    abstract = True\n\n"
        "class Owned(models.Model):\n"
        "    owner = models.ForeignKey('auth.User', on_delete=models.CASCADE)\n"
        + meta
    )
    assert lint(tmp_path, source) == [(message_id, 7, args) for message_id, args in expected]


def test_missing_related_name_only_for_declarations_in_a_model_class_body(tmp_path):
    found = lint(tmp_path, """
        from django.db import models

        class Mixin:
            owner = models.ForeignKey('auth.User', on_delete=models.CASCADE)

        class Event(Mixin, models.Model):
            host = models.ForeignKey('auth.User', on_delete=models.CASCADE)  # 8
            place: models.ForeignKey = models.ForeignKey('auth.User', on_delete=models.CASCADE)  # 9

            def guest(self):
                host = getattr(self, "host", None)
                return host

        def build_key():
            key = models.ForeignKey('auth.User', on_delete=models.CASCADE)
            return key

        from package_not_installed import Page

        class BookPage(Page):
            # A base that does not infer: the class may well be a model.
            shelf = models.ForeignKey('auth.User', on_delete=models.CASCADE)  # 23
        """)
    assert [(message_id, line) for message_id, line, _ in found if message_id == "C2005"] == [
        ("C2005", 8), ("C2005", 23)]


def test_a_project_field_class_named_charfield_is_judged_by_its_name(tmp_path):
    found = lint(tmp_path, """
        from django.db import models

        class CharField(models.Field):
            def __init__(self, max_length=1000, **kwargs):
                super().__init__(**kwargs)

        class Page(models.Model):
            body = CharField()
            text = CharField(max_length=100)
        """)
    assert found == [("C2006", 9, {"name": "body", "value": 1000})]


def test_the_huge_field_limit_follows_its_option(tmp_path):
    source = """
        from django.db import models

        class Page(models.Model):
            body = models.CharField(max_length=600)
            text = models.CharField(max_length=1200)
        """
    assert lint(tmp_path, source) == [
        ("C2006", 5, {"name": "body", "value": 600}), ("C2006", 6, {"name": "text", "value": 1200})]
    assert lint(tmp_path, source, max_charfield_length=1000) == [("C2006", 6, {"name": "text", "value": 1200})]


MIGRATION = """
from django.db import migrations, models

class Migration(migrations.Migration):
    operations = [
        migrations.AddField("book", "title", models.CharField(max_length=1000, null=True)),
    ]
    title = models.CharField(max_length=1000, null=True, blank=False)
"""


def test_migration_modules_are_skipped(tmp_path):
    assert lint(tmp_path, MIGRATION, name="0002_title") == []


def test_only_the_first_resolvable_class_makes_a_migration(tmp_path):
    source = "from django.db import models\n\nclass Plain:\n    pass\n" + MIGRATION
    assert [message_id for message_id, _, _ in lint(tmp_path, source)] == ["C2006", "C2000", "C2006", "C2000", "C2002"]


def test_unresolvable_code_gives_nothing(tmp_path):
    found = lint(tmp_path, """
        from missing_package import fields

        class Thing(fields.Model):
            a = fields.CharField(max_length=1000, null=True)
            b = undefined_call(null=True)
            c = [][0](null=True)
        """)
    assert found == []
