"""Python line suggestions: fixes of one flagged line as spans, or a disable comment."""
import logging

import pytest

from quillmend.staticanalysis import suggest

STYLE = {"line_length": 88}

VIEW = """\
from django.db import models


def view(request):
    total = compute(
        request,
        1,
    )  # trailing
    value = 1  # note
    return total
"""

SKIP = "C0000"


def suggestions(atok, line, ids, code_style=STYLE, settings_modpath=None, **kwargs):
    return [
        tuple(span)
        for span in suggest.get_suggestions_for_python(
            atok=atok, line=line, message_ids=set(ids), code_style=code_style, settings_modpath=settings_modpath, **kwargs
        )
    ]


@pytest.mark.parametrize(
    "line, ids, expected",
    [
        # The line's own comment stays.
        (9, {SKIP}, (9, 9, "    value = 1  # note  # quillmend: disable=")),
        # The flagged line of a multi-line statement gets the comment; the span covers the statement.
        (
            6,
            {SKIP, "C2000"},
            (5, 8, "    total = compute(\n        request,  # quillmend: disable=nullable-string-field\n        1,\n    )  # trailing"),
        ),
        (5, {SKIP, "C9000"},
         (5, 8, "    total = compute(  # quillmend: disable=queryset-length\n        request,\n        1,\n    )  # trailing")),
        # Symbols follow the order of their ids.
        (
            10,
            {SKIP, "C2008", "C2000", "C2006"},
            (
                10,
                10,
                "    return total  # quillmend: disable=nullable-string-field, huge-max-length, "
                "deprecated-nullboolean-field",
            ),
        ),
        (1, {SKIP}, (1, 1, "from django.db import models  # quillmend: disable=")),
    ],
)
def test_the_skip_id_gives_a_disable_comment_on_the_flagged_line(parse, line, ids, expected):
    atok = parse(VIEW, modname="app.views")
    before = atok.tree.as_string()
    assert suggestions(atok, line, ids) == [expected]
    assert atok.tree.as_string() == before


def test_the_disable_comment_keeps_the_file_indentation_without_indent(parse):
    atok = parse(VIEW, modname="app.views")
    assert suggestions(atok, 9, {SKIP}, indent=False) == [(9, 9, "    value = 1  # note  # quillmend: disable=")]


def test_the_skip_id_with_fixable_ids_runs_no_fix(parse, models_source):
    atok = parse(models_source)
    assert suggestions(atok, 6, {SKIP, "C2000"}) == [
        (6, 6, "    title = models.CharField(max_length=10, null=True)  # the title  "
               "# quillmend: disable=nullable-string-field")
    ]
    assert "null=True" in atok.tree.body[2].body[0].as_string()


def test_an_id_without_a_symbol_fails_the_disable_comment(parse):
    atok = parse(VIEW, modname="app.views")
    with pytest.raises(KeyError):
        suggestions(atok, 9, {SKIP, "E0001"})


def test_a_line_without_a_statement_gives_nothing_and_resets_the_lists(parse):
    atok = parse(VIEW, modname="app.views")
    atok.tree.new_nodes = atok.tree.replace_other_nodes = ["stale"]
    assert suggestions(atok, 3, {"C2000"}) == []
    assert atok.tree.new_nodes == [] and atok.tree.replace_other_nodes == []
    assert atok.tree.new_nodes is not atok.tree.replace_other_nodes


@pytest.mark.parametrize("line, ids", [(6, set()), (12, {"C2000"}), (7, {"C2011"})])
def test_nothing_to_fix_gives_nothing(parse, models_source, line, ids):
    assert suggestions(parse(models_source), line, ids) == []


def test_a_fix_that_extends_an_import_gives_the_statement_then_the_import(parse, models_source):
    atok = parse(models_source)
    assert suggestions(atok, 7, {"C2008"}) == [
        (7, 7, "    flag = BooleanField(null=True)"),
        (2, 2, "from django.db.models import NullBooleanField, BooleanField"),
    ]


def test_without_indent_the_fixed_texts_are_not_indented(parse, models_source):
    atok = parse(models_source)
    assert suggestions(atok, 7, {"C2008"}, indent=False)[0] == (7, 7, "flag = BooleanField(null=True)")


@pytest.mark.parametrize(
    "quoting, default",
    [
        ('help_text="a"', 'default=""'),
        ("help_text='a'", "default=''"),
    ],
)
def test_fixed_code_takes_the_quote_the_file_uses_most(parse, quoting, default):
    source = f"from django.db import models\n\n\nclass Book(models.Model):\n    title = models.CharField(max_length=10, null=True, {quoting})\n"
    [(start, end, text)] = suggestions(parse(source), 5, {"C2000"})
    assert (start, end) == (5, 5)
    assert text.startswith("    title = models.CharField(") and default in text and "null" not in text


def test_a_multi_line_statement_is_replaced_whole_and_formatted(parse, models_source):
    atok = parse(models_source)
    [(start, end, text)] = suggestions(atok, 8, {"C2000"})
    assert (start, end) == (8, 11)
    assert text.startswith("    pages = models.CharField(") and "null" not in text


@pytest.mark.parametrize("body, line, expected", [
    # Every statement that starts on the flagged line is fixed; the line's comment stays at its end.
    ("    a = models.NullBooleanField(); b = models.NullBooleanField()  # both\n", 5,
     (5, 5, "    a = models.BooleanField(null=True); b = models.BooleanField(null=True)  # both")),
    ("    x = 1; a = models.NullBooleanField()\n", 5, (5, 5, "    x = 1; a = models.BooleanField(null=True)")),
    # A statement ending on the flagged line joins the one that starts there, and the other way round.
    ("    x = (\n        1); a = models.NullBooleanField()\n", 6,
     (5, 6, "    x = (\n        1); a = models.BooleanField(null=True)")),
    ("    a = models.NullBooleanField(\n    ); b = models.NullBooleanField()\n", 5,
     (5, 6, "    a = models.BooleanField(null=True); b = models.NullBooleanField()")),
    ("    a = models.NullBooleanField(\n    ); b = models.NullBooleanField()\n", 6,
     (5, 6, "    a = models.NullBooleanField(\n    ); b = models.BooleanField(null=True)")),
    ("    a = models.NullBooleanField(); b = models.NullBooleanField(); c = models.NullBooleanField()\n", 5,
     (5, 5, "    a = models.BooleanField(null=True); b = models.BooleanField(null=True); "
            "c = models.BooleanField(null=True)")),
    # Statements on lines of their own around the joined ones stay out of the span.
    ("    x = 1\n    a = models.NullBooleanField(); b = 2\n    y = 3\n", 6, (6, 6, "    a = models.BooleanField(null=True); b = 2")),
    ("    a = models.NullBooleanField()\n    b = models.NullBooleanField()  # one\n", 6,
     (6, 6, "    b = models.BooleanField(null=True)  # one")),
    ("    def f(self):\n        pass\n    a = models.NullBooleanField(); b = 1\n", 7,
     (7, 7, "    a = models.BooleanField(null=True); b = 1")),
    ("    if True: a = models.NullBooleanField(); b = 1\n", 5,
     (5, 5, "    if True:\n        a = models.BooleanField(null=True)\n        b = 1")),
    # The span keeps the indentation of its first line, where a text over several lines begins.
    ("    t = '''x\n'''; a = models.NullBooleanField()\n", 6,
     (5, 6, "    t = '''x\n'''; a = models.BooleanField(null=True)")),
], ids=["both fixed", "after another", "after a statement over lines", "before a statement over lines", "after it, flagged second",
        "three", "between lines of their own", "after a line of its own", "after a block", "in a one-line block",
        "after a text over lines"])
def test_statements_sharing_lines_are_replaced_together(parse, body, line, expected):
    atok = parse("from django.db import models\n\n\nclass A(models.Model):\n" + body)
    assert suggestions(atok, line, {"C2008"}) == [expected]


@pytest.mark.parametrize(
    "line, ids, expected",
    [
        (3, {"C4005"}, [(3, 3, 'SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]')]),
        (4, {"C4015"}, [(4, 4, "")]),
        (5, {"C4005"}, []),  # the settings checker has nothing to suggest
        # Settings the module lacks are added after the last line, which stays.
        (5, {"C4013", "C4014"}, [(5, 5, "DEBUG = False\n\nSECURE_SSL_REDIRECT = True\n\nSESSION_COOKIE_SECURE = True")]),
    ],
)
def test_settings_suggestions(parse, settings_source, line, ids, expected):
    atok = parse(settings_source, modname="proj.settings")
    assert suggestions(atok, line, ids, settings_modpath="proj.settings") == expected


def test_added_code_joins_a_span_on_the_last_line(parse):
    atok = parse("SECURE_SSL_REDIRECT = False\n", modname="proj.settings")
    assert suggestions(atok, 1, {"C4013", "C4014"}, settings_modpath="proj.settings") == [
        (1, 1, "SECURE_SSL_REDIRECT = True\n\nSESSION_COOKIE_SECURE = True")
    ]


def test_added_code_is_not_lost_when_the_changed_statement_is_on_line_one(parse):
    # The statement's span starts on line 1, not on the last line: the added setting still gets
    # a span after the last line.
    atok = parse("SECURE_SSL_REDIRECT = False\nDEBUG = False\n", modname="proj.settings")
    assert suggestions(atok, 1, {"C4013", "C4014"}, settings_modpath="proj.settings") == [
        (1, 1, "SECURE_SSL_REDIRECT = True"),
        (2, 2, "DEBUG = False\n\nSESSION_COOKIE_SECURE = True"),
    ]


def test_added_code_after_a_statement_over_several_lines_spans_the_statement(parse):
    # The record of a missing setting stands on the statement's first line: the span holds it, and
    # repeats the statement's lines as they are.
    atok = parse('DEBUG = False\nNOTE = """\nsee  \n"""\n', modname="proj.settings")
    assert suggestions(atok, 2, {"C4013"}, settings_modpath="proj.settings") == [
        (2, 4, 'NOTE = """\nsee  \n"""\n\nSECURE_SSL_REDIRECT = True')
    ]


BROKEN_STYLE = {"line_length": 88, "no_such_option": True}


def test_a_statement_that_cannot_be_formatted_gives_nothing_and_is_logged(parse, models_source, caplog):
    atok = parse(models_source)
    with caplog.at_level(logging.ERROR, logger="quillmend.staticanalysis.suggest"):
        assert suggestions(atok, 7, {"C2008"}, code_style=BROKEN_STYLE) == []
    [record] = caplog.records
    assert record.name == "quillmend.staticanalysis.suggest"
    assert isinstance(record.msg, TypeError) and record.exc_info is None


def test_added_code_that_cannot_be_formatted_is_left_out_and_logged(parse, settings_source, caplog):
    atok = parse(settings_source, modname="proj.settings")
    with caplog.at_level(logging.ERROR, logger="quillmend.staticanalysis.suggest"):
        assert suggestions(atok, 5, {"C4013"}, code_style=BROKEN_STYLE, settings_modpath="proj.settings") == []
    [record] = caplog.records
    assert record.getMessage() == "Failed to apply Black format to generated code."
    assert record.exc_info[0] is TypeError


MIGRATION = """\
from django.db import migrations


def forwards(apps, schema_editor):
    pass


class Migration(migrations.Migration):
    operations = [
        migrations.RunPython(forwards),
    ]
"""


@pytest.mark.parametrize(
    "source, modname, line, ids, expected",
    [
        # The URL fix also edits the django.urls import, which becomes a span of its own.
        (
            'from django.urls import reverse_lazy\n\n\ndef view(request):\n    return reverse_lazy("home")\n',
            "app.views",
            5,
            {"C6002"},
            [(5, 5, '    return reverse("home")'), (1, 1, "from django.urls import reverse")],
        ),
        (
            MIGRATION,
            "app.migrations.0002_data",
            10,
            {"C8001"},
            # The list ends with a comma in the source: it keeps one operation a line.
            [(9, 11, "    operations = [\n        migrations.RunPython(forwards, migrations.RunPython.noop),\n    ]")],
        ),
        (MIGRATION, "app.migrations.0002_data", 10, {"C6002", "C9000"}, []),
    ],
)
def test_url_and_migration_fixes(parse, source, modname, line, ids, expected):
    assert suggestions(parse(source, modname=modname), line, ids) == expected
