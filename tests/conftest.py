import os
import pathlib
import shutil
import signal
import sys
import warnings

import pytest

FIXTURES = pathlib.Path(__file__).parent / "fixtures"

# The manage.py that Django's startproject writes: it names the settings module inside main().
MANAGE_PY = """\
import os
import sys


def main():
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{settings}")
    from django.core.management import execute_from_command_line

    execute_from_command_line(sys.argv)


if __name__ == "__main__":
    main()
"""


@pytest.fixture
def manage_py():
    """The text of a startproject manage.py naming the given settings module."""
    return lambda settings: MANAGE_PY.format(settings=settings)


BOOK_MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=100)
"""

BOOK_VIEWS = """\
from {app}.models import Book


def count_books():
    return len(Book.objects.all())
"""


@pytest.fixture
def book_app():
    """The texts of an application's models module (one model, Book) and views module (line 5 counts the
    books with len(): a C9000 only where inference follows the view's import of the model), for an
    application package named `app`."""
    return lambda app: {f"{app}/models.py": BOOK_MODELS, f"{app}/views.py": BOOK_VIEWS.format(app=app)}


# Statements over many lines, each of whose lines a record may flag: a list of counts (C9000) with a
# comment and a blank line among its elements, a call of lazy URL lookups (C6002) whose fix also
# repairs the import, and a model field (C2000). The lists are longer than a block the statement index
# goes through by lines.
LONG_REPORT = (
    "from django.urls import reverse_lazy\n\nfrom app.models import Book\n\n\ndef report(render):\n"
    "    totals = [\n        len(Book.objects.all()),  # all of them\n"
    + "        len(Book.objects.filter(title=\"a\")),\n" * 19
    + "\n        # the rest\n"
    + "        len(Book.objects.all()),\n" * 20
    + "    ]\n    links = render(\n"
    + "        reverse_lazy(\"shop:list\"),\n" * 40
    + "    )\n    return totals, links\n"
)
LONG_FIELD = '    shelf = models.CharField(\n        max_length=10,\n        null=True,\n        help_text="where",\n    )\n'


@pytest.fixture
def long_statements():
    """The files of an application `app` whose statements run over many lines, and for each statement
    its path, the message id its lines are flagged with and those lines: ({path: text}, [(path, id,
    lines)])."""
    files = {"app/__init__.py": "", "app/models.py": BOOK_MODELS + LONG_FIELD, "app/report.py": LONG_REPORT}

    def lines_holding(path, piece, skip=""):
        numbered = enumerate(files[path].splitlines(), start=1)
        return [number for number, line in numbered if piece in line and not (skip and skip in line)]

    first_field_line = BOOK_MODELS.count("\n") + 1
    field_lines = list(range(first_field_line, first_field_line + LONG_FIELD.count("\n") - 1))  # not its ")"
    statements = [
        ("app/report.py", "C9000", lines_holding("app/report.py", "len(")),
        ("app/report.py", "C6002", lines_holding("app/report.py", "reverse_lazy(", skip="import")),
        ("app/models.py", "C2000", field_lines),
    ]
    return files, statements


# The resolved paths of the files opened (the `opened_files` fixture) and of the directories listed (the
# `listed_directories` fixture) while a test records them; None while no test does. An audit hook cannot
# be removed again, so one hook serves the whole session and records only in between.
_opened_files = None
_listed_directories = None


def _record(paths, path):
    if path is None or path == "" or path == b"":  # a listing of the working directory
        path = os.getcwd()
    if paths is None or not isinstance(path, (str, bytes, os.PathLike)):
        return
    try:
        paths.append(os.path.realpath(os.fsdecode(path)))
    except ValueError:  # a NUL byte: the call itself fails
        pass


def _record_file_access(event, args):
    if event == "open" and args[0] is not None:
        _record(_opened_files, args[0])
    elif event in ("os.scandir", "os.listdir"):
        _record(_listed_directories, args[0])


sys.addaudithook(_record_file_access)


@pytest.fixture
def opened_files():
    """The resolved path of every file the process opens (by name) during the test, in order."""
    global _opened_files
    _opened_files = []
    try:
        yield _opened_files
    finally:
        _opened_files = None


@pytest.fixture
def listed_directories():
    """The resolved path of every directory the process lists during the test, in order."""
    global _listed_directories
    _listed_directories = []
    try:
        yield _listed_directories
    finally:
        _listed_directories = None


class Blocked(BaseException):
    """Raised into a call that waited too long; no `except Exception` of the code under test hides it."""


@pytest.fixture
def no_blocking():
    """Makes a call that waits on a file (a named pipe with no writer) fail with Blocked after a few
    seconds instead of hanging the test run."""

    def expire(signum, frame):
        raise Blocked("the call blocked")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(20)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.fixture
def fixture_project():
    """The bundled Django fixture project (read only: copy it to tmp_path before changing it)."""
    return FIXTURES / "project"


def expected_marks(path):
    """The (line, message id) pairs that a fixture file announces with `# expect: C2000, C2001` marks.

    A mark stands at the end of the line that must raise the message; the analyser treats it as an
    ordinary comment.
    """
    marks = set()
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), start=1):
        _, found, ids = line.partition("# expect:")
        if found:
            marks.update((number, message_id.strip()) for message_id in ids.split(",") if message_id.strip())
    return marks


@pytest.fixture(name="expected_marks")
def expected_marks_fixture():
    return expected_marks


def write_tree(root, files):
    """Write {relative path: text or bytes} under root, making folders as needed; returns root."""
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)
    return root


@pytest.fixture(name="write_tree")
def write_tree_fixture():
    return write_tree


def compile_template(text):
    """Compiles a template with Django's engine, the static tag library known by its name: raises
    TemplateSyntaxError when Django would refuse it. An extends tag names its parent only when the
    template is rendered, so no parent template is needed."""
    from django.template import Engine

    Engine(libraries={"static": "django.templatetags.static"}).from_string(text)


@pytest.fixture(name="compile_template")
def compile_template_fixture():
    return compile_template


class ProjectRun:
    """The message records of one run over a fixture project, with the project's sources."""

    def __init__(self, root, sources, records):
        self.root = root
        self.sources = sources
        self.records = records

    def marked(self, rule_ids, left_out=()):
        """(found, wanted): the (path, line, id) of the run's messages among `rule_ids`, and those that
        the sources' `# expect:` marks ask for, less the ids in `left_out`."""
        found = {(record["path"], record["line"], record["message-id"])
                 for record in self.records if record["message-id"] in rule_ids}
        wanted = {(source, line, message_id) for source in self.sources
                  for line, message_id in expected_marks(self.root / source)
                  if message_id in set(rule_ids) - set(left_out)}
        return found, wanted


def project_sources(root):
    return sorted(path.relative_to(root).as_posix() for path in root.rglob("*.py"))


@pytest.fixture
def fixture_project_copy(fixture_project, tmp_path, monkeypatch):
    """A copy of the fixture project as the working directory, its modules importable."""
    root = tmp_path / "project"
    shutil.copytree(fixture_project, root)
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))
    return root


def lint_sources(root):
    """Lint every Python file under root (the working directory) with the driver's linter; a ProjectRun."""
    from quillmend.staticanalysis import checker

    sources = project_sources(root)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check(sources)
    return ProjectRun(root, sources, linter.reporter.messages)


@pytest.fixture
def lint_fixture_project(fixture_project_copy):
    """Lint a copy of the fixture project with the driver's linter, from its root; returns a ProjectRun."""
    return lint_sources(fixture_project_copy)


@pytest.fixture
def lint_fixture_copy(tmp_path, monkeypatch):
    """lint(name): lint a copy of the fixture project tests/fixtures/<name> as lint_fixture_project does."""

    def lint(name):
        root = tmp_path / name
        shutil.copytree(FIXTURES / name, root)
        monkeypatch.chdir(root)
        monkeypatch.syspath_prepend(str(root))
        return lint_sources(root)

    return lint


@pytest.fixture
def fixture_project_messages(fixture_project, monkeypatch):
    """Run the project entry over every Python file of the fixture project; returns a ProjectRun."""
    from quillmend.staticanalysis import checker

    def run(config=None):
        monkeypatch.chdir(fixture_project)
        sources = project_sources(fixture_project)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            records = checker.get_messages(str(fixture_project), dict.fromkeys(sources), config=config)
        return ProjectRun(fixture_project, sources, records)

    return run


def lint_with_checker(checker_class, path):
    """Lint one file with a real linter running only `checker_class`; returns the reporter's messages."""
    from pylint.lint import PyLinter
    from pylint.reporters import CollectingReporter

    reporter = CollectingReporter()
    linter = PyLinter(reporter=reporter)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # __implements__ on pylint 2
        checker = checker_class(linter)
        linter.register_checker(checker)
    linter.disable("all")
    linter.enable(checker.name)
    linter.check([str(path)])
    return reporter.messages


@pytest.fixture(name="lint_with_checker")
def lint_with_checker_fixture():
    return lint_with_checker


@pytest.fixture
def parse():
    """Parses a text as the module `modname`, as a review run parses a project file."""
    from quillmend.staticanalysis import helpers

    def parse(text, modname="app.models"):
        return helpers.build_atok(source=text, modname=modname, absolute_path=modname.replace(".", "/") + ".py")

    return parse


def lint_snippet(source, path, **options):
    """Lint the dedented `source` as the module file `path` with the driver's in-memory linter, setting
    the given lint options first; returns the reporter's records."""
    import textwrap

    from quillmend.staticanalysis import checker

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.CodeLinter)
        for option, value in options.items():
            linter.set_option(option, value)
        linter.check(textwrap.dedent(source), files_or_modules=[path])
    return linter.reporter.messages


@pytest.fixture(name="lint_snippet")
def lint_snippet_fixture():
    return lint_snippet


@pytest.fixture(autouse=True)
def forget_project_modules():
    """Many tests analyse a small project of their own, often with the same module names (catalog.models).
    astroid keeps every tree it builds for the process, by module name; the entry functions drop the trees
    of other projects themselves, but tests that drive a linter directly do not pass through them. So after
    each test the trees read from files outside the interpreter's installation are dropped, and the tests
    do not depend on their order."""
    yield
    import astroid

    installation = tuple({os.path.realpath(p) + os.sep for p in (sys.prefix, sys.base_prefix, sys.exec_prefix)})
    cache = astroid.MANAGER.astroid_cache
    for name, module in list(cache.items()):
        file = getattr(module, "file", None)
        if isinstance(file, str) and not os.path.realpath(file).startswith(installation):
            del cache[name]
    astroid.MANAGER._mod_file_cache.clear()
