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


def test_check_names_lets_inference_errors_through():
    with pytest.raises(astroid.InferenceError):
        checker.check_names(astroid.parse("value = undefined_name\n"))
