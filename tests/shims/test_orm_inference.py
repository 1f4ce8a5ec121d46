"""Model managers, QuerySet chains and model lookups infer through the shims, on real astroid and Django."""
import ast
import itertools
import pathlib
import shutil
import subprocess
import sys
import textwrap

import astroid
import pytest
from astroid import bases, nodes
from astroid.manager import AstroidManager
from astroid.transforms import TransformVisitor

from quillmend.staticanalysis import helpers, shims

QUERYSET = "django.db.models.query.QuerySet"

MODELS = textwrap.dedent(
    """\
    from django.db import models


    class ShelfManager(models.Manager):
        pass


    class Book(models.Model):
        title = models.CharField(max_length=10)


    class Magazine(models.Model):
        objects = ShelfManager()


    class Plain:
        objects = None


    """
)

_module_names = (f"library{n}.models" for n in itertools.count())


def parse(source):
    """A module of the models above plus `source`, built by astroid's own manager."""
    name = next(_module_names)
    return astroid.parse(MODELS + textwrap.dedent(source), module_name=name), name


def last_expression(source):
    module, name = parse(source)
    return module.body[-1].value, name


def assert_is_instance_of(value, qname):
    assert type(value) is bases.Instance, value
    assert value.qname() == qname


@pytest.mark.parametrize(
    "expression",
    [
        "Book.objects",
        # The declared manager class plays no part: every model's `objects` is Django's Manager.
        "Magazine.objects",
    ],
)
def test_objects_infers_to_djangos_manager(expression):
    node, _ = last_expression(expression)
    values = node.inferred()
    assert values
    for value in values:
        assert_is_instance_of(value, "django.db.models.manager.Manager")


@pytest.mark.parametrize(
    "expression",
    [
        "Book.objects.all()",
        "Book.objects.filter(title='x')",
        "Book.objects.exclude(title='x')",
        "Book.objects.filter(title='x').exclude(title='y').all()",
        "Magazine.objects.all().filter(title='x')",
    ],
)
def test_lookups_infer_to_a_queryset_of_the_model(expression):
    node, name = last_expression(expression)
    [value] = node.inferred()
    assert isinstance(value, shims.QuerySetNode)
    [element] = value.elts
    model = "Magazine" if expression.startswith("Magazine") else "Book"
    assert_is_instance_of(element, f"{name}.{model}")
    assert value.qname() == value.pytype() == QUERYSET
    assert helpers.is_queryset(value) is True


def test_a_chained_lookup_infers_to_the_value_of_the_innermost_lookup():
    module, _ = parse(
        """\
        Book.objects.filter(title='x')
        Book.objects.filter(title='x').exclude(title='y').all()
        """
    )
    chain = module.body[-1].value
    innermost = chain.func.expr.func.expr
    assert chain.inferred()[0] is innermost.inferred()[0]


@pytest.mark.parametrize(
    "expression",
    [
        "Book.objects.get(pk=1)",
        "Book.objects.first()",
        "Book.objects.last()",
        "Book.objects.all()[0]",
        "Book.objects.filter(title='x').exclude(title='y')[0]",
        "Book.objects.filter(title='x')[1:3]",
        "Book.objects.exclude(title='x')[-1]",
    ],
)
def test_lookups_of_one_model_infer_to_an_instance(expression):
    node, name = last_expression(expression)
    [value] = node.inferred()
    assert_is_instance_of(value, f"{name}.Book")


@pytest.mark.parametrize(
    "source",
    [
        # the receiver of first() is a call, not an attribute access
        "Book.objects.filter(title='x').first()",
        # methods outside the shimmed sets
        "Book.objects.values()",
        "Book.objects.count()",
        # not a call
        "Book.objects.all",
        # not a model
        "Plain.objects",
        "Plain.objects.filter(title='x')",
        "Plain.objects.get(pk=1)",
        # not named objects
        "Book.title",
        # a name bound to a manager is no attribute access and no QuerySet
        "books = Book.objects\nbooks.filter(title='x')",
        "books = Book.objects\nbooks.get(pk=1)",
        # a receiver that does not infer
        "unknown.objects.filter(title='x')",
        "Book.objects.filter(title=x).first().get()",
    ],
)
def test_shapes_that_get_no_shim(source):
    node, name = last_expression(source)
    assert node._explicit_inference is None
    try:
        values = node.inferred()
    except astroid.InferenceError:
        values = []
    for value in values:
        assert not isinstance(value, shims.QuerySetNode)
        assert getattr(value, "qname", lambda: None)() != f"{name}.Book"


def test_a_name_bound_to_a_queryset_gets_the_queryset_lookup():
    module, name = parse(
        """\
        books = Book.objects.all()
        books.filter(title='x')
        """
    )
    [queryset] = module.body[-2].value.inferred()
    [value] = module.body[-1].value.inferred()
    assert value is queryset


@pytest.mark.parametrize(
    "predicate, expression, expected",
    [
        # Failed shape tests answer None; only then does anything get inferred (False or True).
        ("looks_like_model_manager_lookup", "Book.objects.filter()", True),
        ("looks_like_model_manager_lookup", "undefined.thing.filter()", False),
        ("looks_like_model_manager_lookup", "filter()", None),
        ("looks_like_model_manager_lookup", "undefined.thing.get()", None),
        ("looks_like_model_manager_lookup", "undefined.all()", None),
        ("looks_like_queryset_lookup", "Book.objects.filter()", False),
        ("looks_like_queryset_lookup", "Book.objects.all().filter()", True),
        ("looks_like_queryset_lookup", "undefined.all()", False),
        ("looks_like_queryset_lookup", "undefined.first()", None),
        ("looks_like_model_get", "Book.objects.get()", True),
        ("looks_like_model_get", "Book.objects.all().first()", None),
        ("looks_like_model_get", "undefined.thing.last()", False),
        ("looks_like_model_get", "undefined.thing.filter()", None),
        ("looks_like_model_get", "first()", None),
        ("looks_like_model_manager", "Book.objects", True),
        ("looks_like_model_manager", "Plain.objects", False),
        ("looks_like_model_manager", "Book.title", None),
        ("looks_like_model", "Book", True),
        ("looks_like_model", "Plain", False),
    ],
)
def test_predicates(predicate, expression, expected):
    module, _ = parse(expression)
    node = module[expression] if expression in ("Book", "Plain") else module.body[-1].value
    assert getattr(shims, predicate)(node) is expected


def test_shims_answer_as_inference_does():
    module, name = parse("Book.objects.filter(title='x')\nBook.objects.get(pk=1)\nBook.objects")
    lookup, get, objects = (statement.value for statement in module.body[-3:])
    [queryset] = shims.apply_model_manager_lookup_shim(lookup)
    assert isinstance(queryset, shims.QuerySetNode)
    [instance] = shims.apply_model_get_shim(get, None)
    assert_is_instance_of(instance, f"{name}.Book")
    managers = list(shims.apply_model_manager_shim(objects, _context=None))
    assert [manager.qname() for manager in managers] == ["django.db.models.manager.Manager"] * len(managers)
    # A lookup on a QuerySet gives back the QuerySet itself.
    outer = astroid.extract_node("Book.objects.filter(title='x').all()")
    outer.func.expr = lookup
    assert list(shims.apply_queryset_lookup_shim(outer)) == lookup.inferred()


def test_queryset_node():
    model = astroid.parse("class Book: pass")["Book"]
    instance = model.instantiate_class()
    node = shims.QuerySetNode.from_elements([instance])
    assert shims.QuerySetNode.__bases__ == (nodes.ClassDef, nodes.List)
    assert shims.QuerySetNode.qname is shims.QuerySetNode.pytype
    assert node.elts == [instance]
    for index in (nodes.Const(0), nodes.Const(5), nodes.Slice()):
        assert node.getitem(index) is instance
        assert node.getitem(index, context=None) is instance
    assert node.mro()[0] is node


GENERIC_FK_CASES = [
    ("no declarations", "title = models.CharField(max_length=10)", []),
    ("positional", "item = GenericForeignKey('content_type', 'object_id')", ["object_id"]),
    ("keyword", "item = GenericForeignKey(fk_field='item_pk')", ["item_pk"]),
    ("both keywords", "item = GenericForeignKey(ct_field='kind', fk_field='item_pk')", ["item_pk"]),
    ("keywords without fk_field", "item = GenericForeignKey('content_type', 'object_id', ct_field='kind')", []),
    ("no arguments", "item = GenericForeignKey()", []),
    ("one positional", "item = GenericForeignKey('content_type')", []),
    ("module attribute", "item = fields.GenericForeignKey('content_type', 'target_id')", ["target_id"]),
    ("non-literal fk_field", "item = GenericForeignKey(fk_field=FIELD_NAME)", []),
    ("non-literal positional", "item = GenericForeignKey('content_type', FIELD_NAME)", []),
    (
        "source order, method and nested class",
        """\
        first = GenericForeignKey('content_type', 'first_id')

        def target(self):
            return GenericForeignKey(fk_field='method_id')

        class Meta:
            inner = GenericForeignKey('content_type', 'nested_id')

        last = GenericForeignKey(fk_field='last_id')""",
        ["first_id", "method_id", "nested_id", "last_id"],
    ),
    # Declarations count by their class's simple name.
    (
        "project class of that name",
        """\
        class GenericForeignKey:
            pass

        item = GenericForeignKey('a', 'b')""",
        ["b"],
    ),
]

GENERIC_FK_HEADER = """\
from django.contrib.contenttypes import fields
from django.contrib.contenttypes.fields import GenericForeignKey
from django.db import models

FIELD_NAME = 'named_id'


"""


@pytest.mark.parametrize(
    "body, expected", [case[1:] for case in GENERIC_FK_CASES], ids=[case[0] for case in GENERIC_FK_CASES]
)
def test_generic_foreign_key_field_names(body, expected):
    body = textwrap.indent(textwrap.dedent(body), "    ")
    module = astroid.parse(f"{GENERIC_FK_HEADER}class Item(models.Model):\n{body}\n", module_name=next(_module_names))
    assert module["Item"].generic_foreign_key_field_names == expected


def test_classes_that_are_no_models_carry_no_field_names():
    module = astroid.parse(
        GENERIC_FK_HEADER + "class Plain:\n    item = GenericForeignKey('content_type', 'object_id')\n",
        module_name=next(_module_names),
    )
    assert not hasattr(module["Plain"], "generic_foreign_key_field_names")
    # Called directly, the marker sets the empty list on a class that is no model.
    assert shims.apply_is_used_in_generic_fk_shim(module["Plain"]) is module["Plain"]
    assert module["Plain"].generic_foreign_key_field_names == []


def test_register_transforms_on_a_fresh_registry():
    manager = AstroidManager()
    manager._transform = TransformVisitor()
    assert shims.register_transforms(manager) is None

    registered = manager._transform.transforms
    assert set(registered) == {nodes.ClassDef, nodes.Call, nodes.Attribute}
    assert registered[nodes.ClassDef] == [(shims.apply_is_used_in_generic_fk_shim, shims.looks_like_model)]
    assert [predicate for _, predicate in registered[nodes.Call]] == [
        shims.looks_like_model_manager_lookup,
        shims.looks_like_queryset_lookup,
        shims.looks_like_model_get,
    ]
    assert [predicate for _, predicate in registered[nodes.Attribute]] == [shims.looks_like_model_manager]

    # A tree built with that registry alone carries the shims.
    source = MODELS + "Book.objects.filter(title='x')[0]\n"
    module = astroid.builder.AstroidBuilder(manager).string_build(source, next(_module_names))
    [value] = module.body[-1].value.inferred()
    assert value.qname().endswith(".Book")
    assert module["Book"].generic_foreign_key_field_names == []


DONE_WHEN = """\
import sys

import astroid

from quillmend.staticanalysis import shims

path = sys.argv[1]
for module in (
    astroid.MANAGER.ast_from_file(path, "catalog.models"),
    astroid.parse(open(path).read(), module_name="catalog.models"),
):
    values = module.body[-1].value.inferred()
    print(",".join(f"{type(value).__name__}:{value.qname()}" for value in values))
"""


def test_a_fixture_model_queryset_chain_infers_to_a_book_in_a_fresh_interpreter(fixture_project, tmp_path):
    project = tmp_path / "project"
    shutil.copytree(fixture_project, project)
    models = project / "catalog" / "models.py"
    models.write_text(models.read_text() + "\n\nBook.objects.filter(x=1).exclude(y=2)[0]\n")
    done = subprocess.run(
        [sys.executable, "-c", DONE_WHEN, str(models)], capture_output=True, text=True, cwd=project
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["Instance:catalog.models.Book"] * 2


LOAD = """\
import astroid
import pylint.checkers.utils
from quillmend.staticanalysis import helpers

def registered():
    return {kind.__name__: list(entries) for kind, entries in astroid.MANAGER._transform.transforms.items()}

before = registered()
from quillmend.staticanalysis import shims
after = registered()
added = {kind: [predicate.__name__ for _, predicate in entries[len(before.get(kind, [])):]]
         for kind, entries in after.items() if entries != before.get(kind)}
print(added)
"""


def test_loading_registers_the_five_on_astroids_own_manager():
    done = subprocess.run([sys.executable, "-c", LOAD], capture_output=True, text=True, cwd="/")
    assert done.returncode == 0, done.stderr
    assert ast.literal_eval(done.stdout) == (
        {
            "ClassDef": ["looks_like_model"],
            "Call": ["looks_like_model_manager_lookup", "looks_like_queryset_lookup", "looks_like_model_get"],
            "Attribute": ["looks_like_model_manager"],
        }
    )
