"""The entry functions that take a project root, over a project whose root the host has not put on the
module search path: they name the project's modules from the root and resolve its imports of its own
modules themselves, and leave the host's sys.path as they found it."""
import logging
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


@pytest.fixture
def project(tmp_path, write_tree, manage_py, book_app):
    """A Django project in tmp_path whose packages have names of their own (the syntax-tree library
    caches modules by name for the process), and a working directory outside it. Neither is on
    sys.path."""
    suffix = uuid.uuid4().hex[:8]
    app, conf = f"shelf_{suffix}", f"conf_{suffix}"
    root = write_tree(tmp_path / "project", {
        "manage.py": manage_py(f"{conf}.settings"),
        f"{conf}/__init__.py": "",
        f"{conf}/settings.py": SETTINGS,
        f"{app}/__init__.py": "",
        **book_app(app),
        f"{app}/relative_views.py": RELATIVE_VIEWS,
        f"{app}/templates/logo.html": TEMPLATE,
    })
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
    # A comment without a body fails the whole call.
    lambda root, app: suggest.suggest_fixes([{"path": f"{app}/views.py", "line": 5, "message-id": "C9000"}], root),
    # A whitelist entry that is no mapping of lines fails its file.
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
