"""reverse_lazy in constructors that other modules of the project run while they are imported.

The fixture keeps its menu classes in `portal/navigation` and builds their instances at import in
`portal/menu.py` (by the class's own name through a star import, an import alias, a module attribute, a
subclass defined in a third module, a function of the navigation module; in lists, tuples, dicts, calls
and a class body); the views module applies a decorator of it. Django cannot reverse a URL then, so those
calls are no misuse (C6002) and their fix would break start-up; a method no constructor calls, a class
only made inside a view, and the view itself stay findings.
"""
import pathlib
import shutil

import pytest

from quillmend.staticanalysis import checker, meta, transformer

FIXTURE = pathlib.Path(__file__).parents[1] / "fixtures" / "menus"
NAVIGATION = "portal/navigation/__init__.py"


@pytest.fixture
def menus(tmp_path, monkeypatch):
    """A copy of the fixture as the working directory."""
    root = tmp_path / "menus"
    shutil.copytree(FIXTURE, root)
    monkeypatch.chdir(root)
    return root


def marked(root, expected_marks):
    return {(path.relative_to(root).as_posix(), line)
            for path in root.rglob("*.py") for line, _ in expected_marks(path)}


def reported(records):
    return {(record["path"], record["line"]) for record in records if record["message-id"] == "C6002"}


def reverse_lazy_lines(path):
    return [number for number, line in enumerate(path.read_text().splitlines(), start=1) if "reverse_lazy(" in line]


@pytest.mark.parametrize("jobs", [0, 2])
@pytest.mark.parametrize("selection", ["the whole project", "the navigation module alone"])
def test_constructors_run_at_import_elsewhere_are_no_finding(menus, expected_marks, jobs, selection):
    files = dict(meta.get_files_to_check_in_project(["."], project_root=str(menus)))
    if selection != "the whole project":
        # A run over some files (a review's changed files) still knows where the project builds its menus.
        files = {NAVIGATION: None}
    wanted = {mark for mark in marked(menus, expected_marks) if mark[0] in files}
    assert wanted
    assert reported(checker.get_messages(str(menus), files, jobs=jobs)) == wanted


def test_the_fixers_leave_the_constructors_lazy(menus, expected_marks, tmp_path, monkeypatch):
    # Every reverse_lazy line is whitelisted; only the findings change. The whole-file fixer works from
    # any working directory.
    whitelist = {name: {line: ["C6002"] for line in reverse_lazy_lines(menus / name)}
                 for name in (NAVIGATION, "portal/views.py")}
    monkeypatch.chdir(tmp_path)
    changed = set()
    for text, path in transformer.transform_files(str(menus), whitelist):
        before = (menus / path).read_text().splitlines()
        after = text.splitlines()
        assert len(before) == len(after)
        changed |= {(path, number) for number, (old, new) in enumerate(zip(before, after), start=1)
                    if old != new and "reverse_lazy(" in old}
    assert changed == marked(menus, expected_marks)


def test_a_host_that_edits_the_menus_gets_fresh_answers(menus):
    files = dict(meta.get_files_to_check_in_project(["."], project_root=str(menus)))
    link = (NAVIGATION, 9)  # Link.__init__
    assert link not in reported(checker.get_messages(str(menus), files))
    menu = menus / "portal/menu.py"
    menu.write_text(menu.read_text().replace('[Link("portal:home")]', "[]"))
    assert link in reported(checker.get_messages(str(menus), files))


# Modules that make a view-only class at import but are none of the project's modules, or cannot run.
NOT_THE_PROJECT = {
    "a hidden directory": ".cache/menu.py",
    "a virtual environment": "env/lib/site-packages/menu.py",
    "JavaScript packages": "node_modules/tool/menu.py",
    "byte-code caches": "portal/__pycache__/menu.py",
}


@pytest.mark.parametrize("place", list(NOT_THE_PROJECT.values()) + ["a link outside the root", "a syntax error"],
                         ids=list(NOT_THE_PROJECT) + ["a link outside the root", "a syntax error"])
def test_only_the_projects_modules_count(menus, tmp_path, place):
    builds_crumbs = "from portal.navigation import Crumb\n\nCRUMBS = [Crumb('portal:home')]\n"
    if place == "a link outside the root":
        outside = tmp_path / "elsewhere.py"
        outside.write_text(builds_crumbs)
        (menus / "portal/crumbs.py").symlink_to(outside)
    elif place == "a syntax error":
        (menus / "portal/crumbs.py").write_text(builds_crumbs + "def broken(:\n")
    else:
        (menus / place).parent.mkdir(parents=True, exist_ok=True)
        (menus / place).write_text(builds_crumbs)
        (menus / "env/pyvenv.cfg").parent.mkdir(exist_ok=True)
        (menus / "env/pyvenv.cfg").write_text("home = /usr/bin\n")
    crumb = (NAVIGATION, 38)  # Crumb.__init__
    assert crumb in reported(checker.get_messages(str(menus), {NAVIGATION: None}))
