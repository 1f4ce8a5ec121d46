"""Fixes that are safe to commit, through every entry point: on the shapes real Django modules have
(decorators, comments everywhere, tabs, continuation lines, nested blocks, `elif`, identical statements
elsewhere, settings ending in a star import), the fixed text parses, only the flagged stretch differs,
every comment of the input is still there, and a second run changes nothing."""
import ast
import collections
import difflib
import io
import pathlib
import tokenize

import pytest

from quillmend.staticanalysis import constants, diff, helpers, meta, suggest, transformer

MANAGE = (pathlib.Path(__file__).parents[1] / "fixtures" / "project" / "manage.py").read_text()

MODELS = '''\
from django.db import models


def admin_only(function):
    return function


class Book(models.Model):
    """A book."""

    # Flags
    done = models.NullBooleanField()  # legacy
    draft = models.NullBooleanField(
        # why it may be unknown
        verbose_name="draft",  # shown in the admin
    )
    title = models.CharField(max_length=10)

    @property
    def label(self):
        # the label

        return self.title  # shown

    @admin_only
    def other(self):
        done = models.NullBooleanField()  # legacy
        return done
'''

VIEWS = """\
from catalog.models import Book


def count_books():
    qs = Book.objects.all()
    n = len(qs)
    return n


def count_items(qs):
    n = len(qs)  # a list here
    return n


def check(request):
\tqs = Book.objects.filter(done=True)
\tif request.user:
\t\t# nested
\t\tif qs.count() > 0:  # any?
\t\t\treturn 1  # some
\t\telif qs.count() == 0:  # none
\t\t\t# nothing there
\t\t\treturn 2
\ttotal = 1 + \\
\t\tlen(qs)  # how many
\treturn total
"""

URLS = """\
from django.urls import path, reverse_lazy


def reverse(value):  # our own
    return value[::-1]


def view(request):
    return reverse_lazy("home")  # where to go
"""

MIGRATION = """\
from django.db import migrations


def forwards(apps, schema_editor):
    pass


class Migration(migrations.Migration):
    dependencies = []

    operations = [
        # backfill
        migrations.RunPython(forwards),  # no way back yet
    ]
"""

SETTINGS = """\
import os

DEBUG = False  # never in production
MIDDLEWARE = [
    # security first
    "django.middleware.security.SecurityMiddleware",  # headers
    "django.contrib.sessions.middleware.SessionMiddleware",
]

try:
    from .local_settings import *  # noqa
except ImportError:
    pass
"""

FILES = {
    "catalog/models.py": MODELS,
    "catalog/views.py": VIEWS,
    "catalog/urls.py": URLS,
    "catalog/migrations/0002_backfill.py": MIGRATION,
    "shop/settings.py": SETTINGS,
}

Case = collections.namedtuple("Case", "path line ids allowed must_read")

CASES = {
    # A field under a comment line, with a comment at its end.
    "field": Case("catalog/models.py", 12, ["C2008"], {12}, ["done = models.BooleanField(null=True)  # legacy"]),
    # A field over several lines with comments inside.
    "multi-line field": Case("catalog/models.py", 13, ["C2008"], set(range(13, 17)),
                             ["models.BooleanField(", "# why it may be unknown", "# shown in the admin"]),
    # The same statement inside a decorated method: only the flagged one changes.
    "decorated": Case("catalog/models.py", 27, ["C2008"], {27}, ["@admin_only\n    def other(self):"]),
    # `n = len(qs)` twice in the file: only the whitelisted one becomes a count().
    "identical elsewhere": Case("catalog/views.py", 6, ["C9000"], {6},
                                ["    n = qs.count()\n", "    n = len(qs)  # a list here\n"]),
    # A nested `if` in a tab-indented block: its header only.
    "nested if": Case("catalog/views.py", 19, ["C9002"], {19}, ["\t\tif qs.exists():  # any?\n\t\t\treturn 1"]),
    # An `elif` stays an `elif`.
    "elif": Case("catalog/views.py", 21, ["C9002"], {21}, ["\t\telif not qs.exists():  # none\n"]),
    # A backslash continuation.
    "continuation": Case("catalog/views.py", 24, ["C9000"], {24, 25}, ["qs.count()", "# how many"]),
    # `reverse` is the module's own function: Django's comes in under a free name.
    "own reverse": Case("catalog/urls.py", 9, ["C6002"], {1, 9},
                        ["reverse as django_reverse", 'return django_reverse("home")  # where to go']),
    # An operations list with comments.
    "migration": Case("catalog/migrations/0002_backfill.py", 13, ["C8001"], set(range(11, 15)),
                      ["# backfill", "# no way back yet", "migrations.RunPython.noop"]),
    # Middleware added to a commented list; a setting added above the trailing star import.
    "settings": Case("shop/settings.py", 1, ["C4010"], {8, 9}, ["SECURE_HSTS_SECONDS = 3600\n\ntry:"]),
    "middleware": Case("shop/settings.py", 4, ["C4008"], set(range(4, 9)),
                       ["# security first", "# headers", "XFrameOptionsMiddleware"]),
    # The disable comment keeps the line's own comment.
    "disable": Case("catalog/models.py", 12, [constants.SKIP_LINE_ID, "C2008"], {12},
                    ["done = models.NullBooleanField()  # legacy  # quillmend: disable=deprecated-nullboolean-field"]),
}


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    write_tree(tmp_path, {"manage.py": MANAGE, "shop/__init__.py": "", "catalog/__init__.py": "",
                          "catalog/migrations/__init__.py": "", **FILES})
    monkeypatch.chdir(tmp_path)
    monkeypatch.syspath_prepend(str(tmp_path))
    return tmp_path


def comments(text):
    """The comments of the text; a disable comment added after a line's own comment counts apart."""
    found = collections.Counter()
    for token in tokenize.generate_tokens(io.StringIO(text).readline):
        if token.type == tokenize.COMMENT:
            for part in token.string.split("  # quillmend:"):
                found["#" + part.lstrip("#").strip()] += 1
    return found


def assert_safe(before, after, case):
    ast.parse(after)
    assert not comments(before) - comments(after), "a comment was lost"
    for expected in case.must_read:
        assert expected in after
    old, new = before.splitlines(keepends=True), after.splitlines(keepends=True)
    for tag, i1, i2, _, _ in difflib.SequenceMatcher(a=old, b=new, autojunk=False).get_opcodes():
        if tag in ("replace", "delete"):
            assert set(range(i1 + 1, i2 + 1)) <= case.allowed, f"lines {i1 + 1}-{i2} changed"
        elif tag == "insert":
            assert {i1, i1 + 1} & case.allowed, f"lines inserted after line {i1}"


def apply_suggestions(text, results):
    """The text with every suggestion block of the review comments committed."""
    lines = text.splitlines(keepends=True)
    blocks = []
    for result in results:
        body = result["body"]
        if not body.startswith("```suggestion\n"):
            continue
        replacement = body[len("```suggestion\n"):body.index("\n```")]
        blocks.append((result.get("start_line", result["line"]), result["line"], replacement))
    for start, end, replacement in sorted(blocks, reverse=True):
        lines[start - 1:end] = [replacement + "\n"]
    return "".join(lines)


def fix_in_place(root, case):
    before = (root / case.path).read_text()
    written = transformer.trasform_files_in_place(str(root), {case.path: {case.line: case.ids}})
    after = (root / case.path).read_text()
    # A file is listed when the fix changed it; a file left as it was is not rewritten.
    assert written == ([case.path] if after != before else [])
    return after


def fix_by_review(root, case):
    review = [{"path": case.path, "line": case.line, "message-id": i, "body": i} for i in case.ids]
    path = root / case.path
    fixed = apply_suggestions(path.read_text(), suggest.suggest_fixes(review, "."))
    path.write_text(fixed)
    return fixed


@pytest.mark.parametrize("entry", [fix_in_place, fix_by_review], ids=["in place", "review"])
@pytest.mark.parametrize("name", CASES)
def test_the_fix_is_safe_and_final(project, entry, name):
    case = CASES[name]
    before = (project / case.path).read_text()
    after = entry(project, case)
    assert_safe(before, after, case)
    assert entry(project, case) == after  # a second run changes nothing
    # Nothing else in the project was touched.
    for other, text in FILES.items():
        if other != case.path:
            assert (project / other).read_text() == text


@pytest.mark.parametrize("name", [n for n in CASES if n != "disable"])
def test_the_review_diff_shows_what_the_file_fix_writes(project, name):
    case = CASES[name]
    path = project / case.path
    atok = helpers.build_atok(source=path.read_text(), modname=helpers.module_path_from_file(case.path),
                              absolute_path=str(path))
    _, after = diff.get_diff_for_python(atok=atok, line=case.line, message_ids=set(case.ids),
                                        code_style=meta.get_code_style("."),
                                        settings_modpath=meta.get_settings_modpath("."))
    fixed = fix_in_place(project, case)
    fixed_lines = [line.rstrip() for line in fixed.splitlines()]
    # Each run of consecutive rows of the listing reads as a stretch of the fixed file.
    runs, previous = [], None
    for number, text in after:
        if previous is None or number != previous + 1:
            runs.append([])
        runs[-1].append(text.rstrip())
        previous = number
    joined = "\n".join(fixed_lines)
    for run in runs:
        assert "\n".join(run) in joined


@pytest.mark.parametrize("path", sorted(FILES))
def test_the_in_memory_fix_keeps_every_comment_and_is_final(project, path):
    code = FILES[path]
    settings_modpath = meta.get_settings_modpath(".")
    formatted = transformer.transform_code(code, path, settings_modpath).formatted
    ast.parse(formatted)
    assert not comments(code) - comments(formatted)
    assert transformer.transform_code(formatted, path, settings_modpath).formatted == formatted
    if path == "shop/settings.py":  # the settings added stay above the trailing star import
        assert formatted.index("SECURE_HSTS_SECONDS") < formatted.index("from .local_settings import *")


def test_the_in_memory_fix_of_an_absolute_path_keeps_relative_imports_working(project):
    # The module is named from its path below the project root, so `.local_settings` and the settings
    # module name resolve as in a lint of the file.
    result = transformer.transform_code(SETTINGS, str(project / "shop" / "settings.py"), "shop.settings")
    assert "SECURE_HSTS_SECONDS = 3600" in result.formatted
    assert "C4010" in result.reasons


def test_whole_file_fixes_work_from_another_working_directory(project, tmp_path_factory, monkeypatch):
    monkeypatch.chdir(tmp_path_factory.mktemp("elsewhere"))
    case = CASES["field"]
    [fixed] = transformer.transform_files(str(project), {case.path: {case.line: case.ids}})
    assert_safe(MODELS, fixed.text, case)


def test_line_one_and_below_get_no_suggestion(project):
    atok = helpers.build_atok(source="# a comment\nx = 1\n", modname="catalog.x")
    for line in (0, -1):
        assert suggest.get_suggestions_for_python(atok=atok, line=line, message_ids={constants.SKIP_LINE_ID},
                                                  code_style={}, settings_modpath=None) == []


@pytest.mark.parametrize("source, line, expected", [
    # Asked twice, the disable comment is extended, not repeated.
    ("x = 1  # quillmend: disable=queryset-length\n", 1,
     "x = 1  # quillmend: disable=queryset-length, deprecated-nullboolean-field"),
    ("x = 1  # quillmend: disable=deprecated-nullboolean-field\n", 1,
     "x = 1  # quillmend: disable=deprecated-nullboolean-field"),
    # A line continued by a backslash takes the comment where its logical line ends.
    ("x = 1 + \\\n    2\n", 1, "x = 1 + \\\n    2  # quillmend: disable=deprecated-nullboolean-field"),
    # So does a line inside a text over several lines.
    ('x = f("""\n""", 2)\n', 1, 'x = f("""\n""", 2)  # quillmend: disable=deprecated-nullboolean-field'),
])
def test_disable_comments_are_sound_and_final(source, line, expected):
    atok = helpers.build_atok(source=source, modname="catalog.x")
    [(_, _, text)] = suggest.get_suggestions_for_python(
        atok=atok, line=line, message_ids={constants.SKIP_LINE_ID, "C2008"}, code_style={}, settings_modpath=None)
    assert text == expected
    ast.parse(text)


def test_text_with_carriage_returns_is_fixed_without_damage():
    code = "from django.db import models\r\n\r\n\r\nclass A(models.Model):\r\n    # flags\r\n" \
           "    done = models.NullBooleanField()  # legacy\r\n"
    formatted = transformer.transform_code(code, "catalog/crlf.py", None).formatted
    assert "done = models.BooleanField(null=True)  # legacy" in formatted and "# flags" in formatted
    atok = helpers.build_atok(source=code, modname="catalog.crlf")
    [(start, end, text)] = suggest.get_suggestions_for_python(
        atok=atok, line=6, message_ids={"C2008"}, code_style={}, settings_modpath=None)
    assert (start, end, text) == (6, 6, "    done = models.BooleanField(null=True)  # legacy")
    [(_, _, text)] = suggest.get_suggestions_for_python(
        atok=atok, line=6, message_ids={constants.SKIP_LINE_ID}, code_style={}, settings_modpath=None)
    assert text == "    done = models.NullBooleanField()  # legacy  # quillmend: disable=\r"


def test_other_statements_on_the_line_and_texts_over_several_lines_stay(project):
    source = ('from django.db import models\n\n\nclass A(models.Model):\n'
              '    done = models.NullBooleanField(); x = 1  # trailing\n'
              '    flag = models.NullBooleanField(help_text="""a\n  b""")\n')
    (project / "catalog/shapes.py").write_text(source)
    case = Case("catalog/shapes.py", 5, ["C2008"], {5, 6, 7}, ["done = models.BooleanField(null=True); x = 1  # trailing\n",
                                                             'help_text="""a\n  b"""'])
    [fixed] = transformer.transform_files(str(project), {case.path: {5: ["C2008"], 6: ["C2008"]}})
    assert_safe(source, fixed.text, case)
