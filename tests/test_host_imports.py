"""The host's own imports while a call runs: a module the host imports for the first time during a call (the
logging module's mail handler imports smtplib when it first sends a record) comes from where it comes from
outside the call, never from the analysed project, whose code never runs in the host."""
import importlib
import logging
import os
import sys
import sysconfig

import pytest

from quillmend.staticanalysis import checker, suggest

# Each module of the project leaves a mark beside itself when it runs.
RUN_MARK = "open(__file__ + '.ran', 'w').close()\n"


class ImportingHandler(logging.Handler):
    """A handler of the host that imports a module when it handles its first record, as the mail handler
    does; what the import gave (the module, or the error) is in `imported`."""

    def __init__(self, name):
        super().__init__()
        self.name_to_import = name
        self.imported = []

    def emit(self, record):
        if self.imported:
            return
        try:
            self.imported.append(importlib.import_module(self.name_to_import))
        except ImportError as error:
            self.imported.append(error)


@pytest.fixture
def project(tmp_path, write_tree, book_app, monkeypatch):
    """A project with modules named like standard-library ones and a package of its own, `shelf` (whose
    views module counts books with len(): a C9000 only where astroid resolves the project's modules). It
    names no Django requirement, so a project run logs a warning mid-call. The working directory."""
    write_tree(tmp_path, {
        "smtplib.py": RUN_MARK,
        "xmlrpc/__init__.py": RUN_MARK,
        "xmlrpc/client.py": RUN_MARK,
        "hostlib.py": RUN_MARK,
        "shelf/__init__.py": RUN_MARK,
        **book_app("shelf"),
        # The host's own packages, installed in a virtual environment kept below the project root.
        ".venv/lib/site-packages/hostlib.py": "",
    })
    monkeypatch.syspath_prepend(str(tmp_path / ".venv/lib/site-packages"))
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("name, directory", [
    ("smtplib", sysconfig.get_paths()["stdlib"]),  # a module of the standard library
    ("xmlrpc.client", sysconfig.get_paths()["stdlib"]),  # a module of a package of the standard library
    ("hostlib", ".venv/lib/site-packages"),  # a module of the host's, from a directory below the project root
    ("shelf", None),  # a package only the project has
    ("shelf.models", None),
])
def test_a_module_the_host_imports_during_a_call_is_never_the_projects(project, monkeypatch, name, directory):
    for loaded in (name, name.partition(".")[0]):  # the host's first import of it
        monkeypatch.delitem(sys.modules, loaded, raising=False)
    handler = ImportingHandler(name)
    logging.getLogger("quillmend.staticanalysis").addHandler(handler)
    meta_path = list(sys.meta_path)
    try:
        records = checker.get_messages(str(project), {"shelf/views.py": None})
    finally:
        logging.getLogger("quillmend.staticanalysis").removeHandler(handler)

    assert [(r["line"], r["message-id"]) for r in records] == [(5, "C9000")]  # the project's modules resolve
    assert sorted(project.rglob("*.ran")) == []
    [imported] = handler.imported
    if directory:
        assert imported.__file__.startswith(os.path.join(str(project), directory, ""))
    else:  # as outside the call, where the project is not on the host's module search path
        assert isinstance(imported, ModuleNotFoundError)
        assert importlib.util.find_spec(name.partition(".")[0]) is None
    assert sys.meta_path == meta_path


class FailingHandler(logging.Handler):
    def emit(self, record):
        raise RuntimeError("the host's handler failed")


def test_a_call_that_fails_midway_leaves_the_import_system_as_it_found_it(project):
    meta_path, search_path = list(sys.meta_path), list(sys.path)
    handler = FailingHandler()
    logging.getLogger("quillmend.staticanalysis").addHandler(handler)
    try:
        with pytest.raises(RuntimeError, match="the host's handler failed"):
            checker.get_messages(str(project), {"shelf/views.py": None})
    finally:
        logging.getLogger("quillmend.staticanalysis").removeHandler(handler)
    assert sys.meta_path == meta_path
    assert sys.path == search_path
