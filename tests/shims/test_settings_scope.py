"""Settings files evaluate with os.path calls folded and environment defaults read, inside the scope only."""
import os
import textwrap

import astroid
import pytest
from astroid import nodes
from astroid.builder import AstroidBuilder

from quillmend.staticanalysis import shims

SETTINGS_PATH = "/srv/site/shop/settings.py"


def call_transforms():
    return list(astroid.MANAGER._transform.transforms.get(nodes.Call, []))


def build(source):
    with shims.BuilderWithSettingsTransforms() as builder:
        return builder.string_build(textwrap.dedent(source), "shop.settings", SETTINGS_PATH)


def value_of(source):
    """The node that the last assignment of `source` binds, after a build inside the scope."""
    return build("import os\n" + source).body[-1].value


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("os.path.join('a', 'b')", "a/b"),
        ("os.path.join('a', 'b', 'c')", "a/b/c"),
        ("os.path.abspath('/a/../b')", "/b"),
        ("os.path.basename('/a/b.txt')", "b.txt"),
        ("os.path.dirname(os.path.dirname(os.path.abspath(__file__)))", "/srv/site"),
        ("os.path.join(os.path.dirname(__file__), 'static')", "/srv/site/shop/static"),
        ("os.path.join(ROOT, 'media')", "/srv/media"),
        ("os.environ.get('STATIC_URL', '/static/')", "/static/"),
        ("os.getenv('STATIC_URL', '/static/')", "/static/"),
        ("os.environ.get('STATIC_URL', '')", ""),
        # the environment default inside a path call is read first
        ("os.path.join(os.environ.get('ROOT', '/data'), 'static')", "/data/static"),
        # any function whose call text mentions env in lower case
        ("read_setting('envfile', 'fallback')", "fallback"),
        ("read_setting('NAME', 'dev-environment')", "dev-environment"),
    ],
)
def test_folded_to_a_constant(expression, expected):
    node = value_of(f"ROOT = '/srv'\nVALUE = {expression}\n")
    assert isinstance(node, nodes.Const)
    assert node.value == expected


@pytest.mark.parametrize(
    "expression",
    [
        "os.path.join(undefined, 'b')",
        "os.path.join([1], 'b')",
        # values that os.path itself refuses stay calls as well
        "os.path.join(1, 'b')",
        "os.path.join('a', b'b')",
        "os.path.join()",
        # callees written another way are not recognised
        "path.join('a', 'b')",
        "join('a', 'b')",
        "os.path.exists('a')",
        "os.environ.setdefault('DJANGO_SETTINGS_MODULE', 'shop.settings')",
        "os.environ.get('STATIC_URL')",
        "os.environ.get('DEBUG', 1)",
        "os.environ.get('DEBUG', None)",
        "os.environ.get(NAME, '/static/')",
        "read_setting('ENVFILE', 'fallback')",
        "read_setting('envfile', 'fallback', 'more')",
    ],
)
def test_stays_a_call(expression):
    source = f"from os import path\nfrom os.path import join\nNAME = 'X'\nVALUE = {expression}\n"
    node = value_of(source)
    assert isinstance(node, nodes.Call)
    assert node.as_string() == expression


def test_folded_constant_takes_the_calls_place():
    module = build(
        """\
        import os

        BASE_DIR = (
            os.path.join('a', 'b'))
        """
    )
    assign = module.body[-1]
    assert isinstance(assign.value, nodes.Const)
    assert (assign.value.lineno, assign.value.col_offset) == (4, 4)
    assert assign.value.parent is assign


def test_scope_adds_its_two_transforms_and_removes_them_on_exit():
    before = call_transforms()
    scope = shims.BuilderWithSettingsTransforms()
    assert scope.transforms == [
        [nodes.Call, shims.transform_path_manipulation, shims.looks_like_path_manipulation],
        [nodes.Call, shims.transform_environment_variable_lookup, shims.looks_like_environment_variable_lookup],
    ]
    assert call_transforms() == before
    with scope as builder:
        assert type(builder) is AstroidBuilder
        assert call_transforms() == before + [tuple(entry[1:]) for entry in scope.transforms]
    assert call_transforms() == before

    source = "import os\nA = os.path.join('a', 'b')\nB = os.environ.get('X', 'y')\n"
    module = AstroidBuilder().string_build(source)
    assert [type(statement.value) for statement in module.body[1:]] == [nodes.Call, nodes.Call]


def test_scope_removes_its_transforms_when_the_block_fails():
    before = call_transforms()
    with pytest.raises(ZeroDivisionError):
        with shims.BuilderWithSettingsTransforms():
            1 / 0
    assert call_transforms() == before


def test_predicates_answer_on_their_own():
    path_call, env_call, numbers, single = astroid.extract_node(
        """
        os.path.join('a', 'b') #@
        os.environ.get('KEY', 'default') #@
        os.environ.get(1, 'default') #@
        os.environ.get('KEY') #@
        """
    )
    assert shims.looks_like_path_manipulation(path_call) is True
    assert shims.looks_like_path_manipulation(env_call) is False
    assert shims.looks_like_environment_variable_lookup(env_call) is True
    assert shims.looks_like_environment_variable_lookup(numbers) is False
    assert shims.looks_like_environment_variable_lookup(single) is None
    assert shims.transform_environment_variable_lookup(env_call) is env_call.args[1]
    folded = shims.transform_path_manipulation(path_call)
    assert isinstance(folded, nodes.Const) and folded.value == os.path.join("a", "b")
