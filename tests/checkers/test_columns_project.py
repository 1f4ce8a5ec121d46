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


SIZED_FIELDS = """\
from django.db import models


class Page(models.Model):
    slug = models.CharField(max_length=50)
    title = models.CharField(max_length=200)
    summary = models.CharField(max_length=600)
    body = models.CharField(max_length=6000)
"""


@pytest.mark.parametrize("limit, flagged", [
    (40, [5, 6, 7, 8]),
    (100, [6, 7, 8]),
    (None, [7, 8]),  # 512
    (5000, [8]),
    (10000, []),
])
def test_each_huge_field_record_gets_its_fix_whatever_the_limit(tmp_path, monkeypatch, write_tree, manage_py,
                                                                 limit, flagged):
    """The records follow max-charfield-length; the fixers, which are not given it, fixed only a max_length
    above 512, so a record under a lower limit got no suggestion."""
    from quillmend.staticanalysis import checker, suggest, transformer

    write_tree(tmp_path, {"manage.py": manage_py("mysite.settings"), "mysite/__init__.py": "",
                          "mysite/settings.py": "DEBUG = False\n", "pages/__init__.py": "",
                          "pages/models.py": SIZED_FIELDS})
    monkeypatch.chdir(tmp_path)
    config = {} if limit is None else {"max-charfield-length": limit}
    records = checker.get_messages(str(tmp_path), {"pages/models.py": None}, config=config)
    assert [r["line"] for r in records if r["message-id"] == "C2006"] == flagged

    comments = [{"path": "pages/models.py", "line": line, "message-id": "C2006", "body": "b"} for line in flagged]
    suggested = {c["line"]: c["body"] for c in suggest.suggest_fixes(comments, str(tmp_path))}
    lines = SIZED_FIELDS.splitlines()
    for line in flagged:
        assert suggested[line].startswith(
            f"```suggestion\n{lines[line - 1].split('=')[0]}= models.TextField()\n```"), suggested[line]

    whitelist = {"pages/models.py": {line: ["C2006"] for line in flagged}}
    [(text, _)] = transformer.transform_files(str(tmp_path), whitelist) if flagged else [(SIZED_FIELDS, None)]
    assert [number for number, (old, new) in enumerate(zip(lines, text.splitlines()), 1) if old != new] == flagged


def test_the_in_memory_fixer_fixes_the_huge_fields_its_own_lint_finds():
    """It checks the text at the default limit, and fixes that alone: a CharField of 200 stays."""
    from quillmend.staticanalysis import transformer

    fixed = transformer.transform_code(SIZED_FIELDS, "pages/models.py", None).formatted.splitlines()
    lines = SIZED_FIELDS.splitlines()
    assert [number for number, (old, new) in enumerate(zip(lines, fixed), 1) if old != new] == [7, 8]
