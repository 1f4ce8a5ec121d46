"""A project run over the fixture project reports the field rules exactly where its files ask for them."""
import warnings

import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import columns

RULE_IDS = set(columns.Checker.msgs)


@pytest.mark.parametrize("config, left_out", [
    ({}, set()),
    # The checker's options come from the project configuration like any lint option.
    ({"max-columns": 21, "max-charfield-length": 2000}, {"C2001", "C2006"}),
])
def test_project_run_reports_the_marked_field_rules(fixture_project, expected_marks, monkeypatch, config, left_out):
    monkeypatch.chdir(fixture_project)
    files = sorted(str(path.relative_to(fixture_project)) for path in fixture_project.rglob("*.py"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(fixture_project), dict.fromkeys(files), config=config)
    found = {(record["path"], record["line"], record["message-id"])
             for record in records if record.get("message-id") in RULE_IDS}
    wanted = {(name, line, message_id) for name in files
              for line, message_id in expected_marks(fixture_project / name)
              if message_id in RULE_IDS - left_out}
    assert "catalog/legacy_models.py" in files and wanted
    assert found == wanted
