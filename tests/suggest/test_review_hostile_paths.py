"""Review comments come from people the host does not trust: a comment's path never leads the
suggestion builder outside the project root, never makes it wait on a file, and a comment on a file
that cannot be read or parsed costs only that file's suggestions."""
import os

import pytest

from quillmend.staticanalysis import suggest

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)
"""

# Every line holds a hard-coded static address, the last one too: a line number that wrapped around
# to the end of the file would still find something to fix.
TEMPLATE = """\
<img src="/static/a.png">
<img src="/static/b.png">
<img src="/static/c.png">
"""

GOOD = {"path": "app/models.py", "line": 5, "message-id": "C2000", "body": "nullable"}


@pytest.fixture
def root(tmp_path, monkeypatch, write_tree):
    """The project root (the working directory) and, beside it, an outside directory holding files a
    fix would apply to; both are module search roots, so only the path check keeps the outside out."""
    outside = tmp_path / "outside"
    project = tmp_path / "project"
    write_tree(outside, {"creds.py": MODELS, "creds.html": TEMPLATE})
    write_tree(project, {
        "app/__init__.py": "",
        "app/models.py": MODELS,
        "app/page.html": TEMPLATE,
        # Valid only from Python 3.12 on: nested quotes of the same kind inside an f-string.
        "app/newer.py": 'from django.db import models\nlabel = f"{"a"}"\nx = models.CharField(null=True)\n',
        "app/latin.py": b"from django.db import models\nname = '\xe9t\xe9'\n",
    })
    os.symlink(outside / "creds.py", project / "app/link.py")
    os.symlink(outside / "creds.html", project / "app/link.html")
    os.symlink(outside, project / "app/linked_dir")
    os.mkfifo(project / "app/pipe.py")
    os.mkfifo(project / "app/pipe.html")
    (project / "app/folder.py").mkdir()
    monkeypatch.chdir(project)
    monkeypatch.syspath_prepend(str(project))
    monkeypatch.syspath_prepend(str(outside))
    return project


OUTSIDE_PY = [
    pytest.param(lambda root: "../outside/creds.py", id="dot-dot"),
    pytest.param(lambda root: str(root.parent / "outside" / "creds.py"), id="absolute"),
    pytest.param(lambda root: "app/link.py", id="symlink-to-file"),
    pytest.param(lambda root: "app/linked_dir/creds.py", id="symlink-to-directory"),
    pytest.param(lambda root: "app/../../outside/creds.py", id="dot-dot-through-package"),
]
OUTSIDE_HTML = [
    pytest.param(lambda root: "../outside/creds.html", id="html-dot-dot"),
    pytest.param(lambda root: str(root.parent / "outside" / "creds.html"), id="html-absolute"),
    pytest.param(lambda root: "app/link.html", id="html-symlink"),
]
# (path, message id, line): inside the root, but nothing to suggest.
UNANSWERABLE = [
    pytest.param("app/pipe.py", "C2000", 1, id="fifo-py"),
    pytest.param("app/pipe.html", "C7001", 1, id="fifo-html"),
    pytest.param("app/folder.py", "C2000", 1, id="directory"),
    pytest.param("app/mod\0els.py", "C2000", 5, id="nul-byte"),
    pytest.param("app/missing.py", "C2000", 5, id="missing"),
    pytest.param("app/newer.py", "C2000", 3, id="does-not-parse"),
    pytest.param("app/latin.py", "C2000", 1, id="does-not-decode"),
    pytest.param("app/models.py", "C2000", 0, id="line-0"),
    pytest.param("app/models.py", "C2000", -1, id="line-minus-1"),
    pytest.param("app/models.py", "C2000", 10**30, id="line-huge"),
    pytest.param("app/models.py", "C2000", 6, id="line-past-the-end"),
    pytest.param("app/page.html", "C7001", 0, id="html-line-0"),
    pytest.param("app/page.html", "C7001", -1, id="html-line-minus-1"),
    pytest.param("app/page.html", "C7001", 4, id="html-line-past-the-end"),
    pytest.param("app/page.html", "C7001", "99999999999999999999999", id="html-line-huge-text"),
]


def answer(path, message_id, line):
    """suggest_fixes over a good comment and the one under test."""
    comments = [GOOD, {"path": path, "line": line, "message-id": message_id, "body": "look here"}]
    return suggest.suggest_fixes(comments, ".")


def assert_only_the_good_comment_is_answered(result, path, line):
    good, hostile = result
    assert good["path"] == "app/models.py" and good["body"].startswith("```suggestion\n")
    assert good["body"].endswith("\n\nnullable")
    assert hostile == {"body": "look here", "path": path, "side": "RIGHT", "line": int(line)}


@pytest.mark.parametrize("make_path", OUTSIDE_PY + OUTSIDE_HTML)
def test_a_path_outside_the_root_gets_no_suggestion_and_is_never_opened(root, make_path, opened_files):
    path = make_path(root)
    message_id, line = ("C7001", 3) if path.endswith(".html") else ("C2000", 5)
    result = answer(path, message_id, line)
    assert_only_the_good_comment_is_answered(result, path, line)
    outside = os.path.realpath(root.parent / "outside")
    assert [opened for opened in opened_files if opened.startswith(outside + os.sep)] == []


@pytest.mark.parametrize("path, message_id, line", UNANSWERABLE)
def test_a_file_or_line_without_suggestions_leaves_the_others_answered(root, path, message_id, line, no_blocking):
    assert_only_the_good_comment_is_answered(answer(path, message_id, line), path, line)


def test_the_same_comments_on_files_inside_the_root_are_answered(root):
    """The fixture's files are fixable when they lie inside the root: the refusals above are the path
    check's, not a fix that does not apply."""
    os.mkdir(root / "inner")
    for name in ("creds.py", "creds.html"):
        (root / "inner" / name).write_text((root.parent / "outside" / name).read_text())
    result = suggest.suggest_fixes(
        [
            {"path": "inner/creds.py", "line": 5, "message-id": "C2000", "body": "a"},
            {"path": "inner/creds.html", "line": 3, "message-id": "C7001", "body": "b"},
        ],
        ".",
    )
    assert [comment["body"].startswith("```suggestion\n") for comment in result] == [True, True, True]
