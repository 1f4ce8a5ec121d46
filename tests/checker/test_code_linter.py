"""The snippet linter: module names from paths, the kept text, names inferred before the rules run."""
import astroid
import pytest

from quillmend.staticanalysis import checker


@pytest.mark.parametrize(
    "path, name",
    [
        ("app/models.py", "app.models"),
        ("app/.pyenv/x.py", "app.env.x"),  # ".py" goes wherever it occurs
        ("/srv/app/views.py", ".srv.app.views"),
        ("settings", "settings"),
        ("pkg/mod.pyx", "pkg.modx"),
    ],
)
def test_file_items_from_paths(path, name):
    linter = checker.create_linter(linter_class=checker.CodeLinter)
    items = list(linter._iterate_file_descrs([path]))
    assert items == [checker.FileItem(name, path, name)]
    assert (items[0].name, items[0].filepath, items[0].modpath) == (name, path, name)


def test_file_items_are_lazy_and_ordered():
    linter = checker.create_linter(linter_class=checker.CodeLinter)
    items = linter._iterate_file_descrs(["b.py", "a/c.py"])
    assert not isinstance(items, (list, tuple))
    assert [item.name for item in items] == ["b", "a.c"]


@pytest.mark.parametrize(
    "source",
    [
        "",
        "1 + 2\n",
        "import os\npath = os.path.join('a', 'b')\n",
        "def f(argument):\n    return argument\n",  # infers to the uninferable marker
    ],
)
def test_check_names_takes_a_value_for_every_name(source):
    assert checker.check_names(astroid.parse(source)) is None


@pytest.mark.parametrize(
    "source",
    [
        "value = undefined_name\n",
        "from .base import *\n\nDEBUG = BASE_DEBUG\n",  # a star import that does not resolve
        "def f():\n    return later\n",
    ],
)
def test_check_names_passes_over_names_that_cannot_be_inferred(source):
    assert checker.check_names(astroid.parse(source, module_name="app.snippet")) is None


def name_inference(tip):
    """Parse `first = 1; second = first` with `tip` answering the inference of the name `first`
    (set as the node's own inference function, as the library's inference tips are, but without
    their wrapper, which insists on at least one value)."""
    def is_first(node):
        return node.name == "first"

    def set_tip(node):
        node._explicit_inference = tip
        return node

    astroid.MANAGER.register_transform(astroid.nodes.Name, set_tip, is_first)
    try:
        return astroid.parse("first = 1\nsecond = first\n")
    finally:
        astroid.MANAGER.unregister_transform(astroid.nodes.Name, set_tip, is_first)


def test_check_names_passes_over_a_name_that_infers_to_nothing():
    tree = name_inference(lambda node, context=None, **kwargs: iter(()))
    assert list(next(tree.nodes_of_class(astroid.nodes.Name)).infer()) == []
    assert checker.check_names(tree) is None


def test_check_names_lets_other_errors_through():
    def failing(node, context=None, **kwargs):
        raise RuntimeError("inference tip failed")

    with pytest.raises(RuntimeError, match="inference tip failed"):
        checker.check_names(name_inference(failing))
