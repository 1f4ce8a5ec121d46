"""Parallel jobs, and modules the engine cannot check: records, no crash file, the run goes on."""
import logging

import dill
import pytest
from pylint.lint import utils as engine_utils

from quillmend.staticanalysis import checker

FILES = {
    "first.py": "a = one\n",
    "bad.py": "def broken(:\n    pass\n",
    "second.py": "b = two\nc = three\n",
}


def write(root, files):
    for name, text in files.items():
        (root / name).write_text(text)
    return sorted(files)


def summary(records):
    return sorted((r["path"], r["line"], r["message-id"], str(r["message"])) for r in records)


@pytest.fixture
def engine_home(tmp_path, monkeypatch):
    """Where the engine would write its crash reports: an empty directory of the test's own."""
    home = tmp_path / "engine-home"
    home.mkdir()
    monkeypatch.setattr(engine_utils, "PYLINT_HOME", str(home))
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("XDG_CACHE_HOME", str(home))
    return home


def test_parallel_jobs_give_the_same_records(in_tmp_path, probe_linter, recording_progress, caplog):
    paths = write(in_tmp_path, FILES)
    in_process = probe_linter(jobs=0)
    in_process.check(files_or_modules=paths)
    recording_progress.clear()
    caplog.set_level(logging.DEBUG, logger="quillmend.staticanalysis.checker")
    parallel = probe_linter(jobs=2)
    parallel.check(files_or_modules=paths)

    logged = sorted(r.getMessage() for r in caplog.records if r.name == "quillmend.staticanalysis.checker")
    assert logged == [f"Analyzing {path}" for path in paths]

    assert summary(parallel.reporter.messages) == summary(in_process.reporter.messages)
    assert ("bad.py", 1, "E0001", "Syntax Error") in summary(parallel.reporter.messages)
    assert {r["path"] for r in parallel.reporter.messages} == set(paths)
    updates = [event for event in recording_progress if event[0] == "update"]
    assert len(updates) == len(paths)


def test_linter_pickles_without_its_display(in_tmp_path):
    paths = write(in_tmp_path, {"first.py": "a = 1\n"})
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.check(files_or_modules=paths)  # with the console display
    assert linter.progress is not None
    copy = dill.loads(dill.dumps(linter))
    assert not hasattr(copy, "progress") and not hasattr(copy, "progress_task")
    # A worker sets a reporter of its own; the records come back to the one of the original.
    assert not hasattr(copy, "reporter")
    assert type(copy) is checker.Linter
    assert copy.config.django_version == "3.3"
    assert hasattr(linter, "progress"), "pickling leaves the linter itself alone"


@pytest.mark.parametrize("jobs", [0, 2])
def test_failing_rule_hook_becomes_a_fatal_record(in_tmp_path, engine_home, probe_linter, jobs):
    files = {"first.py": "a = one\n", "explodes.py": "SECRET_KEY = 'do-not-store-me'\n", "second.py": "b = two\n"}
    paths = write(in_tmp_path, files)
    linter = probe_linter(jobs=jobs, exploding=True)
    linter.check(files_or_modules=paths)
    records = linter.reporter.messages

    fatal = [r for r in records if r["type"] == "fatal"]
    assert [(r["path"], r["message-id"], r["symbol"]) for r in fatal] == [("explodes.py", "F0002", "astroid-error")]
    assert "RuntimeError: rule hook failed" in fatal[0]["message"]
    assert "do-not-store-me" not in fatal[0]["message"]
    # The run went on with the other modules.
    assert {r["path"] for r in records if r["message-id"] == "C9992"} == {"first.py", "second.py"}
    assert list(engine_home.rglob("*")) == []


def test_failing_rule_hook_in_a_file_the_engine_reads(in_tmp_path, engine_home, probe_linter, capsys):
    write(in_tmp_path, {"explodes.py": "PASSWORD = 'do-not-store-me'\n"})
    linter = probe_linter(exploding=True)
    linter.check(files_or_modules=["explodes.py"])
    assert [r["message-id"] for r in linter.reporter.messages if r["type"] == "fatal"] == ["F0002"]
    assert list(engine_home.rglob("*")) == []
    captured = capsys.readouterr()
    assert "do-not-store-me" not in captured.out + captured.err



@pytest.mark.parametrize("jobs", [0, 2])
def test_rule_checkers_over_the_fixture_project(fixture_project, monkeypatch, expected_marks, jobs):
    monkeypatch.chdir(fixture_project)
    paths = sorted(str(p.relative_to(fixture_project)) for p in fixture_project.rglob("*.py"))
    linter = checker.create_linter(linter_class=checker.Linter, jobs=jobs)
    linter.check(files_or_modules=paths)
    records = linter.reporter.messages
    assert not [r for r in records if r["type"] == "fatal"]
    assert {r["path"] for r in records} <= set(paths)
    found = {(r["line"], r["message-id"]) for r in records if r["path"] == "catalog/services.py"}
    assert found == expected_marks(fixture_project / "catalog/services.py")
