"""The URL rules over the fixture project: messages exactly where its files ask for them."""
RULE_IDS = {"C6001", "C6002"}


def test_driver_lint_reports_the_marked_url_messages(lint_fixture_project):
    found, wanted = lint_fixture_project.marked(RULE_IDS)
    assert wanted and found == wanted
