"""A project of look-alikes: code shaped like what a rule judges but that is something else (forms named
after model mixins, constructors that run at import, helpers kept beside migrations, fields no form
shows). Each rule reports exactly what the files' `# expect:` marks ask for, its true findings beside
the look-alikes included."""
import pytest

from quillmend.staticanalysis.checkers import columns, layout, migrations, urls

RULES = {
    "layout": set(layout.Checker.msgs),
    "urls": set(urls.Checker.msgs),
    "migrations": set(migrations.Checker.msgs),
    "columns": set(columns.Checker.msgs),
}


@pytest.mark.parametrize("rule_module", sorted(RULES))
def test_only_the_marked_findings(lint_fixture_copy, rule_module):
    found, wanted = lint_fixture_copy("lookalikes").marked(RULES[rule_module])
    assert wanted and found == wanted
