"""The whole-file fixer over whitelists the host does not control: paths stay inside the project root,
only regular files are opened, and a file written in place is, at every moment, either its whole old
or its whole new text."""
import os
import stat
import subprocess
import sys
import textwrap

import pytest

from quillmend.staticanalysis import transformer

MODELS = """\
from django.db import models


class Book(models.Model):
    done = models.NullBooleanField()
    title = models.CharField(max_length=10)


def count_books():
    return len(Book.objects.all())
"""
FIXED_LINE_5 = "    done = models.BooleanField(null=True)\n"
FIXED_LINE_10 = "    return Book.objects.all().count()\n"


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    """A project root (the working directory, a module search root) and an outside directory beside it."""
    root = tmp_path / "project"
    write_tree(tmp_path / "outside", {"victim.py": MODELS})
    write_tree(root, {"catalog/__init__.py": "", "catalog/models.py": MODELS, "catalog/other.py": MODELS})
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))
    return root


def snapshot(directory):
    return {path: path.read_bytes() for path in sorted(directory.rglob("*")) if path.is_file() and not path.is_symlink()}


def make_fifo(root):
    os.mkfifo(root / "catalog/pipe.py")
    return "catalog/pipe.py"


def make_directory(root):
    (root / "catalog/folder.py").mkdir()
    return "catalog/folder.py"


def make_link_to_outside_directory(root):
    os.symlink(root.parent / "outside", root / "catalog/linked")
    return "catalog/linked/victim.py"


def make_link_to_outside_file(root):
    os.symlink(root.parent / "outside/victim.py", root / "catalog/link.py")
    return "catalog/link.py"


@pytest.mark.parametrize("make_path, error, text", [
    (lambda root: "../outside/victim.py", ValueError, "outside the project root"),
    (lambda root: str(root.parent / "outside/victim.py"), ValueError, "outside the project root"),
    (make_link_to_outside_file, ValueError, "outside the project root"),
    (make_link_to_outside_directory, ValueError, "outside the project root"),
    (lambda root: "catalog/mod\0els.py", ValueError, "outside the project root"),
    (make_fifo, OSError, "Not a regular file \\(a named pipe\\)"),
    (make_directory, IsADirectoryError, "Is a directory"),
    (lambda root: "catalog/missing.py", FileNotFoundError, "No such file"),
], ids=["dot-dot", "absolute", "symlink-to-file", "symlink-to-directory", "nul-byte", "fifo", "directory", "missing"])
def test_a_whitelisted_path_that_cannot_be_fixed_is_a_clear_error_and_nothing_is_written(
        project, make_path, error, text, opened_files, no_blocking):
    path = make_path(project)
    before = snapshot(project.parent)
    whitelist = {"catalog/models.py": {5: ["C2008"]}, path: {5: ["C2008"]}}
    opened_files.clear()  # the snapshot's own reads
    with pytest.raises(error, match=text):
        transformer.trasform_files_in_place(project, whitelist)
    outside = os.path.realpath(project.parent / "outside")
    assert [opened for opened in opened_files if opened.startswith(outside + os.sep)] == []
    assert snapshot(project.parent) == before


@pytest.mark.parametrize("line", [0, -1, 11, 10**30, "99999999999999999999"])
def test_a_whitelisted_line_the_file_does_not_have_changes_nothing(project, line):
    [fixed] = transformer.transform_files(project, {"catalog/models.py": {line: ["C2008"], 5: ["C2008"]}})
    assert fixed.text == MODELS.replace("    done = models.NullBooleanField()\n", FIXED_LINE_5)


def test_two_spellings_of_one_file_are_fixed_together(project):
    whitelist = {"./catalog/models.py": {5: ["C2008"]}, "catalog/models.py": {10: ["C9000"]},
                 "catalog/../catalog/models.py": {"5": ["C2008"]}}
    [fixed] = transformer.transform_files(project, whitelist)
    assert fixed.path == "./catalog/models.py"
    assert FIXED_LINE_5 in fixed.text and FIXED_LINE_10 in fixed.text
    assert transformer.trasform_files_in_place(project, whitelist) == ["./catalog/models.py"]
    assert (project / "catalog/models.py").read_text() == fixed.text


def test_a_symbolic_link_inside_the_root_stays_a_link_and_its_target_is_fixed(project):
    os.symlink("models.py", project / "catalog/alias.py")
    assert transformer.trasform_files_in_place(project, {"catalog/alias.py": {5: ["C2008"]}}) == ["catalog/alias.py"]
    assert os.readlink(project / "catalog/alias.py") == "models.py"
    assert FIXED_LINE_5 in (project / "catalog/models.py").read_text()


def test_the_file_keeps_its_mode_and_nothing_else_is_left_in_its_directory(project):
    models = project / "catalog/models.py"
    os.chmod(models, 0o640)
    transformer.trasform_files_in_place(project, {"catalog/models.py": {5: ["C2008"]}})
    assert stat.S_IMODE(os.stat(models).st_mode) == 0o640
    assert sorted(path.name for path in (project / "catalog").iterdir()) == ["__init__.py", "models.py", "other.py"]


def test_crlf_line_ends_are_kept(project):
    crlf = MODELS.replace("\n", "\r\n").encode()
    (project / "catalog/models.py").write_bytes(crlf)
    [fixed] = transformer.transform_files(project, {"catalog/models.py": {5: ["C2008"], 10: ["C9000"]}})
    assert fixed.text == MODELS.replace("    done = models.NullBooleanField()\n", FIXED_LINE_5).replace(
        "    return len(Book.objects.all())\n", FIXED_LINE_10).replace("\n", "\r\n")
    transformer.trasform_files_in_place(project, {"catalog/models.py": {5: ["C2008"], 10: ["C9000"]}})
    assert (project / "catalog/models.py").read_bytes() == fixed.text.encode()


def with_line_ends(text, ends):
    """`text` (lines ended by "\\n") with the line ends `ends(number)` gives, lines counted from 1."""
    return "".join(line + ends(number) for number, line in enumerate(text.splitlines(), start=1))


@pytest.mark.parametrize("ends", [
    lambda number: "\r\n" if number == 1 else "\n",
    lambda number: "\n" if number == 1 else "\r\n",
    lambda number: "\r\n" if number % 2 else "\n",
    lambda number: "\r" if number in (5, 10) else "\n",
], ids=["first-crlf", "first-lf", "alternating", "lone-cr-on-fixed-lines"])
def test_every_line_keeps_its_own_line_end(project, ends):
    (project / "catalog/models.py").write_bytes(with_line_ends(MODELS, ends).encode())
    fixed = MODELS.replace("    done = models.NullBooleanField()\n", FIXED_LINE_5).replace(
        "    return len(Book.objects.all())\n", FIXED_LINE_10)
    whitelist = {"catalog/models.py": {5: ["C2008"], 10: ["C9000"]}}
    transformer.trasform_files_in_place(project, whitelist)
    assert (project / "catalog/models.py").read_bytes() == with_line_ends(fixed, ends).encode()


def test_new_lines_take_the_line_end_of_the_line_they_replace(project):
    # The fixed statement no longer fits on one line.
    source = MODELS.replace("title = models.CharField(max_length=10)",
                            "title = models.CharField(max_length=10, null=True, help_text='The title shown on lists')")
    lines = source.splitlines(keepends=True)
    lines[5] = lines[5].replace("\n", "\r\n")  # the line of the fix only
    (project / "catalog/models.py").write_bytes("".join(lines).encode())
    transformer.trasform_files_in_place(project, {"catalog/models.py": {6: ["C2000"]}})
    written = (project / "catalog/models.py").read_bytes().decode()
    assert written.startswith("".join(lines[:5]))
    assert written.endswith("".join(lines[6:]))
    fix = written[len("".join(lines[:5])):len(written) - len("".join(lines[6:]))]
    assert fix.count("\r\n") == fix.count("\n") > 1, fix


def remove(path):
    os.remove(path)


def edit(path):
    with open(path, "a") as file:
        file.write("# edited meanwhile\n")


def replace_by_directory(path):
    os.remove(path)
    os.mkdir(path)


@pytest.mark.parametrize("change, left", [
    (remove, lambda path: not path.exists()),
    (edit, lambda path: path.read_text() == MODELS + "# edited meanwhile\n"),
    (replace_by_directory, lambda path: path.is_dir()),
], ids=["removed", "edited", "directory"])
def test_a_file_that_changed_after_its_fix_was_computed_is_left_alone(project, monkeypatch, caplog, change, left):
    computed = transformer._fixed_files_and_sources
    other = project / "catalog/other.py"

    def compute_then_change(project_root, whitelist):
        yield from computed(project_root, whitelist)
        change(other)

    monkeypatch.setattr(transformer, "_fixed_files_and_sources", compute_then_change)
    whitelist = {"catalog/other.py": {5: ["C2008"]}, "catalog/models.py": {5: ["C2008"]}}
    assert transformer.trasform_files_in_place(project, whitelist) == ["catalog/models.py"]
    assert FIXED_LINE_5 in (project / "catalog/models.py").read_text()
    assert left(other)
    assert "Not writing 'catalog/other.py'" in caplog.text


FAILING_WRITE = """\
import os, resource, signal, sys
sys.path.insert(0, os.getcwd())
from quillmend.staticanalysis import transformer

# Every write past the first {limit} bytes of a file fails (EFBIG) instead of stopping the process.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))
try:
    transformer.trasform_files_in_place(".", {{"catalog/other.py": {{5: ["C2008"]}}, "catalog/models.py": {{5: ["C2008"]}}}})
except OSError as error:
    print(type(error).__name__, error.errno, error.written)
"""


def test_a_write_that_fails_midway_leaves_every_file_whole(project):
    # other.py stays below the limit; models.py is padded past it, so its write fails after the first
    # bytes. Every new text is written before any file is replaced: neither file changes.
    padded = MODELS + "".join(f"# padding line {number}\n" for number in range(400))
    (project / "catalog/models.py").write_text(padded)
    limit = 4096
    assert len(padded) > limit > len(MODELS)
    done = subprocess.run([sys.executable, "-c", FAILING_WRITE.format(limit=limit)], cwd=project,
                          capture_output=True, text=True, timeout=300)
    assert done.stdout.strip() == "OSError 27 []", done.stderr  # EFBIG
    assert (project / "catalog/models.py").read_text() == padded
    assert (project / "catalog/other.py").read_text() == MODELS
    assert sorted(path.name for path in (project / "catalog").iterdir()) == ["__init__.py", "models.py", "other.py"]


def test_a_read_only_file_is_refused_as_before(project):
    if os.geteuid() == 0:
        pytest.skip("the superuser may write any file")
    models = project / "catalog/models.py"
    os.chmod(models, 0o444)
    with pytest.raises(PermissionError):
        transformer.trasform_files_in_place(project, {"catalog/models.py": {5: ["C2008"]}})
    assert models.read_text() == MODELS
