"""A project run over the fixture project reports the model layout rules exactly where its files ask for them."""
import warnings

import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import layout

RULE_IDS = set(layout.Checker.msgs)


@pytest.mark.parametrize("config, left_out", [
    ({}, set()),
    # The checker's options come from the project configuration like any lint option.
    ({"max-models": 11, "max-common-model-prefix": 11}, {"C3000", "C3003"}),
])
def test_project_run_reports_the_marked_layout_rules(fixture_project, expected_marks, monkeypatch, config, left_out):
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
    assert "catalog/layout_models.py" in files and wanted
    assert found == wanted
    if not config:
        by_id = {record["message-id"]: record["message"] for record in records
                 if record["path"] == "catalog/layout_models.py" and record["message-id"] in {"C3000", "C3003"}}
        assert by_id == {"C3000": {"count": 10, "maximum": 10}, "C3003": {"count": 10, "prefix": "Stock"}}
