"""Finding a Django project's manage.py and the directory that holds it."""
import os
import pathlib

import pytest

from quillmend.staticanalysis import meta

MANAGE = 'import os\nif __name__ == "__main__":\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "site.settings")\n'


def test_manage_file_missing_error_is_an_io_error_without_message():
    assert issubclass(meta.ManageFileMissingError, IOError)
    with pytest.raises(meta.ManageFileMissingError) as caught:
        meta.get_manage_file("/nonexistent/directory")
    assert caught.value.args == ()


def test_the_manage_file_in_the_target_wins_over_deeper_ones(tmp_path, write_tree):
    write_tree(tmp_path, {"a/manage.py": MANAGE, "manage.py": MANAGE, "b/c/manage.py": MANAGE})
    assert meta.get_manage_file(tmp_path) == tmp_path / "manage.py"
    assert meta.get_manage_file(str(tmp_path)) == tmp_path / "manage.py"


def test_the_search_goes_depth_first(tmp_path, write_tree):
    # depth first: the first listed directory is searched to the bottom before its sibling
    write_tree(tmp_path, {"x/y/manage.py": MANAGE, "z/manage.py": MANAGE})
    first = [name for name in os.listdir(tmp_path) if name in ("x", "z")][0]
    expected = tmp_path / ("x/y/manage.py" if first == "x" else "z/manage.py")
    assert meta.get_manage_file(tmp_path) == expected


def test_the_manage_file_keeps_the_form_of_the_target(tmp_path, monkeypatch, write_tree):
    write_tree(tmp_path, {"src/site/manage.py": MANAGE})
    monkeypatch.chdir(tmp_path)
    found = meta.get_manage_file("src")
    assert isinstance(found, pathlib.Path) and found == pathlib.Path("src/site/manage.py")
    assert meta.get_django_project_root("src") == "src/site"
    assert meta.get_django_project_root(tmp_path) == str(tmp_path / "src/site")


@pytest.mark.parametrize(
    "layout",
    [
        {"Manage.py": MANAGE, "sub/manage.pyc": ""},  # names compared exactly
        {"linked/readme.txt": ""},  # a manage.py behind a symbolic link to a directory is not found
    ],
)
def test_no_manage_file(tmp_path, write_tree, layout):
    project = write_tree(tmp_path / "project", layout)
    other = write_tree(tmp_path / "other", {"manage.py": MANAGE})
    os.symlink(other, project / "link")
    with pytest.raises(meta.ManageFileMissingError):
        meta.get_manage_file(project)


def test_a_directory_named_manage_py_counts(tmp_path):
    (tmp_path / "manage.py").mkdir()
    assert meta.get_manage_file(tmp_path) == tmp_path / "manage.py"


@pytest.mark.parametrize("target", ["missing directory", "a file"])
def test_get_django_project_root_falls_back_to_the_target_unchanged(tmp_path, target):
    path = tmp_path / "missing"
    if target == "a file":
        path = tmp_path / "manage.py"
        path.write_text(MANAGE)
    with pytest.raises(meta.ManageFileMissingError):
        meta.get_manage_file(path)
    assert meta.get_django_project_root(path) is path
    text = str(path)
    assert meta.get_django_project_root(target=text) is text


def test_an_unreadable_directory_is_passed_over(tmp_path, write_tree):
    if os.geteuid() == 0:
        pytest.skip("permissions do not restrict the superuser")
    write_tree(tmp_path, {"closed/x.txt": "", "open/manage.py": MANAGE})
    (tmp_path / "closed").chmod(0)
    try:
        assert meta.get_manage_file(tmp_path) == tmp_path / "open/manage.py"
    finally:
        (tmp_path / "closed").chmod(0o755)
