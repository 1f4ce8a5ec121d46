"""The migration rules as a lint run reports them: which reads and steps, with what arguments."""
import textwrap
import warnings

import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import migrations

MODELS = """
from django.db import models


class Shelf(models.Model):
    label = models.CharField(max_length=20)


class Book(models.Model):
    title = models.CharField(max_length=20)

    class Meta:
        ordering = ["title"]


class Helper:
    pass
"""

MIGRATION_HEAD = """
from django.db import migrations

"""

MIGRATION_TAIL = """

class Migration(migrations.Migration):
    dependencies = []
    operations = []
"""


@pytest.fixture
def app(tmp_path, monkeypatch):
    """An importable package `library` with a models module and a migrations package, as the cwd."""
    package = tmp_path / "library"
    (package / "migrations").mkdir(parents=True)
    (package / "__init__.py").write_text("")
    (package / "migrations" / "__init__.py").write_text("")
    (package / "models.py").write_text(MODELS)
    monkeypatch.chdir(tmp_path)
    monkeypatch.syspath_prepend(str(tmp_path))
    return tmp_path


def lint(root, source, name="library/migrations/0002_step.py", head=MIGRATION_HEAD, tail=MIGRATION_TAIL):
    """(id, line, args) of every migration message a driver lint of one module reports, in order.

    `source` lines are numbered from 1 after the head's lines."""
    (root / name).write_text(head + textwrap.dedent(source) + tail)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check([name])
    offset = head.count("\n")
    return [(r["message-id"], r["line"] - offset, r["message"]) for r in linter.reporter.messages
            if r["message-id"] in ("C8000", "C8001") or r["type"] == "fatal"]


REVERSE_CASES = [
    ("migrations.RunPython(forwards)", [{"forwards_name": "forwards"}]),
    ("migrations.RunPython(forwards, backwards)", []),
    ("migrations.RunPython(forwards, reverse_code=None)", []),
    ("migrations.RunPython(code=forwards)", [{"forwards_name": "code=forwards"}]),
    ("migrations.RunPython(forwards, atomic=False)", [{"forwards_name": "forwards"}]),
    ("migrations.RunPython(forwards, code=other)", [{"forwards_name": "forwards"}]),
    ("migrations.RunPython(lambda apps, schema: None)", [{"forwards_name": "lambda apps, schema: None"}]),
    ("ops.RunPython(forwards)", [{"forwards_name": "forwards"}]),
    ("RunPython(forwards)", []),
    ("migrations.RunSQL('select 1')", []),
    ("migrations.RunPython(forwards, **options)", [{"forwards_name": "forwards"}]),
    # Nothing names the forwards code: not reported, and the lint goes on.
    ("migrations.RunPython(**options)", []),
    ("migrations.RunPython()", []),
]


@pytest.mark.parametrize("call, expected", REVERSE_CASES)
def test_missing_reverse_code(app, call, expected):
    source = f"""
    from django.db.migrations import RunPython
    ops = migrations
    forwards = backwards = other = options = None
    step = {call}
    """
    assert lint(app, source) == [("C8001", 5, args) for args in expected]


def test_nothing_is_reported_outside_migrations(app):
    source = """
    from library.models import Book
    step = migrations.RunPython(print)
    books = Book.objects.all()
    """
    assert lint(app, source, name="library/tasks.py", tail="") == []
    # A module that only defines a class named Migration is no migration either.
    assert lint(app, source, name="library/migrations/0003_fake.py", tail="\nclass Migration:\n    pass\n") == []


@pytest.mark.parametrize("source, expected", [
    # One message per `objects` read, on the attribute, naming the class.
    ("""
     from library.models import Book
     first = Book.objects.all()
     Book.objects.filter(title="x").count()
     """, [(3, {"name": "Book"}), (4, {"name": "Book"})]),
    # Every model class of the named module counts, whatever the statement lists.
    ("""
     from library.models import Book
     import library.models
     shelves = library.models.Shelf.objects.all()
     """, [(4, {"name": "Shelf"})]),
    ("""
     from .. import models as app_models
     from ..models import Shelf
     shelves = app_models.Book.objects.all()
     """, [(4, {"name": "Book"})]),
    # A package module defines no model: nothing is collected from it.
    ("""
     from library import models
     books = models.Book.objects.all()
     """, []),
    # Reads before the import, other managers, classes made at run time: nothing.
    ("""
     def early():
         return Book.objects.all()
     from library.models import Book
     others = Book._default_manager.all()
     made = type("Book", (), {}).objects
     """, []),
    # An import inside a function counts for the reads after it, in any scope.
    ("""
     import library.models
     def forwards(apps, schema_editor):
         from library.models import Shelf
     def later():
         return library.models.Book.objects.first()
     """, [(6, {"name": "Book"})]),
    ("""
     def forwards(apps, schema_editor):
         from library.models import Book
         Book.objects.all()
     def later():
         from library.models import Shelf
         return Shelf.objects.first()
     """, [(4, {"name": "Book"}), (7, {"name": "Shelf"})]),
    # A module that cannot be found collects nothing, and the file is still checked.
    ("""
     from library.missing import Book
     from library.models import Shelf
     shelves = Shelf.objects.all()
     step = migrations.RunPython(print)
     """, [(4, {"name": "Shelf"}), (5, {"forwards_name": "print"})]),
    # Apps' historical models (the intended way) are never reported.
    ("""
     def forwards(apps, schema_editor):
         Book = apps.get_model("library", "Book")
         Book.objects.all()
     """, []),
])
def test_model_reads(app, source, expected):
    found = lint(app, source)
    assert [(line, args) for _, line, args in found] == expected
    assert all(message_id == ("C8001" if "forwards_name" in args else "C8000") for message_id, _, args in found)


def test_checker_state_is_per_module(app):
    """A class collected in one migration is not reported in the next one."""
    (app / "library/migrations/0002_a.py").write_text(
        MIGRATION_HEAD + "from library.models import Book\n" + MIGRATION_TAIL)
    (app / "library/migrations/0003_b.py").write_text(
        MIGRATION_HEAD + "import library.models\nbooks = library.models.Book.objects.all()\n" + MIGRATION_TAIL)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check(["library/migrations/0002_a.py", "library/migrations/0003_b.py"])
    assert [r["message-id"] for r in linter.reporter.messages if r["message-id"].startswith("C8")] == []


def test_codes_and_messages():
    assert (migrations.Codes.C8000, migrations.Codes.C8001) == ("C8000", "C8001")
    assert [(k, v[1]) for k, v in migrations.Checker.msgs.items()] == [
        ("C8000", "migration-model-import"), ("C8001", "missing-reverse-migration")]
