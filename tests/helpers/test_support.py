"""Message templates, the subtree fix registry and the small utilities of the helpers module."""
import datetime
import decimal

import astroid
import pytest

from quillmend.staticanalysis import helpers


@pytest.mark.parametrize("args", [{"field": "name"}, ("a", 1), None, "text"])
def test_context_string_gives_back_the_arguments_themselves(args):
    template = helpers.context_string()
    assert template == "" and isinstance(template, str)
    assert (template % args) is args
    assert (helpers.context_string("%(field)s") % args) is args


def _double_constants(node):
    node.value = node.value * 2
    return node


def test_node_transform_visitor_runs_fixers_on_the_subtree_only():
    module = astroid.parse("a = 1\nb = (2, 3)\nc = 4\n")
    visitor = helpers.NodeTransformVisitor()
    visitor.register_transform(astroid.nodes.Const, _double_constants, lambda node: node.value != 3)
    statement = module.body[1]
    assert visitor.visit(statement) is statement
    assert module.as_string().strip().splitlines() == ["a = 1", "b = (4, 3)", "c = 4"]


@pytest.mark.parametrize("value", [None, "", "text", 0])
def test_node_transform_visitor_passes_false_values_and_texts_through(value):
    assert helpers.NodeTransformVisitor().visit(value) is value


def test_node_transform_visitor_walks_sequences_into_new_ones():
    empty = []
    assert helpers.NodeTransformVisitor().visit(empty) == [] and helpers.NodeTransformVisitor().visit(empty) is not empty
    nodes = (astroid.extract_node("1"),)
    assert helpers.NodeTransformVisitor().visit(nodes) == nodes


def test_hyperlink_joins_the_advice_site_and_the_id(monkeypatch):
    assert helpers.get_hyperlink("C2000").endswith("advice/C2000")
    assert helpers.get_hyperlink(5).endswith("advice/5")
    monkeypatch.setattr(helpers, "ADVICE_BASE_URL", "https://advice.example/")
    assert helpers.get_hyperlink(message_id="C9000") == "https://advice.example/advice/C9000"


@pytest.mark.parametrize(
    "value, expected",
    [(decimal.Decimal("2.7"), 2), (decimal.Decimal("-2.7"), -2), ({"only"}, ["only"])],
)
def test_serializer_encodes_decimals_and_sets(value, expected):
    assert helpers.serializer(value) == expected


@pytest.mark.parametrize("value, name", [(frozenset(), "frozenset"), (datetime.date(2020, 1, 1), "date")])
def test_serializer_rejects_everything_else(value, name):
    with pytest.raises(TypeError, match=f"^Object of type {name} is not JSON serializable$"):
        helpers.serializer(value)


@pytest.mark.parametrize(
    "function, args, expected",
    [
        (helpers.normalize_django_template, ("a\n  b",), "a b"),
        (helpers.normalize_django_template, ("\n{% load static %}\t",), " {% load static %} "),
        (helpers.get_module_name, ("app.models.Book",), "Book"),
        (helpers.get_module_name, ("models",), "models"),
        (helpers.get_module_name, ("app.",), ""),
        (helpers.get_middleware_position, (["a", "b", "c", "d"], "b"), 50.0),
        (helpers.get_middleware_position, (list(range(11)), 10), 100.00000000000001),
        (helpers.get_middleware_position, (["a", "b", "a"], "a"), 100 / 3),
        (helpers.get_middleware_position, (["a"], "z"), None),
    ],
)
def test_small_utilities(function, args, expected):
    assert function(*args) == expected
