"""A project run over the fixture project reports the field rules exactly where its files ask for them."""
import pytest

from quillmend.staticanalysis.checkers import columns

RULE_IDS = set(columns.Checker.msgs)


@pytest.mark.parametrize("config, left_out", [
    ({}, set()),
    # The checker's options come from the project configuration like any lint option.
    ({"max-columns": 21, "max-charfield-length": 2000}, {"C2001", "C2006"}),
])
def test_project_run_reports_the_marked_field_rules(fixture_project_messages, config, left_out):
    run = fixture_project_messages(config)
    found, wanted = run.marked(RULE_IDS, left_out)
    assert "catalog/legacy_models.py" in run.sources and wanted
    assert found == wanted
