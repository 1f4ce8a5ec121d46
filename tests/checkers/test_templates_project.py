"""A project run over the fixture project reports the hard-coded addresses of its templates."""
import warnings

import pytest

from quillmend.staticanalysis import checker, meta

ABOUT = "catalog/templates/catalog/about.html"
ABOUT_RECORDS = [
    (ABOUT, 4, 4, "C7001", {"path": "/static/catalog/site.css"}),
    (ABOUT, 8, 4, "C7001", {"path": "/static/catalog/logo.png"}),
    (ABOUT, 9, 14, "C7000", {}),
    (ABOUT, 11, 4, "C7001", {"path": "/static/catalog/app.js"}),
]


def template_records(fixture_project, files, config=None):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(fixture_project), files, config=config or {})
    return [(r["path"], r["line"], r["column"], r["message-id"], r["message"]) for r in records if "hint" in r]


@pytest.mark.parametrize("config, lines, expected", [
    # The clean templates give nothing; only the about page has hard-coded addresses.
    ({}, None, ABOUT_RECORDS),
    ({"disable": ["C7001"]}, None, [ABOUT_RECORDS[2]]),
    ({}, {8, 9, 10}, ABOUT_RECORDS[1:3]),
])
def test_project_run_reports_hard_coded_template_urls(fixture_project, monkeypatch, config, lines, expected):
    monkeypatch.chdir(fixture_project)
    files = meta.get_files_to_check_in_project(["."], project_root=str(fixture_project))
    assert ABOUT in files and "catalog/templates/catalog/book_list.html" in files
    files[ABOUT] = lines
    assert template_records(fixture_project, files, config) == expected
