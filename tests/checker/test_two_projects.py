"""A host that analyses several projects in one process: each run answers for its own project, not from
the modules of another project with the same module names that an earlier call built."""
from quillmend.staticanalysis import checker, suggest

VIEWS = "from catalog.models import Book\n\n\ndef count():\n    return len(Book.objects.all())\n"

# In the first project Book is a model; in the second a plain class without a manager.
MODEL_PROJECT = {
    "catalog/__init__.py": "",
    "catalog/models.py": "from django.db import models\n\n\nclass Book(models.Model):\n    pass\n",
    "catalog/views.py": VIEWS,
}
PLAIN_PROJECT = {
    "catalog/__init__.py": "",
    "catalog/models.py": "class Book:\n    objects = []\n",
    "catalog/views.py": VIEWS,
}


def ids_of(records):
    return sorted((record["path"], record["line"], record["message-id"]) for record in records)


def test_a_run_does_not_answer_from_another_projects_modules(tmp_path, monkeypatch, write_tree):
    model_root = write_tree(tmp_path / "one", MODEL_PROJECT)
    plain_root = write_tree(tmp_path / "two", PLAIN_PROJECT)

    monkeypatch.chdir(model_root)
    first = checker.get_messages(str(model_root), {"catalog/views.py": None, "catalog/models.py": None})
    assert ("catalog/views.py", 5, "C9000") in ids_of(first)

    # Only the view is checked: the models module is read for inference alone.
    monkeypatch.chdir(plain_root)
    assert ids_of(checker.get_messages(str(plain_root), {"catalog/views.py": None})) == []
    comments = [{"path": "catalog/views.py", "line": 5, "message-id": "C9000", "body": "len"}]
    assert [comment["body"] for comment in suggest.suggest_fixes(comments, str(plain_root))] == ["len"]
