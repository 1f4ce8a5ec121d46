"""A project run over the fixture project reports misplaced admin classes exactly where its files ask for them."""
import warnings

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import admin

RULE_IDS = set(admin.Checker.msgs)


def test_project_run_reports_the_marked_admin_classes(fixture_project, expected_marks, monkeypatch):
    monkeypatch.chdir(fixture_project)
    files = sorted(str(path.relative_to(fixture_project)) for path in fixture_project.rglob("*.py"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(fixture_project), dict.fromkeys(files))
    found = {(record["path"], record["line"], record["message-id"], record["message"]["name"])
             for record in records if record.get("message-id") in RULE_IDS}
    # catalog/admin.py holds an admin class too, in the right place.
    assert "catalog/admin.py" in files
    assert found == {("catalog/forms_admin.py", 7, "C5000", "BookInline")}
    assert {(name, line, message_id) for name, line, message_id, _ in found} == {
        (name, line, message_id) for name in files
        for line, message_id in expected_marks(fixture_project / name) if message_id in RULE_IDS}
