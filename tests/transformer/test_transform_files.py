"""The whole-file fixer: fixes of whitelisted lines applied to the text of project files, handed back
one file at a time or written over the files."""
import ast
import os
import pathlib

import astroid
import pytest

from quillmend.staticanalysis import constants, transformer

FIXTURE_MANAGE = pathlib.Path(__file__).parents[1] / "fixtures" / "project" / "manage.py"

MODELS = """\
from django.db import models


class Book(models.Model):
    done = models.NullBooleanField()  # legacy
    title = models.CharField(max_length=10)
    summary = models.CharField(max_length=1000, null=True, blank=True, help_text="A short summary shown on lists")
    flag = models.NullBooleanField(
        verbose_name="flag",
    )


def count_books():
    return len(Book.objects.all())
"""

URLS = '''\
"""Views of the shop.

Kept short.
"""
from django.urls.base import reverse_lazy


def view(request):
    return reverse_lazy("catalog:list")
'''

URLS_IMPORTED = """\
from django.urls import path, reverse_lazy


def view(request):
    return reverse_lazy("catalog:list")
"""

SETTINGS = """\
DEBUG = False
MIDDLEWARE = [
    "django.middleware.security.SecurityMiddleware",
]
"""


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    write_tree(tmp_path, {
        "manage.py": FIXTURE_MANAGE.read_text(),
        "shop/__init__.py": "",
        "shop/settings.py": SETTINGS,
        "catalog/__init__.py": "",
        "catalog/models.py": MODELS,
        "catalog/urls.py": URLS,
        "catalog/views.py": URLS_IMPORTED,
        "catalog/plain.py": "VALUE = 1\r\nOTHER = 2\r\n",
        "catalog/broken.py": "def broken(:\n",
    })
    monkeypatch.chdir(tmp_path)
    monkeypatch.syspath_prepend(str(tmp_path))
    return tmp_path


def fixed_text(root, path, lines):
    [fixed] = list(transformer.transform_files(root, {path: lines}))
    assert fixed.path == path
    return fixed.text


@pytest.mark.parametrize("lines, expected, unchanged", [
    # Indented statement: the text to find and every replacement line carry the indentation; the
    # trailing comment is kept once.
    ({5: ["C2008"]}, ["    done = models.BooleanField(null=True)  # legacy\n"], ["flag = models.NullBooleanField("]),
    # Line keys as text, ids repeated: the same line, the same fix.
    ({"5": ["C2008", "C2008"]}, ["    done = models.BooleanField(null=True)  # legacy\n"], []),
    # A fix whose formatted text spans several lines stays inside the class body.
    ({7: ["C2006"]}, ["    summary = models.TextField(\n        null=True,"], ["done = models.NullBooleanField()"]),
    # Two whitelisted lines inside one statement: the second finds nothing left to change. The
    # arguments end with a comma in the source, so the call keeps one argument a line.
    ({8: ["C2008"], 9: ["C2008"]},
     ["    flag = models.BooleanField(\n        verbose_name=\"flag\",\n        null=True,\n    )\n"], []),
    ({14: ["C9000"]}, ["    return Book.objects.all().count()\n"], ["done = models.NullBooleanField()"]),
    # The disable comment replaces no code and is not indented a second time.
    ({5: [constants.SKIP_LINE_ID, "C2008"]},
     ["\n    done = models.NullBooleanField()  # legacy  # quillmend: disable="], []),
    # No line: the file comes back as read.
    ({}, [], ["done = models.NullBooleanField()  # legacy\n"]),
], ids=["indented", "text-key", "multi-line", "same-statement", "top-level-call", "skip", "no-lines"])
def test_model_lines_are_fixed_in_the_file_text(project, lines, expected, unchanged):
    text = fixed_text(project, "catalog/models.py", lines)
    for piece in expected:
        assert piece in text
    for piece in unchanged:
        assert piece in text
    ast.parse(text)
    assert text.endswith("\n")
    assert text.count("# legacy") == 1


def test_generated_code_lands_at_the_ends_of_the_file(project):
    urls = fixed_text(project, "catalog/urls.py", {9: ["C6002"]})
    # The module's docstring stays first; its import of reverse_lazy becomes one of reverse.
    assert urls.startswith('"""Views of the shop.\n\nKept short.\n"""\nfrom django.urls.base import reverse\n')
    assert 'return reverse("catalog:list")' in urls
    ast.parse(urls)

    # The repaired import is another statement of the file, replaced on its own line.
    views = fixed_text(project, "catalog/views.py", {5: ["C6002"]})
    assert views == URLS_IMPORTED.replace("reverse_lazy", "reverse")

    settings = fixed_text(project, "shop/settings.py", {1: ["C4010"]})
    assert settings == SETTINGS + "\nSECURE_HSTS_SECONDS = 3600\n"


@pytest.mark.parametrize("settings, expected", [
    ("DEBUG = False\nSESSION_COOKIE_HTTPONLY = False\nX = 1\n", "DEBUG = False\nX = 1\n"),
    # The last line of a file without a final line break.
    ("DEBUG = False\nSESSION_COOKIE_HTTPONLY = False", "DEBUG = False\n"),
])
def test_a_removed_setting_leaves_no_blank_line(project, settings, expected):
    (project / "shop" / "settings.py").write_text(settings)
    assert fixed_text(project, "shop/settings.py", {2: ["C4015"]}) == expected


def test_files_come_one_at_a_time_in_whitelist_order_and_an_error_ends_the_sequence(project):
    whitelist = {
        "catalog/plain.py": {},
        pathlib.Path("catalog/models.py"): {5: ["C2008"]},
        "catalog/broken.py": {1: ["C2008"]},
        "shop/settings.py": {},
    }
    files = transformer.transform_files(project_root=str(project), whitelist=whitelist)
    first = next(files)
    # A file no fix changes comes back exactly as it is, line ends included.
    assert first == ("VALUE = 1\r\nOTHER = 2\r\n", "catalog/plain.py")
    assert isinstance(first, transformer.FixedFile)
    second = next(files)
    assert second.path == pathlib.Path("catalog/models.py")
    with pytest.raises(astroid.AstroidSyntaxError):
        next(files)
    with pytest.raises(StopIteration):
        next(files)


def test_each_file_is_read_when_its_text_is_asked_for(project):
    """As the README says: the texts are those of the files when the iteration reaches them."""
    whitelist = {"catalog/plain.py": {}, "catalog/models.py": {5: ["C2008"]}}
    files = transformer.transform_files(str(project), whitelist)
    (project / "catalog/plain.py").write_text("VALUE = 3\n")
    assert next(files) == ("VALUE = 3\n", "catalog/plain.py")
    models = project / "catalog/models.py"
    models.write_text(models.read_text().replace("# legacy", "# edited"))
    assert "BooleanField(null=True)  # edited" in next(files).text
    assert list(files) == []  # read once


def test_in_place_writes_every_file_after_all_are_computed(project):
    whitelist = {
        "catalog/models.py": {5: ["C2008"], 14: ["C9000"]},
        "catalog/plain.py": {},
        "shop/settings.py": {1: ["C4010"]},
    }
    expected = {fixed.path: fixed.text for fixed in transformer.transform_files(project, whitelist)}
    plain_status = os.stat(project / "catalog/plain.py")
    written = transformer.trasform_files_in_place(project, whitelist)
    # A file that no fix changes is not rewritten.
    assert written == ["catalog/models.py", "shop/settings.py"]
    for path in written:
        assert (project / path).read_text() == expected[path]
    assert (project / "catalog/plain.py").read_bytes() == b"VALUE = 1\r\nOTHER = 2\r\n"
    assert os.stat(project / "catalog/plain.py").st_mtime_ns == plain_status.st_mtime_ns


def test_in_place_writes_nothing_when_a_file_fails(project):
    before = {path: (project / path).read_bytes() for path in ("catalog/models.py", "catalog/plain.py")}
    whitelist = {"catalog/models.py": {5: ["C2008"]}, "catalog/plain.py": {}, "catalog/broken.py": {}}
    with pytest.raises(astroid.AstroidSyntaxError):
        transformer.trasform_files_in_place(project, whitelist)
    assert {path: (project / path).read_bytes() for path in before} == before


@pytest.mark.parametrize("make_path", [
    lambda root, outside: "../" + outside.name + "/victim.py",
    lambda root, outside: str(outside / "victim.py"),
    lambda root, outside: "catalog/linked.py",
], ids=["dot-dot", "absolute", "symlink"])
def test_paths_outside_the_project_are_refused(project, tmp_path_factory, make_path):
    outside = tmp_path_factory.mktemp("outside")
    victim = outside / "victim.py"
    victim.write_text("def broken(:\n")  # reading it would fail with a syntax error instead
    (project / "catalog/linked.py").symlink_to(victim)
    path = make_path(project, outside)
    whitelist = {"catalog/plain.py": {}, path: {1: ["C2008"]}}
    with pytest.raises(ValueError, match="outside the project root"):
        transformer.trasform_files_in_place(project, whitelist)
    assert victim.read_text() == "def broken(:\n"
    assert (project / "catalog/plain.py").read_bytes() == b"VALUE = 1\r\nOTHER = 2\r\n"


def test_a_path_that_returns_inside_the_project_is_accepted(project):
    assert fixed_text(project, "catalog/../catalog/plain.py", {}) == "VALUE = 1\r\nOTHER = 2\r\n"


FIXABLE = {"catalog/models.py": {5: ["C2008"]}}  # a sound entry, which the bad one beside it keeps unfixed


@pytest.mark.parametrize("whitelist, error, text", [
    ([("catalog/models.py", {5: ["C2008"]})], TypeError, r"^whitelist must be a mapping of file paths.*list"),
    ({**FIXABLE, "shop/checks.py": [6]}, TypeError,
     r"^whitelist\['shop/checks.py'\] must be a mapping of line numbers to message ids, not list \[6\]"),
    ({**FIXABLE, "catalog/views.py": None}, TypeError, r"^whitelist\['catalog/views.py'\] must be a mapping"),
    ({**FIXABLE, 5: {5: ["C2008"]}}, TypeError, r"^whitelist keys must be file paths .*not int 5"),
    ({**FIXABLE, b"catalog/views.py": {5: ["C6002"]}}, TypeError, r"^whitelist keys must be file paths .*bytes"),
    ({"catalog/models.py": {5: ["C2008"], "five": ["C2008"]}}, ValueError,
     r"^whitelist\['catalog/models.py'\] has the line 'five', which is no line number"),
    ({"catalog/models.py": {5.0: ["C2008"]}}, TypeError, r"^whitelist\['catalog/models.py'\] keys must be line numbers"),
    ({"catalog/models.py": {True: ["C2008"]}}, TypeError, r"^whitelist\['catalog/models.py'\] keys must be line numbers"),
    ({"catalog/models.py": {5: "C2008"}}, TypeError,
     r"^whitelist\['catalog/models.py'\]\[5\] must be a collection of message ids .*not str 'C2008'"),
    ({"catalog/models.py": {5: None}}, TypeError, r"^whitelist\['catalog/models.py'\]\[5\] must be a collection"),
    ({"catalog/models.py": {5: ["C2008", 2008]}}, TypeError, r"^whitelist\['catalog/models.py'\]\[5\] .* of str, not int"),
], ids=["list", "lines-list", "lines-none", "path-int", "path-bytes", "line-text", "line-float", "line-bool",
        "ids-text", "ids-none", "ids-int"])
@pytest.mark.parametrize("in_place", [False, True], ids=["handed-back", "in-place"])
def test_a_malformed_whitelist_is_refused_before_any_file_is_read(project, opened_files, whitelist, error, text,
                                                                 in_place):
    before = {path: path.read_bytes() for path in project.rglob("*") if path.is_file()}
    opened_files.clear()
    with pytest.raises(error, match=text):
        if in_place:
            transformer.trasform_files_in_place(project, whitelist)
        else:
            transformer.transform_files(project, whitelist)
    assert not [path for path in opened_files if path.startswith(os.path.realpath(project))]
    assert {path: path.read_bytes() for path in project.rglob("*") if path.is_file()} == before


@pytest.mark.parametrize("root, error, text", [
    (None, TypeError, "project_root must be a path"),
    ("missing", FileNotFoundError, "project_root: no such directory"),
    ("catalog/models.py", ValueError, "project_root must name a directory"),
])
@pytest.mark.parametrize("entry", [transformer.transform_files, transformer.trasform_files_in_place])
def test_a_project_root_of_the_wrong_kind_is_refused(project, root, error, text, entry):
    with pytest.raises(error, match=text):
        entry(root, FIXABLE)


@pytest.mark.parametrize("ids", [("C2008",), {"C2008"}, (i for i in ["C2008"])], ids=["tuple", "set", "iterator"])
def test_message_ids_in_any_collection_are_read_once(project, ids):
    assert "done = models.BooleanField(null=True)" in fixed_text(project, "catalog/models.py", {5: ids})


FIELDS = """\
from django.db import models


class Book(models.Model):
{body}
"""

MIGRATION = """\
from django.db import migrations


def forwards(apps, schema_editor):
    pass


class Migration(migrations.Migration):
    operations = [
{body}
    ]
"""


@pytest.mark.parametrize("path, template, lines, body, expected", [
    # A blank line between the arguments of a reprinted call stays.
    ("catalog/models.py", FIELDS, {5: ["C2000"]},
     "    title = models.CharField(\n        max_length=40,\n\n        null=True,\n    )",
     "    title = models.CharField(\n        max_length=40,\n\n        default=\"\",\n        blank=True,\n    )"),
    # Statements joined on the flagged line are all fixed, each in its own place.
    ("catalog/models.py", FIELDS, {5: ["C2008"]},
     "    a = models.NullBooleanField(); b = models.NullBooleanField()  # both",
     "    a = models.BooleanField(null=True); b = models.BooleanField(null=True)  # both"),
    ("catalog/models.py", FIELDS, {5: ["C2008"]},
     "    a = 1; b = models.NullBooleanField(); c = 2",
     "    a = 1; b = models.BooleanField(null=True); c = 2"),
    # A statement over two lines, and one that starts on its last line: each line's fix keeps the other's.
    ("catalog/models.py", FIELDS, {6: ["C2008"], 5: ["C2008"]},
     "    a = models.NullBooleanField(\n    ); b = models.NullBooleanField()",
     "    a = models.BooleanField(null=True); b = models.BooleanField(null=True)"),
    # A removed statement takes its separator along; its comment stays.
    ("shop/settings.py", "{body}\n", {1: ["C4015"]},
     "SESSION_COOKIE_HTTPONLY = False; DEBUG = False  # keep", "DEBUG = False  # keep"),
    ("shop/settings.py", "{body}\n", {1: ["C4015"]},
     "DEBUG = False; SESSION_COOKIE_HTTPONLY = False  # why", "DEBUG = False  # why"),
    # The comments of an element of a reprinted call stay in the call.
    ("catalog/migrations/0002_data.py", MIGRATION, {10: ["C8001"]},
     "        migrations.RunPython(\n            forwards,  # again\n            # and this one\n        ),",
     "        migrations.RunPython(\n            forwards,  # again\n            migrations.RunPython.noop,\n"
     "            # and this one\n        ),"),
], ids=["blank-line", "joined", "joined-middle", "joined-two-lines", "joined-removed-first", "joined-removed-last",
        "element-comments"])
def test_a_fix_keeps_the_layout_of_what_it_does_not_change(project, write_tree, path, template, lines, body, expected):
    write_tree(project, {"catalog/migrations/__init__.py": "", path: template.format(body=body)})
    text = fixed_text(project, path, lines)
    assert text == template.format(body=expected)
    # A second run finds nothing left to change.
    write_tree(project, {path: text})
    assert fixed_text(project, path, lines) == text


@pytest.mark.parametrize("flagged", ["every line", "every other line"])
def test_a_statement_whitelisted_on_many_lines_is_fixed_as_on_one(project, write_tree, long_statements, flagged):
    """Many whitelisted lines inside one statement: the file comes back as when only the statement's
    first flagged line is whitelisted, each statement fixed whole once."""
    files, statements = long_statements
    write_tree(project, files)
    many, first = {}, {}
    for path, message_id, lines in statements:
        chosen = lines if flagged == "every line" else lines[1::2]
        for line in chosen:
            many.setdefault(path, {})[line] = [message_id]
        first.setdefault(path, {})[chosen[0]] = [message_id]
    fixed = {f.path: f.text for f in transformer.transform_files(project, many)}
    assert fixed == {f.path: f.text for f in transformer.transform_files(project, first)}
    report, models = fixed["app/report.py"], fixed["app/models.py"]
    assert "len(" not in report and report.count(".count(),") == 40 and "reverse_lazy" not in report
    assert report.startswith("from django.urls import reverse\n") and report.count("# ") == 2
    assert "null=True" not in models and 'default="",' in models
