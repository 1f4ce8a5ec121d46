"""One odd file never costs the others: a project of one odd file and one ordinary fixable one, through
every fix entry point (review suggestions, the in-memory fixer, the whole-file fixer in place)."""
import logging
import os
import subprocess
import sys

import pytest

from quillmend.staticanalysis import meta, suggest, transformer

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10)


"""

# The flagged statement of every module below starts on line 9.
LINE = 9
ORDINARY = MODELS + "def count():\n    return len(Book.objects.all())\n"
ORDINARY_FIXED = MODELS + "def count():\n    return Book.objects.all().count()\n"


def flagged(statement):
    return MODELS + "def odd():\n    " + statement + "\n"


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree, manage_py):
    write_tree(tmp_path, {
        "manage.py": manage_py("shop.settings"),
        "shop/__init__.py": "",
        "shop/settings.py": "DEBUG = False\n",
        "app/__init__.py": "",
        "app/ok.py": ORDINARY,
    })
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def logged(caplog):
    caplog.set_level(logging.WARNING, logger="quillmend.staticanalysis")
    return lambda: "\n".join(record.getMessage() for record in caplog.records)


class EntryPoints:
    """The review suggestions and the whole-file fixer over the project, each asked for the ordinary
    file and for line `odd_line` of the odd one."""

    def __init__(self, root, odd_ids, odd_line=LINE):
        self.root = root
        self.odd = {odd_line: odd_ids} if odd_ids else {}

    def suggestions(self):
        """{path: body} of the answered comments on the flagged lines."""
        comments = [{"path": "app/ok.py", "line": LINE, "message-id": "C9000", "body": "b"}]
        comments += [{"path": "app/odd.py", "line": line, "message-id": message_id, "body": "b"}
                     for line, ids in self.odd.items() for message_id in ids]
        return {comment["path"]: comment["body"] for comment in suggest.suggest_fixes(comments, str(self.root))}

    def in_place(self):
        whitelist = {"app/ok.py": {LINE: ["C9000"]}}
        if self.odd:
            whitelist["app/odd.py"] = self.odd
        return transformer.trasform_files_in_place(self.root, whitelist)


def ordinary_fixed(root, bodies, written):
    assert "```suggestion\n    return Book.objects.all().count()\n```" in bodies["app/ok.py"]
    assert "app/ok.py" in written
    assert (root / "app/ok.py").read_text() == ORDINARY_FIXED


# --- an odd flagged statement ---------------------------------------------------------------------

@pytest.mark.parametrize("statement, ids, fixed", [
    ('return f"{len(Book.objects.all())} books"', ["C9000"], 'return f"{Book.objects.all().count()} books"'),
    ('return f"{len(Book.objects.all()):>4} {len(Book.objects.all())!r}"', ["C9000"],
     'return f"{Book.objects.all().count():>4} {Book.objects.all().count()!r}"'),
    ('return f"{Book.objects.all().count() > 0}"', ["C9002"], 'return f"{Book.objects.all().exists()}"'),
], ids=["length", "two-fields", "count"])
def test_a_fix_inside_an_f_string_that_prints_back_as_written_is_made(project, logged, statement, ids, fixed):
    """The expressions of an f-string have no tokens of their own (before Python 3.12): the fixers
    failed on them with AttributeError, and every fix of the call was lost."""
    (project / "app/odd.py").write_text(flagged(statement))
    points = EntryPoints(project, ids)
    bodies = points.suggestions()
    assert bodies["app/odd.py"].startswith(f"```suggestion\n    {fixed}\n```")
    assert transformer.transform_code(flagged(statement), "app/odd.py", "shop.settings").formatted == (
        flagged(fixed).rstrip("\n"))
    ordinary_fixed(project, bodies, points.in_place())
    assert (project / "app/odd.py").read_text() == flagged(fixed)
    assert "f-string" not in logged()


@pytest.mark.parametrize("statement", [
    'return f"{len(Book.objects.all())=}"',  # printed anew it reads f"len(...)={len(...)!r}"
    'return rf"\\d{len(Book.objects.all())}"',  # printed anew its backslash is doubled
    'return "Books: " f"{len(Book.objects.all())}"',  # printed anew the two literals are one
    "return f'{len(Book.objects.filter(title=\"x\"))}'",  # printed anew the inner quotes change
], ids=["self-documenting", "raw", "concatenated", "inner-quotes"])
def test_a_fix_inside_an_f_string_that_would_not_print_back_as_written_is_declined(project, logged, statement):
    (project / "app/odd.py").write_text(flagged(statement))
    points = EntryPoints(project, ["C9000"])
    bodies = points.suggestions()
    assert bodies["app/odd.py"] == "b"  # answered, without a suggestion
    ordinary_fixed(project, bodies, points.in_place())
    assert (project / "app/odd.py").read_text() == flagged(statement)
    assert f"Not fixing C9000 on line {LINE} of " in logged() and "f-string" in logged()


DEEP_SUM = "return len(Book.objects.all()) + " + " + ".join(["1"] * 250)
LONG_CHAIN = "return len(Book.objects.all()" + "".join(f".filter(pk={i})" for i in range(100)) + ")"
UNDECODABLE = (MODELS + "def odd():\n    return len(Book.objects.all())  # caf\xe9\n").encode("latin-1")


@pytest.mark.parametrize("odd, reason", [
    (flagged(DEEP_SUM), "RecursionError"),
    (flagged(LONG_CHAIN), "RecursionError"),
    (UNDECODABLE, "UnicodeDecodeError"),
], ids=["deep-sum", "long-call-chain", "undecodable"])
def test_a_file_whose_fix_cannot_be_computed_is_passed_over_with_a_warning(project, logged, odd, reason):
    """The lint checks these statements; their fixes nest too deeply for the printer and the formatter,
    or the file does not decode."""
    odd_path = project / "app/odd.py"
    odd_path.write_bytes(odd) if isinstance(odd, bytes) else odd_path.write_text(odd)
    before = odd_path.read_bytes()
    limit = sys.getrecursionlimit()
    points = EntryPoints(project, ["C9000"])

    bodies = points.suggestions()
    assert bodies["app/odd.py"] == "b"
    written = points.in_place()
    ordinary_fixed(project, bodies, written)
    assert "app/odd.py" not in written and odd_path.read_bytes() == before
    assert [fixed.path for fixed in transformer.transform_files(project, {"app/odd.py": {LINE: ["C9000"]}})] == []
    if isinstance(odd, str):
        with pytest.raises(ValueError, match=f"Cannot fix 'app/odd.py': {reason}"):
            transformer.transform_code(odd, "app/odd.py", "shop.settings")
    assert "'app/odd.py'" in logged() and reason in logged()
    assert sys.getrecursionlimit() == limit


# --- a whitelisted file in an encoding of its own ----------------------------------------------------

@pytest.mark.parametrize("encoded", [
    b"\xef\xbb\xbf" + ORDINARY.replace("def count", "# caf\xe9\ndef count", 1).encode(),
    ("# -*- coding: latin-1 -*-\n" + ORDINARY.replace("\n\n\nclass", "  # caf\xe9\nclass", 1)).encode("latin-1"),
], ids=["utf-8 byte order mark", "latin-1 declaration"])
def test_a_file_is_read_and_written_as_python_decodes_it(project, encoded):
    (project / "app/ok.py").write_bytes(encoded)
    text = encoded.decode("utf-8-sig" if encoded.startswith(b"\xef\xbb\xbf") else "latin-1")
    line = text.splitlines().index("    return len(Book.objects.all())") + 1
    comment = [{"path": "app/ok.py", "line": line, "message-id": "C9000", "body": "b"}]
    assert suggest.suggest_fixes(comment, str(project))[0]["body"].startswith("```suggestion\n")
    assert transformer.trasform_files_in_place(project, {"app/ok.py": {line: ["C9000"]}}) == ["app/ok.py"]
    # Only the flagged statement changes; the mark, the declaration and the encoding stay.
    assert (project / "app/ok.py").read_bytes() == encoded.replace(b"len(Book.objects.all())",
                                                                   b"Book.objects.all().count()")


# --- an odd project file -----------------------------------------------------------------------------

DEEP_ARRAY = "[" * 5000 + "]" * 5000
# The parser of Python 3.11 and later refuses a sum of 20,000 terms (RecursionError); those of 3.9 and 3.10
# read it, and the file is an ordinary one that names no settings module. A chain of 100,000 signs
# overflows the parser's stack on every version (MemoryError).
DEEP_SUM_REFUSED = sys.version_info >= (3, 11)


@pytest.mark.parametrize("name, make, warned", [
    ("manage.py", lambda path: path.write_text('print "Python 2"\n'), True),
    ("manage.py", lambda path: path.write_bytes(b"import os\x00\n"), True),
    ("manage.py", lambda path: path.write_bytes(b"import os  # \xff\xfe\n"), True),
    ("manage.py", lambda path: path.write_text("x = " + "1 + " * 20000 + "1\n"), DEEP_SUM_REFUSED),
    ("manage.py", lambda path: path.write_text("x = " + "-" * 100000 + "1\n"), True),
    ("manage.py", lambda path: (path.unlink(), os.mkfifo(path)), True),
    ("manage.py", lambda path: (path.unlink(), path.mkdir()), True),
    ("pyproject.toml", lambda path: path.write_text("[tool.other]\nvalues = " + DEEP_ARRAY + "\n"), True),
    ("pyproject.toml", lambda path: path.write_text("[tool.black]\ntarget-version = 'py38'\n"), True),
], ids=["python-2", "nul-byte", "undecodable", "nested-too-deeply", "parser-stack", "fifo", "directory",
        "deep-toml-array", "toml-version-no-list"])
def test_an_odd_project_file_costs_no_fix(project, logged, no_blocking, name, make, warned):
    make(project / name)
    limit = sys.getrecursionlimit()
    points = EntryPoints(project, [])
    ordinary_fixed(project, points.suggestions(), points.in_place())
    assert (name in logged()) is warned
    assert sys.getrecursionlimit() == limit


def test_a_manage_file_with_a_byte_order_mark_still_names_the_settings_module(project, manage_py):
    (project / "manage.py").write_bytes(b"\xef\xbb\xbf" + manage_py("shop.settings").encode())
    assert meta.get_settings_modpath(str(project)) == "shop.settings"


# --- code nested deeper than a thread's stack --------------------------------------------------------

# A sum of 200,000 terms: the parsers of Python 3.9 and 3.10, which set themselves no limit, followed it
# down the stack of the thread that parsed it until the process ended; 3.11 and later refuse it.
DEEPER_THAN_A_STACK = "x = " + "1 + " * 200000 + "1\n"

EVERY_READER = """
import os, sys
from quillmend.staticanalysis import checker, dependencies, meta, suggest, transformer

root = sys.argv[1]
os.chdir(root)
files = meta.get_files_to_check_in_project(["."], project_root=root)
records = checker.get_messages(root, files)
print("deep", sorted(r["message-id"] for r in records if r["path"] == "app/deep.py"))
try:
    print("settings", meta.get_settings_modpath(root))
except RecursionError:  # as a manage.py that does not parse raises its syntax error
    print("settings refused")
print("django", (dependencies.resolve_django_version(root) or {}).get("version"))
comments = [{"path": path, "line": 9, "message-id": "C9000", "body": "b"} for path in ("app/ok.py", "app/deep.py")]
print("suggested", sorted(c["path"] for c in suggest.suggest_fixes(comments, root) if "```suggestion" in c["body"]))
whitelist = {"app/ok.py": {9: ["C9000"]}, "app/deep.py": {1: ["C9000"]}}
print("written", transformer.trasform_files_in_place(root, whitelist))
try:
    transformer.transform_code(open("app/deep.py").read(), "app/deep.py", None)
except ValueError:
    print("in memory refused")
"""


def test_code_nested_deeper_than_a_threads_stack_costs_its_file_only(project):
    """A module, manage.py and setup.py each holding such a sum: every reader of Python text passes them over
    (a record for the module, nothing named by the others, the error of a file the host asked to read) and the
    calls go on, in a process of their own."""
    (project / "app/deep.py").write_text(DEEPER_THAN_A_STACK)
    with open(project / "manage.py", "a") as manage:
        manage.write(DEEPER_THAN_A_STACK)
    (project / "setup.py").write_text(DEEPER_THAN_A_STACK + "setup(install_requires=['django==3.1'])\n")
    (project / "requirements.txt").write_text("Django==3.1\n")
    ran = subprocess.run([sys.executable, "-c", EVERY_READER, str(project)], capture_output=True, text=True,
                         timeout=600)
    assert ran.returncode == 0, ran.stderr[-3000:]
    assert ran.stdout.splitlines() == [
        "deep ['F0001']",
        "settings refused",
        "django 3.1",
        "suggested ['app/ok.py']",
        "written ['app/ok.py']",
        "in memory refused",
    ], ran.stderr[-3000:]
