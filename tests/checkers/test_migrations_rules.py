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
     def forwards(apps, schema_editor):
         first = Book.objects.all()
         Book.objects.filter(title="x").count()
     """, [(4, {"name": "Book"}), (5, {"name": "Book"})]),
    # Every model class of the named module counts, whatever the statement lists.
    ("""
     from library.models import Book
     import library.models
     def forwards(apps, schema_editor):
         return library.models.Shelf.objects.all()
     """, [(5, {"name": "Shelf"})]),
    ("""
     from .. import models as app_models
     from ..models import Shelf
     def forwards(apps, schema_editor):
         return app_models.Book.objects.all()
     """, [(5, {"name": "Book"})]),
    # A package module defines no model: nothing is collected from it.
    ("""
     from library import models
     def forwards(apps, schema_editor):
         return models.Book.objects.all()
     """, []),
    # Reads before the import, other managers, classes made at run time: nothing.
    ("""
     def early(apps, schema_editor):
         return Book.objects.all()
     from library.models import Book
     def forwards(apps, schema_editor):
         others = Book._default_manager.all()
         made = type("Book", (), {}).objects
     """, []),
    # An import inside a function counts for the reads after it, in any scope.
    ("""
     import library.models
     def forwards(apps, schema_editor):
         from library.models import Shelf
     def backwards(apps, schema_editor):
         return library.models.Book.objects.first()
     """, [(6, {"name": "Book"})]),
    ("""
     def forwards(apps, schema_editor):
         from library.models import Book
         Book.objects.all()
     def backwards(apps, schema_editor):
         from library.models import Shelf
         return Shelf.objects.first()
     """, [(4, {"name": "Book"}), (7, {"name": "Shelf"})]),
    # A module that cannot be found collects nothing, and the file is still checked.
    ("""
     from library.missing import Book
     from library.models import Shelf
     step = migrations.RunPython(lambda apps, schema_editor: Shelf.objects.all())
     step = migrations.RunPython(print)
     """, [(4, {"forwards_name": "lambda apps, schema_editor: Shelf.objects.all()"}), (4, {"name": "Shelf"}),
           (5, {"forwards_name": "print"})]),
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


@pytest.mark.parametrize("source, lines", [
    # A helper kept beside the migrations, registered in a table and never run by a step: it has no
    # registry of historical models to ask, so nothing is reported; module-level code neither.
    ("""
     from library.models import Book
     def rewrite_change(change, reverting):
         return Book.objects.filter(pk=change)
     REWRITERS = {"book": rewrite_change}
     COUNT = Book.objects.count()
     """, []),
    # Code a RunPython step runs, whatever its parameters are called, and what that code calls.
    ("""
     from library.models import Book
     def fill(registry, editor):
         return refresh(Book.objects.all())
     def refresh(books):
         return Book.objects.update(title="")
     step = migrations.RunPython(fill, reverse_code=migrations.RunPython.noop)
     """, [4, 6]),
    ("""
     from library.models import Book
     def empty(registry, editor):
         pass
     step = migrations.RunPython(code=empty, reverse_code=lambda a, e: [b for b in Book.objects.all()])
     """, [5]),
    # The (apps, schema_editor) signature alone, and a lambda nested in such code.
    ("""
     from library.models import Book
     def forwards(apps, schema):
         return sorted(apps.get_model("library", "Shelf").objects.all(), key=lambda s: Book.objects.count())
     """, [4]),
])
def test_only_migration_code_is_judged(app, source, lines):
    assert [line for message_id, line, _ in lint(app, source) if message_id == "C8000"] == lines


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
