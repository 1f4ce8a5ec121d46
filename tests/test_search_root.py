"""The entry functions that take a project root, over a project whose root the host has not put on the
module search path: they name the project's modules from the root and resolve its imports of its own
modules themselves, and leave the host's sys.path as they found it."""
import json
import logging
import subprocess
import sys
import uuid
import warnings

import pytest

from quillmend.staticanalysis import checker, meta, suggest, transformer

SETTINGS = """\
DEBUG = False
SECURE_HSTS_SECONDS = 3600
SECURE_HSTS_INCLUDE_SUBDOMAINS = True
SECURE_HSTS_PRELOAD = True
SECURE_CONTENT_TYPE_NOSNIFF = True
SECURE_SSL_REDIRECT = True
SESSION_COOKIE_SECURE = True
CSRF_COOKIE_SECURE = False
STATIC_URL = "/assets/"
"""

# The model comes from another module of the project, once by an absolute (the views module of
# `book_app`) and once by a relative import: only inference through the project's own modules tells
# that `Book.objects.all()` is a QuerySet.
RELATIVE_VIEWS = """\
from .models import Book


def count_books():
    return len(Book.objects.all())
"""

TEMPLATE = '<img src="/assets/logo.png">\n'


def write_project(root, write_tree, manage_py, book_app, site="", code=""):
    """A Django project at root whose packages have names of their own (the syntax-tree library caches
    modules by name for the process): manage.py and the settings package in the directory `site`, the
    application in `code` (both relative to the root, "" for the root itself). Returns (app, conf)."""
    suffix = uuid.uuid4().hex[:8]
    app, conf = f"shelf_{suffix}", f"conf_{suffix}"
    site, code = site and site + "/", code and code + "/"
    write_tree(root, {
        f"{site}manage.py": manage_py(f"{conf}.settings"),
        f"{site}{conf}/__init__.py": "",
        f"{site}{conf}/settings.py": SETTINGS,
        f"{code}{app}/__init__.py": "",
        **{f"{code}{path}": text for path, text in book_app(app).items()},
        f"{code}{app}/relative_views.py": RELATIVE_VIEWS,
        f"{code}{app}/templates/logo.html": TEMPLATE,
    })
    return app, conf


@pytest.fixture
def project(tmp_path, write_tree, manage_py, book_app):
    """A Django project in tmp_path/project, and a working directory outside it. Neither is on sys.path."""
    root = tmp_path / "project"
    app, conf = write_project(root, write_tree, manage_py, book_app)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    assert not any(str(tmp_path) in entry for entry in sys.path if isinstance(entry, str))
    return root, app, conf, elsewhere


COUNT_FIX = "return Book.objects.all().count()"


def comment(path, line, message_id):
    return {"path": path, "line": line, "message-id": message_id, "body": "..."}


def test_review_suggestions_resolve_the_projects_own_modules(project, monkeypatch):
    root, app, conf, _ = project
    monkeypatch.chdir(root)  # comment paths are read relative to the working directory
    before = list(sys.path)
    comments = [
        comment(f"{app}/views.py", 5, "C9000"),
        comment(f"{app}/relative_views.py", 5, "C9000"),
        comment(f"{app}/templates/logo.html", 1, "C7001"),
        comment(f"{conf}/settings.py", 8, "C4016"),
    ]
    bodies = {(c["path"], c["line"]): c["body"] for c in suggest.suggest_fixes(comments, str(root))}
    assert sys.path == before
    assert COUNT_FIX in bodies[(f"{app}/views.py", 5)]
    assert COUNT_FIX in bodies[(f"{app}/relative_views.py", 5)]
    # STATIC_URL comes from the settings module manage.py names.
    assert '{% static "logo.png" %}' in bodies[(f"{app}/templates/logo.html", 1)]
    assert "CSRF_COOKIE_SECURE = True" in bodies[(f"{conf}/settings.py", 8)]


@pytest.mark.parametrize("in_place", [False, True], ids=["handed-back", "in-place"])
def test_whole_file_fixes_resolve_the_projects_own_modules(project, monkeypatch, in_place):
    root, app, _, elsewhere = project
    monkeypatch.chdir(elsewhere)
    before = list(sys.path)
    whitelist = {f"{app}/views.py": {5: ["C9000"]}, f"{app}/relative_views.py": {5: ["C9000"]}}
    if in_place:
        assert transformer.trasform_files_in_place(str(root), whitelist) == list(whitelist)
        texts = [(root / path).read_text() for path in whitelist]
    else:
        fixed = transformer.transform_files(root, whitelist)
        first = next(fixed)
        assert sys.path == before  # the root is a search root only while a file is fixed
        texts = [first.text] + [later.text for later in fixed]
    assert sys.path == before
    assert all(COUNT_FIX in text for text in texts)


def test_project_run_finds_the_settings_modules_manage_py_names(project, monkeypatch):
    root, app, conf, _ = project
    monkeypatch.chdir(root)  # files are read relative to the working directory
    before = list(sys.path)
    files = meta.get_files_to_check_in_project(["."], project_root=str(root))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(root), files)
    assert sys.path == before
    found = {(record["path"], record["message-id"]) for record in records}
    assert {(f"{conf}/settings.py", "C4016"), (f"{app}/views.py", "C9000"),
            (f"{app}/relative_views.py", "C9000")} <= found


def test_static_url_comes_from_the_settings_module_manage_py_names(project, monkeypatch):
    root, _, _, _ = project
    monkeypatch.chdir(root)  # settings files are selected relative to the working directory
    before = list(sys.path)
    assert meta.get_static_url_setting(str(root)) == "/assets/"
    assert sys.path == before


def test_a_root_the_host_made_a_search_root_is_left_in_place(project, monkeypatch):
    root, app, _, _ = project
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))
    before = list(sys.path)
    [body] = [c["body"] for c in suggest.suggest_fixes([comment(f"{app}/views.py", 5, "C9000")], str(root))]
    assert COUNT_FIX in body
    assert sys.path == before


@pytest.mark.parametrize("call", [
    # One comment where a list of them belongs fails the whole call.
    lambda root, app: suggest.suggest_fixes({"path": f"{app}/views.py", "line": 5, "message-id": "C9000", "body": "b"},
                                            root),
    # A whitelist entry that is no mapping of lines, or a line that is no number, fails the whole call.
    lambda root, app: list(transformer.transform_files(root, {f"{app}/views.py": None})),
    lambda root, app: transformer.trasform_files_in_place(root, {f"{app}/views.py": {"five": ["C9000"]}}),
    # A configuration that is no mapping fails the project run.
    lambda root, app: checker.get_messages(root, {f"{app}/views.py": None}, config=["disable"]),
], ids=["suggest", "transform", "in-place", "project-run"])
def test_the_search_path_is_restored_when_a_call_fails(project, monkeypatch, call):
    root, app, _, _ = project
    monkeypatch.chdir(root)
    before = list(sys.path)
    with pytest.raises((KeyError, TypeError, AttributeError, ValueError)):
        call(str(root), app)
    assert sys.path == before


def test_a_comment_path_read_from_another_working_directory_says_so(project, monkeypatch, caplog):
    root, app, _, elsewhere = project
    monkeypatch.chdir(elsewhere)
    with caplog.at_level(logging.WARNING, logger="quillmend.staticanalysis.suggest"):
        [answer] = suggest.suggest_fixes([comment(f"{app}/views.py", 5, "C9000")], str(root))
    assert answer["body"] == "..."
    assert "which is not the project root" in caplog.text


# A host answers later, in a new process: nothing of the lint's process (its trees, its search path) helps.
ANSWER_LATER = """
import json, os, sys
from quillmend.staticanalysis import suggest, transformer
root, elsewhere, comments, whitelist = sys.argv[1], sys.argv[2], json.loads(sys.argv[3]), json.loads(sys.argv[4])
os.chdir(root)  # comment paths are read relative to the working directory
answers = suggest.suggest_fixes(comments, root)
os.chdir(elsewhere)  # the whole-file fixer reads below the root from anywhere
fixed = {item.path: item.text for item in transformer.transform_files(root, whitelist)}
print(json.dumps({"answers": answers, "fixed": fixed}))
"""


@pytest.mark.parametrize("layout", ["src", "sandbox"])
def test_a_project_below_the_root_is_answered_in_a_new_process(tmp_path, write_tree, manage_py, book_app, layout):
    # manage.py and the packages in src/ (or sandbox/ for the site, src/ for the application)
    site = "src" if layout == "src" else "sandbox"
    root = tmp_path / "project"
    app, conf = write_project(root, write_tree, manage_py, book_app, site=site, code="src")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    comments = [
        comment(f"src/{app}/views.py", 5, "C9000"),
        comment(f"src/{app}/relative_views.py", 5, "C9000"),
        comment(f"{site}/{conf}/settings.py", 8, "C4016"),
    ]
    whitelist = {c["path"]: {c["line"]: [c["message-id"]]} for c in comments}
    done = subprocess.run([sys.executable, "-c", ANSWER_LATER, str(root), str(elsewhere), json.dumps(comments),
                           json.dumps(whitelist)], cwd=elsewhere, capture_output=True, text=True, check=True)
    result = json.loads(done.stdout)
    bodies = {(a["path"], a["line"]): a["body"] for a in result["answers"]}
    assert COUNT_FIX in bodies[(f"src/{app}/views.py", 5)]
    assert COUNT_FIX in bodies[(f"src/{app}/relative_views.py", 5)]
    assert "CSRF_COOKIE_SECURE = True" in bodies[(f"{site}/{conf}/settings.py", 8)]
    assert all(COUNT_FIX in result["fixed"][path] for path in list(whitelist)[:2])
    assert "CSRF_COOKIE_SECURE = True" in result["fixed"][f"{site}/{conf}/settings.py"]


def test_the_project_run_reads_the_settings_module_below_the_root(tmp_path, write_tree, manage_py, book_app,
                                                                  monkeypatch):
    root = tmp_path / "project"
    app, conf = write_project(root, write_tree, manage_py, book_app, site="src", code="src")
    monkeypatch.chdir(root)
    files = meta.get_files_to_check_in_project(["."], project_root=str(root))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(root), files)
    found = {(record["path"], record["message-id"]) for record in records}
    assert {(f"src/{conf}/settings.py", "C4016"), (f"src/{app}/views.py", "C9000")} <= found
    assert meta.get_static_url_setting(str(root)) == "/assets/"
