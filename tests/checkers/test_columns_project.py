"""The driver's linter over the fixture project reports the field rules exactly where its files ask for them."""
import warnings

from quillmend.staticanalysis import shims  # noqa: F401  (the model transforms, which start-up loads through meta)

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import columns

RULE_IDS = set(columns.Checker.msgs)


def test_lint_reports_the_marked_field_rules(fixture_project, expected_marks, monkeypatch):
    monkeypatch.chdir(fixture_project)
    files = sorted(str(path.relative_to(fixture_project)) for path in fixture_project.rglob("*.py"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check(files)
    records = linter.reporter.messages
    found = {(record["path"], record["line"], record["message-id"])
             for record in records if record.get("message-id") in RULE_IDS}
    wanted = {(name, line, message_id) for name in files
              for line, message_id in expected_marks(fixture_project / name) if message_id in RULE_IDS}
    assert "catalog/legacy_models.py" in files and wanted
    assert found == wanted
