"""A long-running host: it lints a project, the files change (by hand or through the fixer), and it
calls again in the same process. Each call answers from the files as they are then, and what did not
change is not built again."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import uuid

import astroid
import pytest

from quillmend.staticanalysis import checker, constants, diff, helpers, meta, suggest, transformer

COUNT_FIX = "return Book.objects.all().count()"
AN_HOUR = 3600


@pytest.fixture
def project(tmp_path, write_tree, manage_py, book_app, monkeypatch):
    """A project whose package has a name of its own (astroid keeps trees by module name for the
    process), as the working directory; its files look an hour old, as a checked-out project's do."""
    app = f"shelf_{uuid.uuid4().hex[:8]}"
    root = write_tree(tmp_path / "project", {
        "manage.py": manage_py(f"{app}.settings"),
        f"{app}/__init__.py": "",
        f"{app}/settings.py": "SECRET_KEY = 'x'\n",
        **book_app(app),
    })
    for path in root.rglob("*.py"):
        age(path)
    monkeypatch.chdir(root)
    return root, app


def age(path, seconds=AN_HOUR):
    then = time.time() - seconds
    os.utime(path, (then, then))


def lint(root, app):
    files = {f"{app}/models.py": None, f"{app}/views.py": None}
    return sorted((r["path"], r["line"], r["message-id"]) for r in checker.get_messages(str(root), files))


def kept_tree(name):
    return astroid.MANAGER.astroid_cache.get(name)


NULLABLE_TITLE = ("models.py", "max_length=100)", "max_length=100, null=True)")
PLAIN_BOOK = ("models.py", "class Book(models.Model):\n    title = models.CharField(max_length=100)\n",
              "class Book:\n    objects = []\n")
COUNTED = ("views.py", "len(Book.objects.all())", "Book.objects.count()")


@pytest.mark.parametrize("edit, gained, lost", [
    (NULLABLE_TITLE, [("models.py", 5, "C2000")], []),
    # The view is unchanged; what it inferred through the model module goes with that module.
    (PLAIN_BOOK, [], [("views.py", 5, "C9000")]),
    (COUNTED, [], [("views.py", 5, "C9000")]),
], ids=["nullable-field", "model-becomes-plain-class", "view-fixed-by-hand"])
def test_a_second_run_reports_on_the_edited_files(project, edit, gained, lost):
    root, app = project
    before = lint(root, app)
    assert (f"{app}/views.py", 5, "C9000") in before
    name, old, new = edit
    path = root / app / name
    path.write_text(path.read_text().replace(old, new))
    after = lint(root, app)
    assert after == sorted(set(before) - {(f"{app}/{n}", l, i) for n, l, i in lost}
                           | {(f"{app}/{n}", l, i) for n, l, i in gained})


def test_an_edit_the_timestamps_cannot_show_is_seen(project):
    """A file written just before a call may change again within the resolution of its modification
    time, keeping its size: the next call reads it again."""
    root, app = project
    path = root / app / "models.py"
    text = path.read_text()
    path.write_text(text)  # just written
    assert (f"{app}/models.py", 5, "C2000") not in lint(root, app)
    stamp = path.stat().st_mtime_ns
    path.write_text(text.replace("max_length=100)", "null=True)     "))  # the same size
    os.utime(path, ns=(stamp, stamp))
    assert (f"{app}/models.py", 5, "C2000") in lint(root, app)


def test_unchanged_trees_are_kept_and_only_the_changed_module_is_built_again(project):
    root, app = project
    lint(root, app)
    kept = {name: kept_tree(name) for name in (f"{app}.models", f"{app}.views", "django.db.models.base")}
    assert all(kept.values())
    lint(root, app)
    assert {name: kept_tree(name) for name in kept} == kept

    views = root / app / "views.py"
    views.write_text(views.read_text() + "\n# edited\n")
    lint(root, app)
    assert kept_tree(f"{app}.views") is not kept[f"{app}.views"]
    assert kept_tree(f"{app}.models") is kept[f"{app}.models"]
    assert kept_tree("django.db.models.base") is kept["django.db.models.base"]


@pytest.mark.parametrize("call", ["suggest", "transform", "review-diff", "lint"])
def test_every_call_answers_from_the_files_as_they_are(project, call):
    """After a project run, the model stops being a model: no call treats `Book.objects.all()` as a
    QuerySet any more."""
    root, app = project
    assert (f"{app}/views.py", 5, "C9000") in lint(root, app)
    (root / app / "models.py").write_text("class Book:\n    objects = []\n")
    if call == "suggest":
        comment = {"path": f"{app}/views.py", "line": 5, "message-id": "C9000", "body": "host text"}
        assert [c["body"] for c in suggest.suggest_fixes([comment], str(root))] == ["host text"]
    elif call == "transform":
        [fixed] = transformer.transform_files(str(root), {f"{app}/views.py": {5: ["C9000"]}})
        assert COUNT_FIX not in fixed.text
    elif call == "review-diff":
        views = root / app / "views.py"
        atok = helpers.build_atok(views.read_text(), modname=f"{app}.views", absolute_path=str(views))
        _, after = diff.get_diff_for_python(atok=atok, line=5, message_ids={"C9000"},
                                            code_style={"line_length": 88}, settings_modpath=None)
        assert not any(COUNT_FIX in text for _, text in after)
    else:
        assert lint(root, app) == []


def test_a_snippet_checked_in_memory_does_not_stand_for_the_file(project):
    root, app = project
    snippet = (root / app / "models.py").read_text().replace("max_length=100)", "max_length=100, null=True)")
    checker.check_code(snippet, f"{app}/models.py", f"{app}.settings")
    assert (f"{app}/models.py", 5, "C2000") not in lint(root, app)


def records_of(root, files):
    return sorted((r["path"], r["line"], r["column"], r["message-id"]) for r in checker.get_messages(str(root), files))


FRESH_RUN = """\
import json, os, sys
from quillmend.staticanalysis import checker
files = json.loads(sys.argv[1])
records = checker.get_messages(os.getcwd(), files)
print(json.dumps(sorted([r["path"], r["line"], r["column"], r["message-id"]] for r in records)))
"""


def test_fixes_written_in_place_are_seen_by_the_next_run(fixture_project_copy):
    """The fixture project's fixable records, fixed in place: the next run in the same process gives
    what a new process gives over the fixed files."""
    root = fixture_project_copy
    files = {path: None for path in meta.get_files_to_check_in_project(["."], project_root=str(root))}
    before = records_of(root, files)
    whitelist = {}
    for path, line, _, message_id in before:
        if path.endswith(".py") and message_id in constants.TRANSFORMABLE_RULES:
            whitelist.setdefault(path, {}).setdefault(line, []).append(message_id)
    assert len(whitelist) >= 3
    assert transformer.trasform_files_in_place(str(root), whitelist)
    after = records_of(root, files)
    fresh = subprocess.run([sys.executable, "-c", FRESH_RUN, json.dumps(files)], cwd=root, capture_output=True,
                           text=True)
    assert fresh.returncode == 0, fresh.stderr
    assert after == [tuple(record) for record in json.loads(fresh.stdout.splitlines()[-1])]
    assert after != before


MENUS = pathlib.Path(__file__).parent / "fixtures" / "menus"
NAVIGATION = "portal/navigation/__init__.py"

FRESH_C6002 = """\
import json, os, sys
from quillmend.staticanalysis import checker
records = checker.get_messages(os.getcwd(), dict.fromkeys(json.loads(sys.argv[1])))
print(json.dumps(sorted([r["path"], r["line"]] for r in records if r["message-id"] == "C6002")))
"""


def c6002(root, files):
    return sorted([r["path"], r["line"]] for r in checker.get_messages(str(root), dict.fromkeys(files))
                  if r["message-id"] == "C6002")


def fresh_c6002(root, files):
    done = subprocess.run([sys.executable, "-c", FRESH_C6002, json.dumps(files)], cwd=root, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


def test_what_other_modules_call_at_import_is_read_from_the_files_as_they_are(tmp_path, monkeypatch):
    """The reverse_lazy rule asks what the project's other modules call while they are imported. An edit
    of one of them that keeps its size and, its modification time put back, every time of the file the
    rule could look at, still changes the next answer: the menu still names Link, but no longer makes one
    at import."""
    root = tmp_path / "menus"
    shutil.copytree(MENUS, root)
    for path in root.rglob("*.py"):
        age(path)
    monkeypatch.chdir(root)
    link = [NAVIGATION, 9]  # Link.__init__
    assert link not in c6002(root, [NAVIGATION])
    menu = root / "portal/menu.py"
    stamp = menu.stat().st_mtime_ns
    text = menu.read_text()
    menu.write_text(text.replace('[Link("portal:home")]', '[Link, "portal:home"]'))
    os.utime(menu, ns=(stamp, stamp))
    assert menu.stat().st_size == len(text)
    assert c6002(root, [NAVIGATION]) == fresh_c6002(root, [NAVIGATION])
    assert link in c6002(root, [NAVIGATION])


ADDED_MODELS = """\
from django.db import models


class Item(models.Model):
    name = models.CharField(max_length=10)
"""


@pytest.mark.parametrize("views", [
    "from {app}.models import Item\n\n\ndef count():\n    return len(Item.objects.all())\n",
    "from {app}.models import *\n\n\ndef count():\n    return len(Item.objects.all())\n",
    "from .models import *\n\n\ndef count():\n    return len(Item.objects.all())\n",
    "import {app}.models\n\n\ndef count():\n    return len({app}.models.Item.objects.all())\n",
], ids=["name", "star", "relative-star", "module"])
def test_a_module_added_between_two_runs_is_seen_by_the_next(tmp_path, write_tree, manage_py, monkeypatch, views):
    """The unchanged views module imported the models module before it existed; once it is added, the next
    run in the same process infers through it as a new process does."""
    app = f"shop_{uuid.uuid4().hex[:8]}"
    root = write_tree(tmp_path / "project", {
        "manage.py": manage_py(f"{app}.settings"),
        f"{app}/__init__.py": "",
        f"{app}/settings.py": "SECRET_KEY = 'x'\n",
        f"{app}/views.py": views.format(app=app),
    })
    for path in root.rglob("*.py"):
        age(path)
    monkeypatch.chdir(root)
    files = {f"{app}/views.py": None}
    assert records_of(root, files) == []
    (root / app / "models.py").write_text(ADDED_MODELS)
    assert records_of(root, files) == [(f"{app}/views.py", 5, 11, "C9000")]


def own_trees(name):
    """The trees of the module `name` alive in the process, other than the one astroid's cache keeps."""
    import gc

    while gc.collect():  # a collection can free what holds other garbage
        pass
    kept = astroid.MANAGER.astroid_cache.get(name)
    return sum(1 for tree in gc.get_objects() if type(tree) is astroid.nodes.Module and tree.name == name
               and tree is not kept)


@pytest.mark.parametrize("call", ["suggest", "transform", "text"])
def test_fixes_leave_no_trees_of_their_own_behind(project, monkeypatch, call):
    """Each fixing call parses the file into a tree of its own; a long-running host that asks again and
    again does not keep one more tree per call (astroid's inference tips held every one)."""
    root, app = project
    monkeypatch.syspath_prepend(str(root))  # the in-memory fixer reads the project's modules from sys.path
    views = root / app / "views.py"

    def fix():
        if call == "suggest":
            comment = {"path": f"{app}/views.py", "line": 5, "message-id": "C9000", "body": "host text"}
            [answer] = suggest.suggest_fixes([comment], str(root))
            assert COUNT_FIX in answer["body"]
        elif call == "transform":
            [fixed] = transformer.transform_files(str(root), {f"{app}/views.py": {5: ["C9000"]}})
            assert COUNT_FIX in fixed.text
        else:
            assert COUNT_FIX in transformer.transform_code(views.read_text(), f"{app}/views.py", "").formatted

    fix()
    after_one = own_trees(f"{app}.views")
    for _ in range(4):
        fix()
    assert own_trees(f"{app}.views") <= after_one <= 1


def test_a_module_named_from_a_folder_without_init_stays_kept(project, write_tree):
    """The lint names `scripts/tool.py` (no __init__.py beside it) `tool`, from a package base that is no
    module search root of the project: its tree, and so what was inferred, stays for the next run."""
    root, app = project
    tool = f"tool_{app}"
    write_tree(root, {f"scripts/{tool}.py": f"from {app}.models import Book\n\nBOOKS = len(Book.objects.all())\n"})
    age(root / "scripts" / f"{tool}.py")
    files = {f"{app}/views.py": None, f"scripts/{tool}.py": None}
    records = checker.get_messages(str(root), files)
    kept = [kept_tree(tool), kept_tree(f"{app}.models")]
    assert all(kept)
    assert checker.get_messages(str(root), files) == records
    assert [kept_tree(tool), kept_tree(f"{app}.models")] == kept
