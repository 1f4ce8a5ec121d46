"""Django class predicates of the helpers module, against the installed Django."""
import sys

import astroid
import pytest
from pylint.checkers.utils import safe_infer

from quillmend.staticanalysis import helpers

MODELS = """
from django.contrib import admin
from django.db import models
from django.db.models.query import QuerySet


class Model:
    pass


class Author(models.Model):
    name = models.CharField(max_length=10)


class Writer(Author):
    pass


class Publisher(Model):
    pass


class Shelf(models.Manager):
    pass


class BookQuerySet(QuerySet):
    pass


class AuthorAdmin(admin.ModelAdmin):
    pass


class Twice(Author, Author):
    pass


author = Author()
field = models.ForeignKey(Author, on_delete=models.CASCADE)
text_field = models.CharField(max_length=10)
queryset = BookQuerySet()
"""


@pytest.fixture(scope="module")
def module():
    return astroid.parse(MODELS, module_name="library.models")


def _value(module, name):
    """The class definition or inferred instance bound to a module-level name."""
    return safe_infer(module[name].parent.value) if name.islower() else module[name]


@pytest.mark.parametrize(
    "predicate, name, expected",
    [
        ("is_model", "Author", True),
        ("is_model", "Writer", True),
        ("is_model", "author", True),
        ("is_model", "Publisher", False),
        ("is_model", "Model", False),
        ("is_model", "Shelf", False),
        ("is_model", "Twice", False),
        ("is_related_field", "field", True),
        ("is_related_field", "text_field", False),
        ("is_queryset", "BookQuerySet", True),
        ("is_queryset", "queryset", True),
        ("is_queryset", "author", False),
        ("is_model_manager", "Shelf", True),
        ("is_model_manager", "Author", False),
        ("is_model_admin", "AuthorAdmin", True),
        ("is_model_admin", "Author", False),
    ],
)
def test_class_tests_search_the_ancestry_of_values(module, predicate, name, expected):
    assert getattr(helpers, predicate)(_value(module, name)) is expected


def test_class_tests_take_values_not_expressions(module):
    name_of_model = astroid.extract_node("from django.db import models\nclass A(models.Model): pass\nA #@\n")
    assert helpers.is_model(name_of_model) is False
    assert helpers.is_model(safe_infer(name_of_model)) is True


def test_django_classes_themselves_count():
    model_class = astroid.MANAGER.ast_from_module_name("django.db.models.base")["Model"]
    assert helpers.is_model(model_class) is True
    assert helpers.is_model(node=model_class, context=None) is True


@pytest.mark.parametrize(
    "predicate", ["is_model", "is_related_field", "is_queryset", "is_model_manager", "is_model_admin", "is_model_field"]
)
@pytest.mark.parametrize("value", [None, astroid.extract_node("1"), astroid.parse("x = 1")])
def test_class_tests_answer_false_for_what_has_no_ancestry(predicate, value):
    assert getattr(helpers, predicate)(value) is False


@pytest.mark.parametrize("predicate", ["is_queryset", "is_model_manager", "is_model_admin", "is_model_field"])
def test_fixed_parameter_tests_refuse_extra_keywords(module, predicate):
    with pytest.raises(TypeError):
        getattr(helpers, predicate)(module["Author"], context=None)
    assert helpers.is_related_field(module["Author"], context=None) is False


class _FailingAncestry:
    """A value whose ancestry computation raises the given error."""

    def __init__(self, error):
        self.error = error

    def mro(self):
        raise self.error


@pytest.mark.parametrize("predicate", ["is_model", "is_queryset", "is_model_admin"])
def test_ordinary_errors_answer_false_but_interruptions_pass(predicate):
    assert getattr(helpers, predicate)(_FailingAncestry(astroid.InferenceError("broken"))) is False
    with pytest.raises(KeyboardInterrupt):
        getattr(helpers, predicate)(_FailingAncestry(KeyboardInterrupt()))


@pytest.mark.parametrize(
    "code, expected",
    [
        ("from django.db import models\nmodels.CharField(max_length=10) #@\n", True),
        ("from django.db import models\nmodels.CharField #@\n", True),
        ("from django.db.models import ForeignKey\nForeignKey #@\n", True),
        ("from django.db import models\nclass F(models.CharField): pass\nF #@\n", True),
        ("from django.db import models\nmodels.Model #@\n", False),
        ("undefined_name #@\n", False),
        ("print('text' #@\n)", False),
    ],
)
def test_is_model_field_infers_its_expression(code, expected):
    assert helpers.is_model_field(astroid.extract_node(code)) is expected


MIGRATION = """
from django.db import migrations
class Migration(migrations.Migration):
    operations = []
"""


@pytest.mark.parametrize(
    "code, expected",
    [
        (MIGRATION, True),
        ("from django.db import migrations\nx = 1\n", False),
        ("class Helper:\n    pass\n" + MIGRATION, False),
        (MIGRATION + "class Helper:\n    pass\n", True),
        # A class whose ancestry cannot be computed is passed over: the next class decides.
        ("class Base:\n    pass\nclass Twice(Base, Base):\n    pass\n" + MIGRATION, False),
        ("class Twice(int, int):\n    pass\n" + MIGRATION, True),
        ("class Unknown(Missing):\n    pass\n" + MIGRATION, False),
        # Classes nested in functions, compound statements and handlers count, in source order.
        ("from django.db import migrations\ndef f():\n    class M(migrations.Migration):\n        pass\n", True),
        ("try:\n    pass\nexcept Exception:\n    class Helper:\n        pass\n" + MIGRATION, False),
        pytest.param(
            "from django.db import migrations\nmatch x:\n    case 1:\n"
            "        class M(migrations.Migration):\n            pass\nclass Helper:\n    pass\n",
            True,
            marks=pytest.mark.skipif(sys.version_info < (3, 10), reason="match statements need Python 3.10"),
        ),
        ("x = [lambda: 1 for _ in range(2)]\nwith open(x) as f:\n    class Helper:\n        pass\n" + MIGRATION, False),
    ],
)
def test_is_migration_file_is_decided_by_the_first_class_with_an_ancestry(code, expected):
    module = astroid.parse(code)
    any_node = module.body[-1]
    assert helpers.is_migration_file(any_node) is expected
    assert helpers.is_migration_file(node=module) is expected


@pytest.mark.parametrize(
    "meta, bound",
    [
        ("", False),
        ("    class Meta:\n        ordering = ['name']\n", False),
        ("    class Meta:\n        abstract = True\n", True),
        ("    class Meta:\n        abstract = False\n", True),
        ("    Meta = Base.Meta\n", False),
    ],
)
def test_is_node_abstract_model_gives_the_binding_of_abstract(meta, bound):
    module = astroid.parse(
        "from django.db import models\nclass Base(models.Model):\n    class Meta:\n        abstract = True\n"
        "class Item(models.Model):\n    name = models.CharField()\n" + meta
    )
    answer = helpers.is_node_abstract_model(module["Item"])
    if bound:
        assert isinstance(answer, astroid.nodes.AssignName) and answer.name == "abstract"
        assert answer.parent.parent is module["Item"]["Meta"]
    else:
        assert answer is False


def test_field_name_sets():
    assert helpers.DJANGO_STRING_FIELDS == {"TextField", "CharField", "URLField", "EmailField", "SlugField"}
    assert helpers.DJANGO_BOOLEAN_FIELDS == {"BooleanField", "NullBooleanField"}


def test_the_queryset_stand_in_of_the_inference_shims_is_a_queryset(module):
    from quillmend.staticanalysis import shims

    queryset = shims.QuerySetNode.from_elements([_value(module, "author")])
    assert helpers.is_queryset(queryset) is True
    assert helpers.is_model(queryset) is False and helpers.is_model_manager(queryset) is False

    tree = helpers.build_atok(MODELS + "Author.objects.filter(name='x')\n").tree
    assert helpers.is_queryset(safe_infer(tree.body[-1].value)) is True


STAR_THEN_FORM = "from shapes.models import *\n\nclass TaggedMixin(forms.Form):\n    pass\n"


@pytest.mark.parametrize("mixins, user, expected", [
    # The form mixin that follows the star import is what the name is bound to where it is imported.
    (STAR_THEN_FORM, "from shapes.mixins import TaggedMixin\nclass Made(TaggedMixin): pass", False),
    (STAR_THEN_FORM, "from shapes import mixins\nclass Made(mixins.TaggedMixin): pass", False),
    (STAR_THEN_FORM, "from shapes.mixins import *\nclass Made(TaggedMixin): pass", False),
    (STAR_THEN_FORM, "from shapes.again import TaggedMixin\nclass Made(TaggedMixin): pass", False),
    # A star import binds only the names of the module's __all__ (here, not the model mixin it imports).
    (STAR_THEN_FORM,
     "from shapes.forms_base import TaggedMixin\nfrom shapes.exported import *\nclass Made(TaggedMixin): pass", False),
    # A binding in a block may or may not run: astroid's own answer stands.
    ("from shapes.models import *\n\nif FLAG:\n    class TaggedMixin(forms.Form):\n        pass\n",
     "from shapes.mixins import TaggedMixin\nclass Made(TaggedMixin): pass", True),
    # The model mixin itself, imported through the star, stays a model.
    (STAR_THEN_FORM, "from shapes.models import *\nclass Made(TaggedMixin): pass", True),
])
def test_is_model_takes_the_binding_in_effect_where_the_class_stands(tmp_path, monkeypatch, write_tree,
                                                                     mixins, user, expected):
    write_tree(tmp_path, {
        "shapes/__init__.py": "",
        "shapes/models.py": "from django.db import models\n\nclass TaggedMixin(models.Model):\n"
                            "    class Meta:\n        abstract = True\n",
        "shapes/mixins.py": "from django import forms\nFLAG = True\n" + mixins,
        "shapes/again.py": "from shapes.mixins import TaggedMixin\n",
        "shapes/forms_base.py": "from django import forms\n\nclass TaggedMixin(forms.Form):\n    pass\n",
        "shapes/exported.py": "from shapes.models import TaggedMixin\n\n__all__ = ['Other']\nOther = 1\n",
    })
    monkeypatch.syspath_prepend(str(tmp_path))
    made = astroid.parse(user, module_name="shapes.user")["Made"]
    assert helpers.is_model(made) is expected
