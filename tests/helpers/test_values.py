"""Conversion of syntax-tree nodes to plain values, and the options a call carries."""
import astroid
import pytest

from quillmend.staticanalysis import helpers


@pytest.mark.parametrize(
    "code, expected",
    [
        ("'text' + ''", "text"),
        ("[1, (2, 3)]", [1, [2, 3]]),
        ("{'key': 1}", {"key": 1}),
        ("1 + 2", 3),
        ("(1, [2, (3,)])", [1, [2, [3]]]),
        ("{'outer': {'inner': [True, None]}}", {"outer": {"inner": [True, None]}}),
        # A tuple key converts to a list, which a dictionary cannot hold: it is stored as a tuple.
        ("{(1, 2): 'pair'}", {(1, 2): "pair"}),
    ],
)
def test_literals_and_displays_become_values(code, expected):
    assert helpers.astroid_node_to_value(astroid.extract_node(code)) == expected


@pytest.mark.parametrize("code", ["-1", "f()", "{1, 2}", "[x for x in y]", "a[0]", "lambda: 1"])
def test_other_nodes_come_back_unchanged(code):
    node = astroid.extract_node(code)
    assert helpers.astroid_node_to_value(node) is node


def test_list_holding_a_call_keeps_the_call_node():
    display = astroid.extract_node("[f(), 2]")
    assert helpers.astroid_node_to_value(display) == [display.elts[0], 2]


@pytest.mark.parametrize(
    "code, expected",
    [
        ("X = 5\nX #@\n", 5),
        ("import os\nBASE = os.sep\nX = [BASE, 'a']\nX #@\n", ["/", "a"]),
        ("class K:\n    level = 3\nK.level #@\n", 3),
    ],
)
def test_names_and_attributes_give_their_bound_values(code, expected):
    assert helpers.astroid_node_to_value(astroid.extract_node(code)) == expected


def test_names_resolve_through_their_bindings():
    module = astroid.parse(
        "from settings import X\nimport os\ndef f(param):\n    param #@\n"
        "class K: pass\nX #@\nos #@\nK #@\nunbound #@\n"
    )
    param, x, os_name, k, unbound = [module.body[2].body[0].value] + [stmt.value for stmt in module.body[4:]]
    assert helpers.astroid_node_to_value(x) is module.body[0]
    assert helpers.astroid_node_to_value(os_name) is module.body[1]
    assert helpers.astroid_node_to_value(k) is module["K"]
    assert helpers.astroid_node_to_value(unbound) is unbound
    # A binding that does not infer gives back that binding, not the name passed in.
    assert helpers.astroid_node_to_value(param) is module.body[2].args.args[0]


def test_attribute_inferring_to_a_class_gives_the_class():
    node = astroid.extract_node("from django.db import models\nmodels.CharField #@\n")
    assert helpers.astroid_node_to_value(node).qname() == "django.db.models.fields.CharField"


@pytest.mark.parametrize(
    "call, expected",
    [
        ("f(a=1, b=[1, 2])", {"a": 1, "b": [1, 2]}),
        ("f(1, 2)", {}),
        ("f()", {}),
        ("options = {'a': 1}\nf(**options)", {None: {"a": 1}}),
        ("f(a=1, **undefined)", {"a": 1}),
        ("f(a=1, a=2)", {"a": 2}),
    ],
)
def test_explicit_arguments(call, expected):
    node = astroid.extract_node(call)
    assert helpers.get_node_explicit_arguments(node) == expected


def test_explicit_arguments_store_the_first_inferred_value_converted():
    node = astroid.extract_node("def g():\n    return (3, 4)\nf(b=g()) #@\n")
    assert helpers.get_node_explicit_arguments(node=node) == {"b": [3, 4]}


DEFAULTS = """
NOT_PROVIDED = object()
class A:
    def __init__(self, x=1, y=2):
        pass
class B(A):
    def __init__(self, y=3, z=NOT_PROVIDED):
        pass
class C:
    def __init__(self, a, b=1, *, c=2):
        pass
class D(A):
    __init__ = len
"""


@pytest.mark.parametrize(
    "call, expected",
    [
        ("B()", [("y", 3), ("x", 1)]),
        ("C(1)", [("b", 1)]),
        ("A()", [("x", 1), ("y", 2)]),
        ("D()", [("x", 1), ("y", 2)]),
        ("undefined()", []),
        ("len", []),
    ],
)
def test_default_arguments_of_the_class_and_its_ancestors(call, expected):
    node = astroid.extract_node(DEFAULTS + call + " #@\n")
    assert list(helpers.get_node_default_arguments(node).items()) == expected


def test_default_arguments_of_a_django_field():
    node = astroid.extract_node("from django.db import models\nmodels.CharField(max_length=10) #@\n")
    defaults = helpers.get_node_default_arguments(node)
    assert defaults["null"] is False and defaults["blank"] is False
    assert "default" not in defaults  # Django's own NOT_PROVIDED marker is skipped


CONSTANTS = """
from elsewhere import IMPORTED
import os
LIST = [1, 2]
UNKNOWN = undefined_call()
"""


def test_constant_values_of_a_scope():
    module = astroid.parse(CONSTANTS)
    assert helpers.get_astroid_node_constant_values(module, "LIST") == [1, 2]
    assert helpers.get_astroid_node_constant_values(node=module, key="MISSING") is None
    assert helpers.get_astroid_node_constant_values(module, "IMPORTED") is None
    with pytest.raises(helpers.NodeValueUndefinable) as raised:
        helpers.get_astroid_node_constant_values(module, "UNKNOWN")
    with pytest.raises(helpers.NodeValueUndefinable):
        helpers.get_astroid_node_constant_values(module, "os")
    assert isinstance(raised.value, TypeError) and raised.value.args == ()
    assert helpers.NodeValueUndefinable.__bases__ == (TypeError,)


def test_a_cycle_ends_in_recursion_error_not_a_crash():
    display = astroid.nodes.List(lineno=1, col_offset=0, parent=None)
    display.postinit([display])
    with pytest.raises(RecursionError):
        helpers.astroid_node_to_value(display)
