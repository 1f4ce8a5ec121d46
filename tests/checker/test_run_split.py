"""A project run gives the same records however it is split: one process or several, any file order.

Each run is made in a fresh interpreter, as a host would make it: the syntax-tree library keeps every
module it has built, and what a second run in the same process found in that cache would hide the
order in which the first run built them.
"""
import json
import os
import subprocess
import sys

import pytest

# Two modules that import each other, each with a QuerySet chain that runs through the other. Whichever
# of them is built first is still being built when the other one is read.
CYCLE = {
    "manage.py": (
        "import os\n\n"
        "if __name__ == '__main__':\n"
        "    os.environ.setdefault('DJANGO_SETTINGS_MODULE', 'shelf.settings')\n"
    ),
    "shelf/__init__.py": "# the package\n",
    "shelf/settings.py": "SECRET_KEY = 'x'\n",
    "shelf/models.py": (
        "from django.db import models\n\n\n"
        "class Book(models.Model):\n"
        "    title = models.CharField(max_length=10)\n"
    ),
    "shelf/first.py": (
        "from shelf import second\n"
        "from shelf.models import Book\n\n\n"
        "def books():\n"
        "    return Book.objects.filter(title='a')\n\n\n"
        "def recent():\n"
        "    return second.base().filter(title='b')\n\n\n"
        "def use_first():\n"
        "    if second.more():  # expect: C9003\n"
        "        return 1\n"
        "    return 0\n"
    ),
    "shelf/second.py": (
        "from shelf import first\n\n\n"
        "def base():\n"
        "    return first.books()\n\n\n"
        "def more():\n"
        "    return first.recent().exclude(title='c')\n\n\n"
        "def use_second():\n"
        "    if first.recent():  # expect: C9003\n"
        "        return 1\n"
        "    return 0\n"
    ),
}

# A view reads the primary key of a book's author through the foreign key; a test module assigns the
# author of a book of its own. What the view's `book.author` is does not depend on whether the test
# module is linted too, before or after the view, or by another worker.
ASSIGNED_ELSEWHERE = {
    "manage.py": CYCLE["manage.py"],
    "shelf/__init__.py": "",
    "shelf/settings.py": CYCLE["shelf/settings.py"],
    "shelf/models.py": (
        "from django.db import models\n\n\n"
        "class Author(models.Model):\n"
        "    name = models.CharField(max_length=10)\n\n\n"
        "class Book(models.Model):\n"
        "    author = models.ForeignKey(Author, models.CASCADE)\n"
    ),
    "shelf/views.py": (
        "from shelf.models import Book\n\n\n"
        "def author_of(book_id):\n"
        "    book = Book.objects.get(pk=book_id)\n"
        "    return book.author.id  # expect: C9001\n"
    ),
    "shelf/test_orphans.py": (
        "from shelf.models import Book\n\n\n"
        "def test_orphan():\n"
        "    book = Book()\n"
        "    book.author = None\n"
    ),
}

# A test module builds views through a factory helper and counts what their get_queryset gives. Beside the
# package `shelf` stands a script `shelf.py`, which the engine names `shelf` too. Whether the script is linted
# before the package's modules, after them or not at all, `shelf` stays the package for the test module's
# imports: the count of the view with its own get_queryset is found, and the one of Django's own get_queryset
# (a value of several kinds) is out of reach, in every run.
SHADOWED = {
    "manage.py": CYCLE["manage.py"].replace("shelf.settings", "config.settings"),
    "config/__init__.py": "",
    "config/settings.py": CYCLE["shelf/settings.py"],
    "shelf/__init__.py": "",
    "shelf/models.py": CYCLE["shelf/models.py"],
    "shelf/views.py": (
        "from django.views.generic import ListView\n\n"
        "from shelf.models import Book\n\n\n"
        "class NewBooksView(ListView):\n"
        "    def get_queryset(self):\n"
        "        return Book.objects.filter(title__startswith=self.request.GET.get('q'))\n\n\n"
        "class AllBooksView(ListView):\n"
        "    model = Book\n"
    ),
    "shelf/tests/__init__.py": "",
    "shelf/tests/test_views.py": (
        "from django.test import RequestFactory\n\n"
        "from shelf import views\n\n\n"
        "def make_view(view_class, request):\n"
        "    view = view_class()\n"
        "    view.setup(request)\n"
        "    return view\n\n\n"
        "def test_no_new_books():\n"
        "    view = make_view(views.NewBooksView, RequestFactory().get('/'))\n"
        "    qs = view.get_queryset()\n"
        "    assert qs.count() == 0  # expect: C9002\n\n\n"
        "def test_no_books():\n"
        "    view = make_view(views.AllBooksView, RequestFactory().get('/'))\n"
        "    qs = view.get_queryset()\n"
        "    assert qs.count() == 0\n"
    ),
    "shelf.py": "import sys\n\n\ndef main():\n    return sys.argv\n",
}

RUN = """\
import json, os, sys
root, entry, jobs, order, only = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
os.chdir(root)
sys.path[:] = [path for path in sys.path if path not in ("", root)]
if entry != "none":
    sys.path.insert(0, root if entry == "root" else entry)
from quillmend.staticanalysis import checker, meta
checker.FILES_PER_WORKER = 1  # workers even for these few files
files = only or meta.get_files_to_check_in_project(["."], project_root=root)
names = sorted(files, reverse=order == "reversed")
records = checker.get_messages(root, dict.fromkeys(names), jobs=jobs)
print(json.dumps(sorted([r["path"], r["line"], r["column"], r["message-id"], r["message"]] for r in records)))
"""


def project_run(root, jobs, order, only=(), search_path_entry="root"):
    """The records of a run in a new interpreter, from the project root, whose module search path starts
    with `search_path_entry` ("root": the project root; "": the working directory, as `python -c` has it;
    "none": neither, as for a host started elsewhere)."""
    done = subprocess.run([sys.executable, "-c", RUN, str(root), search_path_entry, str(jobs), order, *only],
                          capture_output=True, text=True, cwd=root)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


def test_records_do_not_depend_on_how_the_run_is_split(tmp_path, write_tree, expected_marks):
    root = write_tree(tmp_path, CYCLE)
    wanted = sorted(
        [name, line, message_id] for name in CYCLE for line, message_id in expected_marks(root / name)
    )
    baseline = project_run(root, 1, "sorted")
    found = [[path, line, message_id] for path, line, _, message_id, _ in baseline if message_id.startswith("C9")]
    assert found == wanted
    for jobs, order in [(1, "reversed"), (2, "sorted")]:
        assert project_run(root, jobs, order) == baseline, (jobs, order)


def test_an_assignment_in_another_module_does_not_change_what_a_module_infers(tmp_path, write_tree):
    root = write_tree(tmp_path, ASSIGNED_ELSEWHERE)
    view = "shelf/views.py"
    wanted = [[view, 6, "C9001"]]
    for jobs, order, only in [(1, "sorted", [view]), (1, "sorted", []), (1, "reversed", []), (2, "sorted", [])]:
        found = [[path, line, message_id] for path, line, _, message_id, _ in project_run(root, jobs, order, only)
                 if path == view]
        assert found == wanted, (jobs, order, only)


# manage.py in a package below the root, which names its settings module through that package
# (`sandbox/manage.py` naming `sandbox.settings`), and a `src/` layout (`src/manage.py`, the settings a package
# of its own). Whatever the host's module search path holds, and however the run is split, the modules are
# named from their package base: `deploy/settings.py` is `deploy.settings`, not `settings`, and
# `src/store/settings/__init__.py` is `store.settings`, not `src.store.settings`.
SETTINGS_TEXT = (
    "SECRET_KEY = 'x'  # expect: C4005\n"
    "DEBUG = False  # expect: C4010, C4011, C4013, C4014, C4016, C4017\n"
)
LAYOUTS = {
    "manage.py in a package": ("deploy/settings.py", {
        "deploy/__init__.py": "",
        "deploy/manage.py": CYCLE["manage.py"].replace("shelf.settings", "deploy.settings"),
        "deploy/settings.py": SETTINGS_TEXT,
        "deploy/models.py": CYCLE["shelf/models.py"],
    }),
    "src layout": ("src/store/settings/__init__.py", {
        "src/manage.py": CYCLE["manage.py"].replace("shelf.settings", "store.settings"),
        "src/store/__init__.py": "",
        "src/store/settings/__init__.py": SETTINGS_TEXT,
        "src/store/models.py": CYCLE["shelf/models.py"],
    }),
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_modules_of_a_project_below_its_root_are_named_alike_in_every_split(
        tmp_path, write_tree, expected_marks, layout):
    settings, files = layout
    root = write_tree(tmp_path, files)
    wanted = sorted([settings, line, message_id] for line, message_id in expected_marks(root / settings))
    for jobs, entry in [(1, "root"), (2, "root"), (2, ""), (2, "none")]:
        found = [[path, line, message_id]
                 for path, line, _, message_id, _ in project_run(root, jobs, "sorted", search_path_entry=entry)
                 if path == settings]
        assert found == wanted, (jobs, entry)


# A `src/` layout (manage.py in `src/`) beside a package at the repository root (`docs/`): the engine
# takes both the root and `src/` as package bases of the files it checks.
SRC_BESIDE_A_ROOT_PACKAGE = {
    "docs/__init__.py": "",
    "docs/conf.py": "project = 'shelf'\n",
    "src/manage.py": CYCLE["manage.py"].replace("shelf.settings", "proj.settings"),
    "src/proj/__init__.py": "",
    "src/proj/settings.py": SETTINGS_TEXT,
    "src/app/__init__.py": "",
    "src/app/models.py": CYCLE["shelf/models.py"],
    "src/app/views.py": (
        "from app.models import Book\n\n\n"
        "def count_books():\n"
        "    return len(Book.objects.all())  # expect: C9000\n"
    ),
}

SEEDED_RUN = """\
import json, os, sys
from quillmend.staticanalysis import checker, meta
checker.FILES_PER_WORKER = 1  # workers even for these few files
root = os.getcwd()
files = meta.get_files_to_check_in_project(["."], project_root=root)
records = checker.get_messages(root, files, jobs=int(sys.argv[1]))
print(json.dumps(sorted([r["path"], r["line"], r["message-id"], r["module"]] for r in records)))
"""


# A management command named like its application (`shelf/management/commands/shelf.py`, `commands/` with no
# __init__.py): the engine names it `shelf` from its own package base, yet `from shelf import views` in the
# tests must still find the package.
COMMAND_NAMED_LIKE_ITS_APP = {
    **{name: text for name, text in SHADOWED.items() if name != "shelf.py"},
    "shelf/management/__init__.py": "",
    "shelf/management/commands/shelf.py": (
        "from django.core.management.base import BaseCommand\n\n\n"
        "class Command(BaseCommand):\n"
        "    def handle(self, *args, **options):\n"
        "        return None\n"
    ),
}


@pytest.mark.parametrize("jobs", [0, 2])
@pytest.mark.parametrize(
    "layout, module",
    [
        (SRC_BESIDE_A_ROOT_PACKAGE, {"src/proj/settings.py": "proj.settings", "src/app/views.py": "app.views"}),
        (COMMAND_NAMED_LIKE_ITS_APP, {"shelf/tests/test_views.py": "shelf.tests.test_views",
                                      "shelf/management/commands/shelf.py": "shelf"}),
    ],
    ids=["src layout beside a root package", "command named like its application"],
)
def test_modules_are_named_from_their_package_base_under_every_hash_seed(tmp_path, write_tree, expected_marks, layout,
                                                                         module, jobs):
    root = write_tree(tmp_path, layout)
    wanted = sorted([name, line, message_id, module[name]]
                    for name in module for line, message_id in expected_marks(root / name))
    for seed in range(6):
        done = subprocess.run([sys.executable, "-c", SEEDED_RUN, str(jobs)], capture_output=True, text=True, cwd=root,
                              env={**os.environ, "PYTHONHASHSEED": str(seed)})
        assert done.returncode == 0, done.stderr
        found = [record for record in json.loads(done.stdout.splitlines()[-1]) if record[0] in module]
        assert found == wanted, seed


def test_a_file_named_like_a_package_does_not_take_its_place(tmp_path, write_tree, expected_marks):
    root = write_tree(tmp_path, SHADOWED)
    tests = "shelf/tests/test_views.py"
    wanted = sorted([tests, line, message_id] for line, message_id in expected_marks(root / tests))
    # "shelf.py" sorts before "shelf/...": linted first, then last, then not at all, then by a worker.
    for jobs, order, only in [(1, "sorted", []), (1, "reversed", []), (1, "sorted", [tests, "shelf/views.py"]),
                              (2, "sorted", [])]:
        found = [[path, line, message_id] for path, line, _, message_id, _ in project_run(root, jobs, order, only)
                 if path == tests]
        assert found == wanted, (jobs, order, only)


def test_a_command_named_like_its_application_leaves_the_name_to_the_package(tmp_path, write_tree, expected_marks,
                                                                           monkeypatch):
    """A management command in a `commands/` directory that is no package is named after its file, `shelf`,
    like the application package: once it is linted, the package still answers the later imports."""
    import astroid

    from quillmend.staticanalysis import checker

    files = {name: text for name, text in SHADOWED.items() if name != "shelf.py"}
    files["shelf/management/commands/shelf.py"] = (
        "from django.core.management.base import BaseCommand\n\n\n"
        "class Command(BaseCommand):\n"
        "    def handle(self, *args, **options):\n"
        "        return None\n"
    )
    root = write_tree(tmp_path, files)
    monkeypatch.chdir(root)
    checker.get_messages(str(root), {"shelf/management/commands/shelf.py": None})
    kept = astroid.MANAGER.astroid_cache.get("shelf")
    assert kept is None or kept.file.endswith("__init__.py")
    tests = "shelf/tests/test_views.py"
    records = checker.get_messages(str(root), {tests: None})
    assert {(r["line"], r["message-id"]) for r in records if r["message-id"].startswith("C9")} == \
        expected_marks(root / tests)
