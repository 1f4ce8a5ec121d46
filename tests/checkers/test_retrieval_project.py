"""The QuerySet rules over the fixture project: messages exactly where its files ask for them."""
import pytest

from quillmend.staticanalysis import shims  # noqa: F401  (Model.objects chains infer to QuerySets)
from quillmend.staticanalysis.checkers import retrieval

RULE_IDS = {"C9000", "C9001", "C9002", "C9003"}


@pytest.mark.parametrize("name", ["catalog/services.py", "catalog/views.py", "catalog/models.py", "catalog/admin.py"])
def test_marks_of_the_fixture_project(fixture_project, expected_marks, lint_with_checker, name):
    path = fixture_project / name
    messages = lint_with_checker(retrieval.Checker, path)
    found = {(message.line, message.msg_id) for message in messages}
    wanted = {(line, message_id) for line, message_id in expected_marks(path) if message_id in RULE_IDS}
    assert found == wanted


def test_driver_lint_reports_the_marked_queryset_messages(lint_fixture_project):
    found, wanted = lint_fixture_project.marked(RULE_IDS)
    assert wanted and found == wanted
