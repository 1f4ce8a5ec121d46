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
    "source, shaped",
    [
        # the receiver of first() is a call, not an attribute access
        ("Book.objects.filter(title='x').first()", False),
        # methods outside the shimmed sets
        ("Book.objects.values()", False),
        ("Book.objects.count()", False),
        # not a call
        ("Book.objects.all", False),
        # not named objects
        ("Book.title", False),
        ("books = Book.objects\nbooks.get(pk=1)", False),
        ("Book.objects.filter(title=x).first().get()", False),
        # The shape matches, so the shim is asked when the node is inferred; finding no model, manager or
        # QuerySet in front of the call, it leaves the node to astroid's own inference.
        ("Plain.objects", True),
        ("Plain.objects.filter(title='x')", True),
        ("Plain.objects.get(pk=1)", True),
        # a name bound to a manager is no attribute access and no QuerySet
        ("books = Book.objects\nbooks.filter(title='x')", True),
        # a receiver that does not infer
        ("unknown.objects.filter(title='x')", True),
        ("{'a': 1}.get('a')", False),
        ("settings = {'a': 1}\nsettings.items.get('a')", True),
    ],
)
def test_shapes_that_infer_as_without_shims(source, shaped):
    node, name = last_expression(source)
    assert (node._explicit_inference is not None) is shaped
    try:
        values = node.inferred()
    except astroid.InferenceError:
        values = []
    for value in values:
        assert not isinstance(value, shims.QuerySetNode)
        assert getattr(value, "qname", lambda: None)() != f"{name}.Book"


def test_a_lookup_on_something_else_keeps_astroids_own_answer():
    module, _ = parse(
        """\
        class Box:
            def get(self):
                return 1

            def filter(self):
                return 'kept'


        class Holder:
            box = Box()


        Holder.box.get()
        Holder.box.filter()
        """
    )
    for statement, expected in zip(module.body[-2:], [1, "kept"]):
        for _ in range(2):  # the second inference answers from the shim's cache
            [value] = statement.value.inferred()
            assert isinstance(value, nodes.Const) and value.value == expected


@pytest.mark.parametrize("expression", ["list(Book.objects.all())", "list(Book.objects.filter(title='x'))"])
def test_a_list_of_a_queryset_is_a_plain_list_of_models(expression):
    node, name = last_expression(expression)
    [value] = node.inferred()
    assert type(value) is nodes.List and value.parent is node
    assert helpers.is_queryset(value) is False
    [element] = value.elts
    assert_is_instance_of(element, f"{name}.Book")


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
        # The inference tips' predicates test the shape alone (None when it fails, True when it passes):
        # whether the receiver is a manager or a QuerySet is asked when the node is inferred.
        ("looks_like_model_manager_lookup", "Book.objects.filter()", True),
        ("looks_like_model_manager_lookup", "undefined.thing.filter()", True),
        ("looks_like_model_manager_lookup", "filter()", None),
        ("looks_like_model_manager_lookup", "undefined.thing.get()", None),
        ("looks_like_model_manager_lookup", "undefined.all()", None),
        ("looks_like_queryset_lookup", "Book.objects.filter()", True),
        ("looks_like_queryset_lookup", "Book.objects.all().filter()", True),
        ("looks_like_queryset_lookup", "undefined.all()", True),
        ("looks_like_queryset_lookup", "undefined.first()", None),
        ("looks_like_model_get", "Book.objects.get()", True),
        ("looks_like_model_get", "Book.objects.all().first()", None),
        ("looks_like_model_get", "undefined.thing.last()", True),
        ("looks_like_model_get", "undefined.thing.filter()", None),
        ("looks_like_model_get", "first()", None),
        ("looks_like_model_manager", "Book.objects", True),
        ("looks_like_model_manager", "Plain.objects", True),
        ("looks_like_model_manager", "Book.title", None),
        ("looks_like_list_of_one", "list(Book.objects.all())", True),
        ("looks_like_list_of_one", "list()", None),
        ("looks_like_list_of_one", "list(a, b)", None),
        ("looks_like_list_of_one", "list(a, key=b)", None),
        ("looks_like_list_of_one", "tuple(a)", None),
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
        shims.looks_like_list_of_one,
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


def test_loading_registers_the_shims_on_astroids_own_manager():
    done = subprocess.run([sys.executable, "-c", LOAD], capture_output=True, text=True, cwd="/")
    assert done.returncode == 0, done.stderr
    assert ast.literal_eval(done.stdout) == (
        {
            "ClassDef": ["looks_like_model"],
            "Call": [
                "looks_like_model_manager_lookup",
                "looks_like_queryset_lookup",
                "looks_like_model_get",
                "looks_like_list_of_one",
            ],
            "Attribute": ["looks_like_model_manager"],
        }
    )
