"""A project run over the fixture project reports the model layout rules exactly where its files ask for them."""
import pytest

from quillmend.staticanalysis.checkers import layout

RULE_IDS = set(layout.Checker.msgs)


@pytest.mark.parametrize("config, left_out", [
    ({}, set()),
    # The checker's options come from the project configuration like any lint option.
    ({"max-models": 11, "max-common-model-prefix": 11}, {"C3000", "C3003"}),
])
def test_project_run_reports_the_marked_layout_rules(fixture_project_messages, config, left_out):
    run = fixture_project_messages(config)
    found, wanted = run.marked(RULE_IDS, left_out)
    assert "catalog/layout_models.py" in run.sources and wanted
    assert found == wanted
    if not config:
        by_id = {record["message-id"]: record["message"] for record in run.records
                 if record["path"] == "catalog/layout_models.py" and record["message-id"] in {"C3000", "C3003"}}
        assert by_id == {"C3000": {"count": 10, "maximum": 10}, "C3003": {"count": 10, "prefix": "Stock"}}
