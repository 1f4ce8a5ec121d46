"""A project nested a thousand directories deep (a generated tree, a dependency cache): every search of
the package walks it without recursion, so the entry functions answer. The standard library's walks
recursed once per level before Python 3.12 and ended the call with RecursionError, even for a project
run that asked for one file."""
import os

import pytest

from quillmend.staticanalysis import checker, dependencies, meta

DEPTH = 1000

SETTINGS = "DEBUG = False\n"  # the settings rules report the switches left unset


def nested(root, depth=DEPTH):
    """The directory `d/d/.../d` of `depth` levels below root, made level by level (the standard
    library's makedirs recurses per level too)."""
    path = root
    for _ in range(depth):
        path = path / "d"
        path.mkdir()
    return path


def remove_tree(top):
    """Removes the tree below `top` and `top`, deepest first, without recursion (as shutil.rmtree,
    which the test run's own clean-up uses, recurses per level)."""
    directories, pending = [], [top]
    while pending:
        directory = pending.pop()
        directories.append(directory)
        for entry in os.scandir(directory):
            if entry.is_dir(follow_symlinks=False):
                pending.append(entry.path)
            else:
                os.unlink(entry.path)
    for directory in reversed(directories):
        os.rmdir(directory)


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    """A project root (the working directory) with a chain of nested directories, the deepest holding
    one module."""
    root = tmp_path / "project"
    root.mkdir()
    write_tree(nested(root), {"leaf.py": "from django.db import models\n"})
    monkeypatch.chdir(root)
    yield root
    monkeypatch.chdir(tmp_path)
    remove_tree(root)


def deep_key(depth=DEPTH):
    return "d/" * depth + "leaf.py"


def test_a_project_run_over_a_deep_tree(project, write_tree, manage_py):
    write_tree(project, {"manage.py": manage_py("site.settings"), "site/__init__.py": "", "site/settings.py": SETTINGS})
    records = checker.get_messages(str(project), {"site/settings.py": None, deep_key(): None})
    assert {r["path"] for r in records} == {"site/settings.py"}
    assert {r["message-id"] for r in records} >= {"C4010", "C4011"}


def test_the_file_selection_reaches_the_deepest_module(project):
    assert deep_key() in meta.get_files_to_check_in_project(["."], project_root=str(project))


def test_a_manage_py_at_the_bottom_is_found(project, manage_py):
    bottom = project / deep_key().rsplit("/", 1)[0]
    (bottom / "manage.py").write_text(manage_py("settings"))
    (bottom / "settings.py").write_text(SETTINGS)
    assert meta.get_manage_file(project) == bottom / "manage.py"
    assert meta.get_django_project_root(str(project)) == str(bottom)
    # Nothing names a settings module there: the settings files are told by their names.
    assert list(meta.get_settings_files(project)) == ["settings"]


def test_a_module_importing_django_at_the_bottom_makes_a_django_repository(project):
    assert dependencies.is_django_repository(project) is True


def test_the_files_around_a_settings_module_include_the_deepest(project, write_tree, manage_py, monkeypatch):
    monkeypatch.syspath_prepend(str(project))  # the settings module is looked up along the module search path
    write_tree(project, {"manage.py": manage_py("d.settings"), "d/__init__.py": "", "d/settings.py": SETTINGS})
    paths = list(meta.get_settings_paths_from_manage(project / "manage.py"))
    assert project / deep_key() in paths
    assert paths.index(project / "d/settings.py") < paths.index(project / deep_key())
    assert not [path for path in paths if not os.path.isfile(path)]
