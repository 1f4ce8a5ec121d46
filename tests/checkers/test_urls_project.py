"""The URL rules over the fixture project: messages exactly where its files ask for them."""
import shutil
import warnings

from quillmend.staticanalysis import checker

RULE_IDS = {"C6001", "C6002"}


def test_driver_lint_reports_the_marked_url_messages(fixture_project, expected_marks, tmp_path, monkeypatch):
    root = tmp_path / "project"
    shutil.copytree(fixture_project, root)
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))
    sources = sorted(path.relative_to(root).as_posix() for path in root.rglob("*.py"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check(sources)
    found = {(r["path"], r["line"], r["message-id"]) for r in linter.reporter.messages if r["message-id"] in RULE_IDS}
    wanted = {
        (source, line, message_id)
        for source in sources
        for line, message_id in expected_marks(root / source)
        if message_id in RULE_IDS
    }
    assert wanted and found == wanted
