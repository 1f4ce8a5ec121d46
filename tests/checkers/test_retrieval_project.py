"""The QuerySet rules over the fixture project: messages exactly where its files ask for them."""
import shutil
import warnings

import pytest
from pylint.lint import PyLinter
from pylint.reporters import CollectingReporter

from quillmend.staticanalysis import shims  # noqa: F401  (Model.objects chains infer to QuerySets)
from quillmend.staticanalysis.checkers import retrieval

RULE_IDS = {"C9000", "C9001", "C9002", "C9003"}


@pytest.mark.parametrize("name", ["catalog/services.py", "catalog/views.py", "catalog/models.py", "catalog/admin.py"])
def test_marks_of_the_fixture_project(fixture_project, expected_marks, name):
    path = fixture_project / name
    reporter = CollectingReporter()
    linter = PyLinter(reporter=reporter)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # __implements__ on pylint 2
        linter.register_checker(retrieval.Checker(linter))
    linter.disable("all")
    linter.enable("retrieval")
    linter.check([str(path)])
    found = {(message.line, message.msg_id) for message in reporter.messages}
    wanted = {(line, message_id) for line, message_id in expected_marks(path) if message_id in RULE_IDS}
    assert found == wanted


def test_driver_lint_reports_the_marked_queryset_messages(fixture_project, expected_marks, tmp_path, monkeypatch):
    from quillmend.staticanalysis import checker

    root = tmp_path / "project"
    shutil.copytree(fixture_project, root)
    monkeypatch.chdir(root)
    sources = sorted(path.relative_to(root).as_posix() for path in root.rglob("*.py"))
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.check(sources)
    records = linter.reporter.messages
    found = {
        (record["path"], record["line"], record["message-id"])
        for record in records
        if record["message-id"] in RULE_IDS
    }
    wanted = {
        (source, line, message_id)
        for source in sources
        for line, message_id in expected_marks(root / source)
        if message_id in RULE_IDS
    }
    assert wanted and found == wanted
