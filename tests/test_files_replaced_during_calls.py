"""A host's files change under it while a call runs: a module file truncated, emptied, removed, or
replaced by a directory or a named pipe after the package looked at it. Every open of a project file
during a call is made without waiting, so such a file comes back as a record (or the call as a clear
error) and no call waits for ever; with the call lock, one waiting call stopped every other thread's."""
import json
import os
import subprocess
import sys
import textwrap

import astroid
from pylint.checkers import BaseChecker

from quillmend.staticanalysis import checker

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)
"""

VIEWS = """\
from app.models import Book


def count():
    return len(Book.objects.all())
"""


class Replacer(BaseChecker):
    """Replaces `path` by a named pipe while the module `module` is walked, after every tree was built."""

    name = "replacer"
    msgs = {"C9961": ("never", "replacer", "Never reported.")}
    module, path = "app.views", "app/other.py"

    def visit_module(self, node):
        if node.name == self.module:
            os.unlink(self.path)
            os.mkfifo(self.path)


def test_a_module_replaced_by_a_named_pipe_after_its_tree_was_built(tmp_path, monkeypatch, write_tree, no_blocking):
    """The engine opens each module again to tokenise it when it lints it."""
    write_tree(tmp_path, {"app/__init__.py": "", "app/models.py": MODELS, "app/views.py": VIEWS,
                          "app/other.py": "from app import views\n\nCOUNT = views.count\n"})
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(checker, "python_checker_classes", checker.python_checker_classes + [Replacer])
    records = checker.get_messages(str(tmp_path), {"app/views.py": None, "app/other.py": None})
    assert sorted((r["path"], r["message-id"]) for r in records) == [("app/other.py", "F0001"),
                                                                     ("app/views.py", "C9000")]
    [unread] = [r["message"] for r in records if r["message-id"] == "F0001"]
    assert "OSError: Not a regular file (a named pipe): '" in unread and unread.endswith("app/other.py'")
    # The libraries read files with their own `open` again once the call is over.
    assert not hasattr(astroid.builder, "open")


# Forty project runs from two threads while a third keeps turning the module files of the project, one
# at a time and in no order, into their text, half their text, an empty file, a directory, a named pipe,
# or nothing. In a child process, so that a run that waits for ever ends with the test.
FLIPPING_RUNS = textwrap.dedent("""
    import json, os, random, shutil, sys, threading, time
    from quillmend.staticanalysis import checker

    root = os.getcwd()
    files = json.loads(sys.argv[1])
    states = ["original", "truncated", "empty", "directory", "pipe", "removed"]
    done = threading.Event()

    def clear(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.unlink(path)

    def put(path, text, state):
        clear(path)
        if state == "original":
            open(path, "w").write(text)
        elif state == "truncated":
            open(path, "w").write(text[: len(text) // 2])
        elif state == "empty":
            open(path, "w").close()
        elif state == "directory":
            os.mkdir(path)
            open(os.path.join(path, "inner.py"), "w").write(text)
        elif state == "pipe":
            os.mkfifo(path)

    def flip():
        choose = random.Random(int(sys.argv[2]))
        while not done.is_set():
            path = choose.choice(sorted(files))
            put(path, files[path], choose.choice(states))
            time.sleep(0.001)

    outcomes = []

    def run(count):
        for _ in range(count):
            try:
                records = checker.get_messages(root, dict.fromkeys(files))
                outcomes.append({"records": sorted({(r["path"], r["message-id"]) for r in records})})
            except Exception as error:
                outcomes.append({"error": type(error).__name__, "text": str(error)})

    flipper = threading.Thread(target=flip)
    flipper.start()
    callers = [threading.Thread(target=run, args=(20,)) for _ in range(2)]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    done.set()
    flipper.join()
    print(json.dumps(outcomes))
    """)


def test_runs_while_module_files_keep_changing_all_end(tmp_path, write_tree):
    files = {"app/models.py": MODELS, "app/views.py": VIEWS, "app/other.py": "from app import views\n"}
    write_tree(tmp_path, {"app/__init__.py": "", **files})
    done = subprocess.run([sys.executable, "-c", FLIPPING_RUNS, json.dumps(files), "1"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    outcomes = json.loads(done.stdout.splitlines()[-1])
    assert len(outcomes) == 40
    for outcome in outcomes:
        if "records" in outcome:
            # A module that could not be read is an F0001 record on its own path, never on a module found
            # inside a directory that stood in its place.
            assert {path for path, _ in outcome["records"]} <= set(files), outcome
        else:
            assert outcome["error"] in ("FileNotFoundError", "IsADirectoryError", "NotADirectoryError", "OSError",
                                        "ValueError") and str(tmp_path) in outcome["text"], outcome
