"""Review comments in, code-review comments with suggestion blocks out."""
import logging
import os
import pathlib

import pytest

from quillmend.staticanalysis import suggest

SKIP = "C0000"


def comment(line, message_id, body=None, path="app/models.py"):
    return {"path": path, "line": line, "message-id": message_id, "body": body or f"{message_id} here"}


def block(text):
    return f"```suggestion\n{text}\n```"


@pytest.mark.parametrize(
    "suggestion, expected",
    [
        ("x = 1", "```suggestion\nx = 1\n```"),
        ("a(\n    1,\n)", "```suggestion\na(\n    1,\n)\n```"),
        # A removal holds no line: a block holding an empty line would put a blank line in its place.
        ("", "```suggestion\n```"),
        (12, "```suggestion\n12\n```"),
    ],
)
def test_markup_suggestion(suggestion, expected):
    assert suggest.markup_suggestion(suggestion) == expected


@pytest.mark.parametrize(
    "start_line, end_line, expected",
    [
        (4, 4, {"body": "b", "path": "p.py", "side": "RIGHT", "line": 4}),
        (4, 6, {"body": "b", "path": "p.py", "side": "RIGHT", "start_line": 4, "line": 6}),
    ],
)
def test_build_comment(start_line, end_line, expected):
    built = suggest.build_comment(path="p.py", start_line=start_line, end_line=end_line, body="b")
    assert built == expected and list(built) == list(expected)


def test_comments_are_grouped_by_path_and_integer_line_in_first_appearance_order():
    comments = [comment(12, "C2000"), comment("12", "C2011"), comment(12, "C2000", path="app/other.py"), comment(3, "C2000")]
    grouped = suggest.group_comments_by_line(comments)
    assert list(grouped) == [("app/models.py", 12), ("app/other.py", 12), ("app/models.py", 3)]
    assert grouped[("app/models.py", 12)] == comments[:2]
    assert grouped[("app/models.py", 12)][0] is not comments[0]
    assert grouped[("nowhere", 1)] == []


def test_an_empty_comment_list_gives_nothing(project):
    project({})
    assert suggest.suggest_fixes([], ".") == []


def test_ids_without_fixes_give_the_bodies_only(project, models_source):
    project({"app/models.py": models_source})
    result = suggest.suggest_fixes([comment(6, "C2011", "first"), comment(6, "C2001", "second")], ".")
    assert result == [{"body": "first\n\nsecond", "path": "app/models.py", "side": "RIGHT", "line": 6}]


@pytest.mark.parametrize("path", ["app/notes.txt", "app/models.PY"])
def test_a_fixable_id_on_a_file_that_is_no_module_or_template_gives_the_bodies_only(project, path):
    project({})
    assert suggest.suggest_fixes([comment(1, "C2000", "b", path=path)], ".") == [
        {"body": "b", "path": path, "side": "RIGHT", "line": 1}
    ]


def test_a_fixable_comment_leads_with_its_suggestion_and_keeps_every_body(project, models_source):
    project({"app/models.py": models_source})
    result = suggest.suggest_fixes([comment(7, "C2008", "nullboolean"), comment("7", "C2011", "other")], ".")
    assert result == [
        # The import the fix extends is a separate comment, placed before the line's own.
        {
            "body": block("from django.db.models import NullBooleanField, BooleanField"),
            "path": "app/models.py",
            "side": "RIGHT",
            "line": 2,
        },
        {
            "body": block("    flag = BooleanField(null=True)") + "\n\nnullboolean\n\nother",
            "path": "app/models.py",
            "side": "RIGHT",
            "line": 7,
        },
    ]


def test_a_multi_line_statement_flagged_on_its_first_line_gives_its_range(project, models_source):
    project({"app/models.py": models_source})
    [result] = suggest.suggest_fixes([comment(8, "C2000", "nullable")], ".")
    assert (result["start_line"], result["line"]) == (8, 11)
    suggestion, body = result["body"].split("\n```\n\n")
    assert suggestion.startswith("```suggestion\n    pages = models.CharField(") and "null" not in suggestion
    assert body == "nullable"


def test_a_multi_line_statement_flagged_on_a_middle_line_gives_a_separate_comment(project, models_source):
    project({"app/models.py": models_source})
    separate, own = suggest.suggest_fixes([comment(9, "C2000", "nullable")], ".")
    assert (separate["start_line"], separate["line"]) == (8, 11)
    assert separate["body"].startswith("```suggestion\n    pages = models.CharField(")
    assert own == {"body": "nullable", "path": "app/models.py", "side": "RIGHT", "line": 9}


def test_the_skip_id_gives_a_disable_comment_with_the_symbols(project, models_source):
    project({"app/models.py": models_source})
    [result] = suggest.suggest_fixes([comment(6, "C2000", "nullable"), comment(6, SKIP, "skip")], ".")
    assert result == {
        "body": block(
            "    title = models.CharField(max_length=10, null=True)  # the title  "
            "# quillmend: disable=nullable-string-field"
        )
        + "\n\nnullable\n\nskip",
        "path": "app/models.py",
        "side": "RIGHT",
        "line": 6,
    }


FIELDS = """\
from django.db import models
from django.db.models import NullBooleanField


class Shelf(models.Model):
    FIELDS = (
        models.CharField(max_length=10, null=True),
        NullBooleanField(),
    )
    spare = NullBooleanField()
"""


def test_lines_of_one_file_share_one_parse_and_their_fixes_accumulate(project):
    project({"app/fields.py": FIELDS})
    comments = [
        comment(7, "C2000", "nullable", path="app/fields.py"),
        comment(8, "C2008", "nullboolean", path="app/fields.py"),
        comment(10, "C2008", "spare", path="app/fields.py"),
    ]
    result = suggest.suggest_fixes(comments, ".")
    bodies = [(c.get("start_line"), c["line"], c["body"]) for c in result]
    # Line 7: the tuple with the first fix; line 8: the same tuple with both fixes, then the import
    # it extends, suggested once although line 10 extends it too.
    assert [(start, line) for start, line, _ in bodies] == [(6, 9), (None, 7), (6, 9), (None, 2), (None, 8), (None, 10)]
    first, second = bodies[0][2], bodies[2][2]
    assert "default=" in first and "NullBooleanField()" in first
    assert "default=" in second and "BooleanField(null=True)" in second and "NullBooleanField()" not in second
    assert bodies[3][2] == block("from django.db.models import NullBooleanField, BooleanField")
    assert bodies[5][2] == block("    spare = BooleanField(null=True)") + "\n\nspare"


def plain(comment_):
    """A review comment answered with its body only."""
    return {"body": comment_["body"], "path": comment_["path"], "side": "RIGHT", "line": comment_["line"]}


def in_order(statements, order):
    """The comments on every flagged line of the statements, statement by statement, all reversed, or
    taking one line of each statement in turn."""
    per_statement = [[comment(line, message_id, f"{message_id} on {line}", path=path) for line in lines]
                     for path, message_id, lines in statements]
    if order == "by statement":
        return [c for comments in per_statement for c in comments]
    if order == "reversed":
        return [c for comments in per_statement for c in comments][::-1]
    longest = max(len(comments) for comments in per_statement)
    return [comments[k] for k in range(longest) for comments in per_statement if k < len(comments)]


def plain_or_alone(comment_, answered_before):
    """The answer to a comment on a statement: its body only once an earlier comment on the statement was
    answered, else what the comment gets alone."""
    return [plain(comment_)] if answered_before else suggest.suggest_fixes([comment_], ".")


@pytest.mark.parametrize("order", ["by statement", "reversed", "interleaved"])
def test_many_flagged_lines_of_one_statement_give_its_fix_once(project, long_statements, order):
    """Every line of a statement flagged: the first comment on it gets the statement's fix (and the
    import its fix repairs), as it would alone, and the others their bodies only."""
    files, statements = long_statements
    project(files)
    comments = in_order(statements, order)
    expected, seen = [], set()
    for c in comments:
        statement = next(k for k, (path, _, lines) in enumerate(statements) if c["path"] == path and c["line"] in lines)
        expected += plain_or_alone(c, statement in seen)
        seen.add(statement)
    assert suggest.suggest_fixes(comments, ".") == expected
    assert sum("```suggestion" in c["body"] for c in expected) == 4  # three statements and the import


def test_a_fix_asked_again_after_another_changed_the_statement_is_made_on_what_that_left(project, book_app):
    """The truth fix finds nothing in `len(...) > 0`, then the length fix of the next line makes it
    `.count() > 0`: the truth fix asked on a later line of the statement makes it `.exists()`."""
    flags = "from app.models import Book\n\n\ndef flags():\n    return [\n" + \
        "        len(Book.objects.all()) > 0,\n" * 3 + "    ]\n"
    project({**book_app("app"), "app/flags.py": flags})
    comments = [comment(line, message_id, path="app/flags.py")
                for line, message_id in [(5, "C9002"), (6, "C9000"), (7, "C9002"), (8, "C9002")]]
    statement = "    return [\n" + "        Book.objects.all().{}(){},\n" * 3 + "    ]"
    counts, exists = statement.format(*["count", " > 0"] * 3), statement.format(*["exists", ""] * 3)
    assert [(c.get("start_line"), c["line"], c["body"]) for c in suggest.suggest_fixes(comments, ".")] == [
        (None, 5, "C9002 here"),
        (5, 9, block(counts)), (None, 6, "C9000 here"),
        (5, 9, block(exists)), (None, 7, "C9002 here"),
        (None, 8, "C9002 here"),
    ]


@pytest.mark.parametrize(
    "line, message_id, suggestion",
    [
        (3, "C4005", block('SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]')),
        # The removed line: an empty block, which a code host applies by deleting the line.
        (4, "C4015", "```suggestion\n```"),
    ],
)
def test_settings_statement_removals(project, settings_source, line, message_id, suggestion):
    project({"proj/__init__.py": "", "proj/settings.py": settings_source})
    [result] = suggest.suggest_fixes([comment(line, message_id, "settings", path="proj/settings.py")], ".")
    assert result == {"body": suggestion + "\n\nsettings", "path": "proj/settings.py", "side": "RIGHT", "line": line}


def test_an_id_outside_the_fixable_rules_is_never_fixed(project, models_source):
    # C2001 is a model field id, but no fix exists for it.
    project({"app/models.py": models_source})
    [result] = suggest.suggest_fixes([comment(6, "C2001", "tall")], ".")
    assert result["body"] == "tall"


@pytest.mark.parametrize("bad, reason", [
    ("app/models.py:6", "it is no mapping but str"),
    (None, "it is no mapping but NoneType"),
    ({"line": 6, "message-id": "C2000", "body": "x"}, "it has no 'path'"),
    ({"path": "app/models.py", "message-id": "C2000", "body": "x"}, "it has no 'line'"),
    ({"path": "app/models.py", "line": 6, "body": "x"}, "it has no 'message-id'"),
    ({"path": "app/models.py", "line": 6, "message-id": "C2000"}, "it has no 'body'"),
    ({"path": 5, "line": 6, "message-id": "C2000", "body": "x"}, "its 'path' is no str but int 5"),
    ({"path": pathlib.PurePath("app/models.py"), "line": 6, "message-id": "C2000", "body": "x"},
     "its 'path' is no str but PurePosixPath"),
    ({"path": "app/models.py", "line": "six", "message-id": "C2000", "body": "x"},
     "its 'line' is no line number but str 'six'"),
    ({"path": "app/models.py", "line": 6.5, "message-id": "C2000", "body": "x"}, "its 'line' is no line number but float"),
    ({"path": "app/models.py", "line": True, "message-id": "C2000", "body": "x"}, "its 'line' is no line number but bool"),
    ({"path": "app/models.py", "line": 6, "message-id": ["C2000"], "body": "x"}, "its 'message-id' is no str but list"),
    ({"path": "app/models.py", "line": 6, "message-id": "C2011", "body": 5}, "its 'body' is no str but int 5"),
])
def test_a_malformed_comment_is_passed_over_with_a_warning(project, models_source, caplog, bad, reason):
    project({"app/models.py": models_source})
    with caplog.at_level(logging.WARNING, logger="quillmend.staticanalysis.suggest"):
        [answer] = suggest.suggest_fixes([bad, comment(6, "C2000", "nullable")], ".")
    # The others are answered as if it were not there.
    assert answer == {"body": block('    title = models.CharField(max_length=10, default="", blank=True)  # the title')
                      + "\n\nnullable", "path": "app/models.py", "side": "RIGHT", "line": 6}
    [warning] = [r.getMessage() for r in caplog.records]
    assert warning.startswith("Passing over comments[0] (") and f"): {reason}" in warning


@pytest.mark.parametrize("comments, root, error, text", [
    (None, ".", TypeError, "comments must be a collection of review comments.*NoneType"),
    (comment(6, "C2000"), ".", TypeError, "comments must be a collection of review comments.*dict"),
    ("app/models.py", ".", TypeError, "comments must be a collection of review comments.*str"),
    ([comment(6, "C2000")], None, TypeError, "project_root must be a path"),
    ([comment(6, "C2000")], "missing", FileNotFoundError, "project_root: no such directory"),
    ([comment(6, "C2000")], "app/models.py", ValueError, "project_root must name a directory"),
], ids=["none", "one-comment", "text", "root-none", "root-missing", "root-file"])
def test_wrong_arguments_are_refused_before_any_file_is_read(project, models_source, opened_files, comments, root,
                                                           error, text):
    tree = project({"app/models.py": models_source})
    opened_files.clear()
    with pytest.raises(error, match=text):
        suggest.suggest_fixes(comments, root)
    assert not [path for path in opened_files if path.startswith(os.path.realpath(tree))]


TEMPLATE = """\
<html>
<head>
<title>Shop</title>
</head>
    <img src="/static/a.png">
<p>one</p>
<p>two</p>
<p>three</p>
<script src="/static/b.js"></script>
<p>four</p>
<p>five</p>
<p>six</p>
<p>seven</p>
<link href="/static/c.css" rel="stylesheet">
</html>
"""


def test_template_lines_share_one_load_line_suggestion(project):
    project({"templates/shop.html": TEMPLATE})
    path = "templates/shop.html"
    comments = [comment(line, "C7001", f"static {line}", path=path) for line in (5, 9, 14)]
    assert suggest.suggest_fixes(comments, ".") == [
        {"body": block("{% load static %}\n<html>"), "path": path, "side": "RIGHT", "line": 1},
        {"body": block("    <img src='{% static \"a.png\" %}'>") + "\n\nstatic 5", "path": path, "side": "RIGHT", "line": 5},
        {
            "body": block("<script src='{% static \"b.js\" %}'></script>") + "\n\nstatic 9",
            "path": path,
            "side": "RIGHT",
            "line": 9,
        },
        {
            "body": block("<link href='{% static \"c.css\" %}' rel=\"stylesheet\">") + "\n\nstatic 14",
            "path": path,
            "side": "RIGHT",
            "line": 14,
        },
    ]


def with_suggestions_applied(text, comments):
    """The text with the suggestion block of every comment put in place of the lines it covers, as a
    host applies them all."""
    lines = text.splitlines()
    spans = []
    for comment in comments:
        if comment["body"].startswith("```suggestion\n"):
            block = comment["body"][len("```suggestion\n"):].split("\n```")[0]
            spans.append((comment.get("start_line", comment["line"]), comment["line"], block))
    for start, end, block in sorted(spans, reverse=True):
        lines[start - 1:end] = block.split("\n")
    return "\n".join(lines) + "\n"


def test_every_suggestion_of_a_template_that_loads_the_tag_below_a_fixed_line_applied_compiles(
        project, compile_template):
    text = """\
{% extends "base.html" %}
{% block head %}<link href="/static/c.css" rel="stylesheet">{% endblock %}
{% load static %}
{% block body %}
<img src="/static/a.png">
{% endblock %}
"""
    project({"templates/page.html": text})
    comments = [comment(line, "C7001", path="templates/page.html") for line in (2, 5)]
    fixed = with_suggestions_applied(text, suggest.suggest_fixes(comments, "."))
    # The load on line 3 serves line 5 but not line 2: another one goes right after the extends tag.
    assert fixed == """\
{% extends "base.html" %}
{% load static %}
{% block head %}<link href='{% static "c.css" %}' rel="stylesheet">{% endblock %}
{% load static %}
{% block body %}
<img src='{% static "a.png" %}'>
{% endblock %}
"""
    compile_template(fixed)


@pytest.mark.parametrize("order", [(1, 3), (3, 1)])
def test_a_flagged_first_line_gets_one_block_that_also_loads_the_tag(project, compile_template, order):
    text = '<img src="/static/a.png">\n<p>text</p>\n<img src="/static/b.png">\n'
    project({"templates/page.html": text})
    answer = suggest.suggest_fixes([comment(line, "C7001", path="templates/page.html") for line in order], ".")
    blocks = sorted(c["line"] for c in answer if c["body"].startswith("```suggestion"))
    assert blocks == [1, 3]
    fixed = with_suggestions_applied(text, answer)
    assert fixed == "{% load static %}\n<img src='{% static \"a.png\" %}'>\n<p>text</p>\n<img src='{% static \"b.png\" %}'>\n"
    compile_template(fixed)


def test_a_template_line_without_a_fix_gives_the_bodies_only(project):
    project({"templates/shop.html": TEMPLATE})
    assert suggest.suggest_fixes([comment(6, "C7001", "static", path="templates/shop.html")], ".") == [
        {"body": "static", "path": "templates/shop.html", "side": "RIGHT", "line": 6}
    ]


def test_the_project_code_style_and_settings_module_are_used(project, manage_py, settings_source, models_source):
    project(
        {
            "manage.py": manage_py("proj.settings"),
            "pyproject.toml": "[tool.black]\nline-length = 20\n",
            "proj/__init__.py": "",
            "proj/settings.py": settings_source,
            "app/models.py": models_source,
        }
    )
    comments = [comment(5, "C4013", "ssl", path="proj/settings.py"), comment(7, "C2008", "nullboolean")]
    settings_comment, import_comment, field_comment = suggest.suggest_fixes(comments, ".")
    # The settings checker acts only on the settings module that manage.py names.
    assert settings_comment["line"] == 5
    assert settings_comment["body"].startswith("```suggestion\nDEBUG = False\n\nSECURE_SSL_REDIRECT = ")
    # 20 columns: the fixed field no longer fits on one line.
    assert field_comment["body"].startswith(block("    flag = BooleanField(\n        null=True\n    )"))
    assert import_comment["line"] == 2
