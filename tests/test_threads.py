"""Threads of one host: calls made from several threads at once answer as each call alone answers, and
leave the process as it was before them (the calls run one after the other)."""
import gc
import logging
import os
import pathlib
import re
import shutil
import sys
import threading
import time

import astroid
import black.linegen
import pytest

from quillmend.staticanalysis import checker, constants, meta, suggest, transformer

FIXTURES = pathlib.Path(__file__).parent / "fixtures"
WAIT = 300  # seconds a thread may take before the test calls it stuck


@pytest.fixture
def fleet(tmp_path, monkeypatch):
    """A copy of the fleet fixture project (statements that read several keys through foreign keys, where
    a smaller inference budget finds fewer) as the working directory, and its Python files."""
    root = tmp_path / "fleet"
    shutil.copytree(FIXTURES / "fleet", root)
    monkeypatch.chdir(root)
    return root, meta.get_files_to_check_in_project(["."], project_root=str(root))


def process_state():
    """What a call changes for its length and puts back: the module search path and finders, the collector's
    thresholds, astroid's builder hook, inference budget and transforms, and the formatter's quote hook."""
    transforms = {kind: list(entries) for kind, entries in astroid.MANAGER._transform.transforms.items()}
    return (list(sys.path), list(sys.meta_path), gc.get_threshold(), astroid.builder.AstroidBuilder.delayed_assattr,
            astroid.context.InferenceContext.max_inferred, transforms, black.linegen.normalize_string_quotes)


def touch(root, age=0):
    """The files look edited `age` seconds ago: just now, each call drops the kept trees and builds them
    again; an hour ago, as in a checked-out project, calls keep the trees an earlier call built."""
    then = time.time() - age
    for path in root.rglob("*.py"):
        os.utime(path, (then, then))


def in_threads(calls):
    """Each call in a thread of its own, all started together; their answers, in order."""
    answers = [None] * len(calls)
    start = threading.Barrier(len(calls))

    def run(index):
        start.wait()
        try:
            answers[index] = calls[index]()
        except BaseException as error:  # handed to the test, which shows it
            answers[index] = error

    threads = [threading.Thread(target=run, args=(index,)) for index in range(len(calls))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(WAIT)
    assert not any(thread.is_alive() for thread in threads), "a call never returned"
    return answers


def records(root, files, jobs=0):
    return sorted((r["path"], r["line"], r["column"], r["message-id"]) for r in checker.get_messages(str(root), files, jobs=jobs))


def suggestions(root, found):
    comments = [{"path": path, "line": line, "message-id": message_id, "body": "..."}
                for path, line, _, message_id in found]
    return sorted((c["path"], c["line"], c["body"]) for c in suggest.suggest_fixes(comments, str(root)))


def fixed_texts(root, found):
    whitelist = {}
    for path, line, _, message_id in found:
        if message_id in constants.TRANSFORMABLE_RULES:
            whitelist.setdefault(path, {}).setdefault(line, []).append(message_id)
    return sorted((path, text) for text, path in transformer.transform_files(str(root), whitelist))


@pytest.mark.parametrize("jobs", [0, 2], ids=["in this process", "in worker processes"])
def test_threads_linting_one_project_get_the_records_of_one_thread(fleet, monkeypatch, jobs):
    root, files = fleet
    monkeypatch.setattr(checker, "FILES_PER_WORKER", 1)  # workers even for these few files
    alone = records(root, files, jobs)
    assert alone
    before = process_state()
    touch(root)
    # With workers, each run forks them while the other threads wait for their turn.
    assert in_threads([lambda: records(root, files, jobs)] * 4) == [alone] * 4
    assert process_state() == before


def test_a_lint_beside_suggestions_and_fixes_answers_as_each_alone(fleet):
    root, files = fleet
    touch(root, age=3600)
    found = records(root, files)
    alone = [found, suggestions(root, found), fixed_texts(root, found)]
    assert all(alone)
    before = process_state()
    calls = [lambda: records(root, files), lambda: suggestions(root, found), lambda: fixed_texts(root, found)]
    assert in_threads(calls * 2) == alone * 2
    assert process_state() == before


def absolute(root, paths):
    return {os.path.join(str(root), path): value for path, value in paths.items()}


def served(root, files):
    """A host's answers for one project named by absolute paths, from any working directory: the records, and
    the suggestions for them (their paths below the root again)."""
    found = records(root, absolute(root, files))
    comments = [{"path": os.path.join(str(root), path), "line": line, "message-id": message_id, "body": "..."}
                for path, line, _, message_id in found]
    answered = suggest.suggest_fixes(comments, str(root))
    return found, sorted((os.path.relpath(c["path"], str(root)), c["line"], c["body"]) for c in answered)


def test_two_projects_served_from_threads_at_once_by_absolute_paths(fleet, tmp_path, monkeypatch):
    fleet_root, fleet_files = fleet
    other_root = tmp_path / "project"
    shutil.copytree(FIXTURES / "project", other_root)
    other_files = meta.get_files_to_check_in_project(["."], project_root=str(other_root))
    alone = []
    for root, files in ((fleet_root, fleet_files), (other_root, other_files)):
        monkeypatch.chdir(root)  # one project at a time, its root the working directory
        found = records(root, files)
        alone.append((found, suggestions(root, found)))
    assert all(found and answered for found, answered in alone)
    # The working directory is one for the process: two projects at once are named by absolute paths.
    monkeypatch.chdir(tmp_path)
    before = process_state()
    calls = [lambda: served(fleet_root, fleet_files), lambda: served(other_root, other_files)]
    assert in_threads(calls * 2) == alone * 2
    assert process_state() == before


@pytest.mark.parametrize("mirrored", [True, False], ids=["the same files there", "no such files there"])
def test_relative_paths_read_against_another_working_directory_are_answered_as_lying_outside(
        fleet, tmp_path, monkeypatch, caplog, mirrored):
    root, files = fleet
    elsewhere = tmp_path / "elsewhere"  # another project's root, say
    if mirrored:
        shutil.copytree(root, elsewhere)
    else:
        elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    found = checker.get_messages(str(root), files)
    here = os.path.realpath(str(elsewhere))
    assert sorted((r["path"], r["message-id"], r["message"]) for r in found) == [
        (path, "F0001", f"The analysed path {path!r} lies outside the project root (the paths of `files` are read "
                        f"relative to the working directory, {here!r}, which is not the project root).")
        for path in sorted(files)]
    warned = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING and "relative keys" in r.getMessage()]
    first = next(key for key in files if key.endswith((".py", ".html")))
    assert warned == [f"The relative keys of files ({first!r} among them) are read relative to the working "
                      f"directory {here!r}, which is not the project root {os.path.realpath(str(root))!r}."]
    with pytest.raises(ValueError, match=f"outside the project root .* working directory, {re.escape(repr(here))}"):
        checker.get_messages(str(root), {"fleet/page.html": None})


FIRST_CALLS = """
import sys, threading
from quillmend.staticanalysis import checker, helpers, meta, transformer
code = "from django.db import models\\n\\nclass Book(models.Model):\\n    title = models.CharField(max_length=9, null=True)\\n"
calls = [lambda: checker.check_code(code, "shop/models.py", None),
         lambda: transformer.transform_code(code, "shop/models.py", None),
         lambda: helpers.build_atok(code),
         lambda: meta.get_django_project_root(sys.argv[1])] * 2
start = threading.Barrier(len(calls))
def run(call):
    start.wait()
    call()
threads = [threading.Thread(target=run, args=(call,)) for call in calls]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("done")
"""


@pytest.mark.parametrize("attempt", range(3))
def test_the_first_calls_of_a_process_from_threads_at_once_all_end(tmp_path, attempt):
    """The values each call site of the package looks up once for the process (an imported class, the
    state module with the call lock) are made while other threads may run: eight threads making the first
    calls of a new process together all get through."""
    import subprocess

    done = subprocess.run([sys.executable, "-c", FIRST_CALLS, str(tmp_path)], capture_output=True, text=True,
                          timeout=WAIT, cwd=tmp_path)
    assert done.stdout.split() == ["done"], done.stderr
