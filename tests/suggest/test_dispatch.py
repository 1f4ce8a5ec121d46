"""The fix dispatch for one flagged statement."""
import pytest

from quillmend.staticanalysis import helpers, suggest


def statement(atok, line):
    return helpers.find_node_by_position(atok.tree, line=line)


def dispatch(atok, line, ids, settings_modpath=None):
    node = statement(atok, line)
    atok.tree.new_nodes, atok.tree.replace_other_nodes = [], []
    return suggest.get_suggestion_for_python(
        atok=atok, node=node, message_ids=set(ids), settings_modpath=settings_modpath
    )


@pytest.mark.parametrize(
    "line, ids",
    [
        (6, set()),  # nothing asked for
        (6, {"C2011", "C3000"}),  # ids without fixes
        (12, {"C2000", "C2003"}),  # the detectors reject the statement
        (7, {"C9000"}),  # a QuerySet fix on a model field
    ],
)
def test_nothing_to_change_gives_three_nones(parse, models_source, line, ids):
    atok = parse(models_source)
    before = atok.tree.as_string()
    assert dispatch(atok, line, ids) == (None, None, None)
    assert atok.tree.as_string() == before


def test_a_changed_statement_comes_back_with_its_range_and_comment(parse, models_source):
    atok = parse(models_source)
    start, end, code = dispatch(atok, 6, {"C2000"})
    assert (start, end) == (6, 6)
    assert "null" not in code and "default=" in code
    assert code.endswith("# the title")
    assert not code.startswith(" ")


def test_a_multi_line_statement_keeps_the_range_it_had_before_the_fix(parse, models_source):
    atok = parse(models_source)
    start, end, code = dispatch(atok, 8, {"C2000"})
    assert (start, end) == (8, 11)
    assert "null" not in code


def test_the_rename_fix_records_the_extended_import(parse, models_source):
    atok = parse(models_source)
    start, end, code = dispatch(atok, 7, {"C2008"})
    assert (start, end, code) == (7, 7, "flag = BooleanField(null=True)")
    [imported] = atok.tree.replace_other_nodes
    assert imported.lineno == 2 and "BooleanField" in imported.as_string()


def test_the_fixes_stay_in_the_tree_and_accumulate(parse, models_source):
    atok = parse(models_source)
    dispatch(atok, 6, {"C2000"})
    # The same statement asked again: the first fix already took the null away.
    assert dispatch(atok, 6, {"C2000"}) == (None, None, None)
    assert "default=" in statement(atok, 6).as_string()


SECRET = 'SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]'


@pytest.mark.parametrize(
    "line, ids, expected",
    [
        (3, {"C4005"}, (3, 3, SECRET)),
        (4, {"C4015"}, (4, 4, "")),
        (5, {"C4005"}, (5, 5, None)),  # a statement the settings checker has nothing for
        # The model field fixes run first but only the settings checker's answer is returned.
        (3, {"C4005", "C2000"}, (3, 3, SECRET)),
    ],
)
def test_statement_removals_are_answered_by_the_settings_checker(parse, settings_source, line, ids, expected):
    atok = parse(settings_source, modname="proj.settings")
    assert dispatch(atok, line, ids, "proj.settings") == expected


def test_a_statement_range_ends_where_its_last_token_ends(parse):
    # The replacement covers the whole text over several lines, not only the line it starts on.
    atok = parse('import os\nSECRET_KEY = """\nnot-so-secret\n"""\n', modname="proj.settings")
    assert dispatch(atok, 2, {"C4005"}, "proj.settings") == (2, 4, SECRET)


def test_a_settings_fix_that_only_adds_nodes_changes_no_statement(parse, settings_source):
    atok = parse(settings_source, modname="proj.settings")
    assert dispatch(atok, 5, {"C4013", "C4014"}, "proj.settings") == (None, None, None)
    assert [node.as_string() for node in atok.tree.new_nodes] == [
        "SECURE_SSL_REDIRECT = True",
        "SESSION_COOKIE_SECURE = True",
    ]


def test_the_settings_visitor_edits_the_flagged_statement(parse):
    atok = parse("SECURE_SSL_REDIRECT = False\n", modname="proj.settings")
    assert dispatch(atok, 1, {"C4013"}, "proj.settings") == (1, 1, "SECURE_SSL_REDIRECT = True")


def test_the_settings_visitor_answers_only_for_the_settings_module(parse):
    atok = parse("SECURE_SSL_REDIRECT = False\n", modname="proj.settings")
    assert dispatch(atok, 1, {"C4013"}, "proj.other") == (None, None, None)


def test_queryset_fixes_run_on_the_statement(parse):
    atok = parse(
        "from django.db import models\n\n\nclass Book(models.Model):\n    title = models.CharField(max_length=10)\n\n\n"
        "def count():\n    return len(Book.objects.all())\n",
        modname="app.views",
    )
    start, end, code = dispatch(atok, 9, {"C9000"})
    assert (start, end) == (9, 9)
    assert "len(" not in code and ".count()" in code
