"""A project run over files it cannot check: every such module comes back as a record, nothing outside
the project root is read, no file makes the run wait, and loading the driver leaves the lint engine's
own classes as they are."""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from pylint.lint import PyLinter

from quillmend.staticanalysis import checker

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)
"""


@pytest.fixture
def root(tmp_path, monkeypatch, write_tree):
    """A project root (the working directory) with a sound models module, and an outside directory
    beside it holding a module and a template."""
    write_tree(tmp_path / "outside", {"secret.py": MODELS, "secret.html": '<img src="/static/a.png">\n'})
    project = tmp_path / "project"
    write_tree(project, {
        "app/__init__.py": "",
        "app/models.py": MODELS,
        "app/page.html": '<img src="/static/a.png">\n',
        "app/newer.py": 'label = f"{"a"}"\n',
        # Decodes on its first two lines (where an encoding would be declared), not on its third.
        "app/late_binary.py": b"x = 1\ny = 2\nz = '\xff\xfe'\n",
        "app/binary.py": bytes(range(256)) * 4,
        "app/folder.py/inner.py": MODELS,  # a directory named like a module
    })
    os.symlink(tmp_path / "outside/secret.py", project / "app/link.py")
    os.symlink(tmp_path / "outside/secret.html", project / "app/link.html")
    os.mkfifo(project / "app/pipe.py")
    os.mkfifo(project / "app/pipe.html")
    monkeypatch.chdir(project)
    monkeypatch.syspath_prepend(str(project))
    return project


def outside_opens(root, opened_files):
    outside = os.path.realpath(root.parent / "outside")
    return [opened for opened in opened_files if opened.startswith(outside + os.sep)]


@pytest.mark.parametrize("make_key, message_id, reason", [
    (lambda root: "app/pipe.py", "F0001", "OSError: Not a regular file (a named pipe): 'app/pipe.py'"),
    # One module that cannot be read, not the package of the modules inside.
    (lambda root: "app/folder.py", "F0001", "IsADirectoryError: [Errno 21] Is a directory: 'app/folder.py'"),
    (lambda root: "../outside/secret.py", "F0001", "lies outside the project root"),
    (lambda root: str(root.parent / "outside/secret.py"), "F0001", "lies outside the project root"),
    (lambda root: "app/link.py", "F0001", "lies outside the project root"),
    (lambda root: "app/newer.py", "E0001", "Syntax Error"),
    (lambda root: "app/late_binary.py", "E0001", "Syntax Error"),
    (lambda root: "app/binary.py", "E0001", "Syntax Error"),
], ids=["fifo", "directory", "dot-dot", "absolute", "symlink", "newer-syntax", "undecodable", "binary"])
def test_a_module_that_cannot_be_checked_is_a_record_and_the_run_goes_on(
        root, make_key, message_id, reason, opened_files, no_blocking):
    key = make_key(root)
    records = checker.get_messages(str(root), {"app/models.py": None, key: None}, jobs=0)
    assert outside_opens(root, opened_files) == []
    assert [(r["path"], r["line"], r["message-id"]) for r in records if r["path"] == "app/models.py"] == [
        ("app/models.py", 5, "C2000")]
    [record] = [r for r in records if r["path"] != "app/models.py"]
    assert record["path"] == key and record["message-id"] == message_id
    assert reason in record["message"]


def test_modules_that_cannot_be_checked_are_records_in_a_parallel_run_too(root, no_blocking, monkeypatch,
                                                                           opened_files):
    monkeypatch.setattr(checker, "FILES_PER_WORKER", 1)  # a worker even for these few files
    keys = ["app/models.py", "app/pipe.py", "app/link.py", "app/late_binary.py"]
    records = checker.get_messages(str(root), dict.fromkeys(keys), jobs=2)
    assert outside_opens(root, opened_files) == []  # nor while the workers' shared trees are built
    assert sorted((r["path"], r["message-id"]) for r in records) == [
        ("app/late_binary.py", "E0001"), ("app/link.py", "F0001"), ("app/models.py", "C2000"),
        ("app/pipe.py", "F0001")]


@pytest.mark.parametrize("make_key, error, text", [
    (lambda root: "app/pipe.html", OSError, r"Not a regular file \(a named pipe\)"),
    (lambda root: "../outside/secret.html", ValueError, "outside the project root"),
    (lambda root: str(root.parent / "outside/secret.html"), ValueError, "outside the project root"),
    (lambda root: "app/link.html", ValueError, "outside the project root"),
], ids=["fifo", "dot-dot", "absolute", "symlink"])
def test_a_template_key_that_cannot_be_read_is_a_clear_error(root, make_key, error, text, opened_files, no_blocking):
    with pytest.raises(error, match=text):
        checker.get_messages(str(root), {"app/page.html": None, make_key(root): None})
    assert outside_opens(root, opened_files) == []


def test_a_setup_file_nested_too_deeply_is_passed_over_and_the_run_goes_on(root, caplog):
    (root / "setup.py").write_text("x = " + "1 + " * 20000 + "1\nsetup(install_requires=['django==3.1'])\n")
    records = checker.get_messages(str(root), {"app/models.py": None, "META": None})
    assert [r["message-id"] for r in records] == ["C2000"]
    assert "setup.py" in caplog.text and "RecursionError" in caplog.text


# About 1 KB; with its references expanded, [options] install_requires would hold 10**10 characters.
SETUP_CFG_BOMB = "[options]\na0 = " + "x" * 10 + "\n" + "".join(
    f"a{level} = " + f"%(a{level - 1})s" * 10 + "\n" for level in range(1, 10)) + (
    "install_requires = %(a9)s\n\n[options.extras_require]\nweb = Django==3.1\n")


def test_a_setup_cfg_whose_references_expand_without_end_costs_the_run_nothing(tmp_path, write_tree):
    """In a child process, so that a run that grows without bound ends with the test."""
    write_tree(tmp_path, {"setup.cfg": SETUP_CFG_BOMB, "app/__init__.py": "", "app/models.py": MODELS})
    assert len(SETUP_CFG_BOMB) < 1500
    done = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import json, os, resource, sys
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        sys.path.insert(0, os.getcwd())
        from quillmend.staticanalysis import checker
        records = checker.get_messages(os.getcwd(), {"app/models.py": None, "META": None})
        print(json.dumps([[r["message-id"], r["path"]] for r in records]))
        """)], capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    # The requirement beside the references is still read: the run checks Django 3.1 and says so.
    assert json.loads(done.stdout.splitlines()[-1]) == [["C2000", "app/models.py"], ["C1000", "setup.cfg"]]


def test_the_engines_message_table_is_not_changed():
    assert checker.Linter.msgs is not PyLinter.msgs
    assert checker.Linter.msgs["E0001"][0] == "Syntax Error"
    assert PyLinter.msgs["E0001"][0] == "%s"
    assert {key: value for key, value in checker.Linter.msgs.items() if key != "E0001"} == {
        key: value for key, value in PyLinter.msgs.items() if key != "E0001"}


def test_loading_the_package_changes_no_class_of_the_engine():
    done = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import copy, importlib, inspect, pkgutil, sys
        import pylint, pylint.lint, pylint.checkers, pylint.reporters, pylint.interfaces, pylint.message

        def classes():
            for name, module in list(sys.modules.items()):
                if name.split(".")[0] == "pylint" and module is not None:
                    for _, cls in inspect.getmembers(module, inspect.isclass):
                        if cls.__module__.split(".")[0] == "pylint":
                            yield cls

        def state():
            return {cls: {k: copy.copy(v) if isinstance(v, (dict, list, set)) else v for k, v in vars(cls).items()}
                    for cls in classes()}

        before = state()
        import quillmend.staticanalysis as package
        for info in pkgutil.walk_packages(package.__path__, package.__name__ + "."):
            importlib.import_module(info.name)
        after = state()
        changed = sorted(f"{cls.__module__}.{cls.__qualname__}" for cls in before if before[cls] != after[cls])
        print(changed)
        """)], capture_output=True, text=True, cwd="/", timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"


def test_the_progress_display_writes_to_standard_error(tmp_path, write_tree):
    write_tree(tmp_path, {"app/__init__.py": "", "app/models.py": MODELS})
    done = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import os, sys
        sys.path.insert(0, os.getcwd())
        from quillmend.staticanalysis import checker
        checker.get_messages(os.getcwd(), {"app/models.py": None})
        """)], capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ""
    assert "Analyzing 1 files..." in done.stderr
