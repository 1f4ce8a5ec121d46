"""A host that analyses several checkouts of one project in one process: each call answers from the
checkout it is given (or, for the functions that take no project root, from the working directory's),
whatever another checkout with the same module names left in the process. The checkouts lie side by side
below a folder on the module search path (a host keeping them below its own folder), or one inside the
other."""
import os
import time

import astroid
import pytest

from quillmend.staticanalysis import checker, diff, helpers, suggest, transformer

VIEWS = "from shop.models import Book\n\n\ndef count():\n    return len(Book.objects.all())\n"
MODEL = "from django.db import models\n\n\nclass Book(models.Model):\n    pass\n"
PLAIN = "class Book:\n    pass\n"  # in checkout b, no model: len() of its `objects` is no QuerySet's


@pytest.fixture(params=["side by side", "nested"])
def checkouts(request, tmp_path, write_tree, monkeypatch):
    """Checkouts a (Book a model) and b (Book a plain class) of one project, their files aged, so that a
    call keeps the trees it builds for the next."""
    if request.param == "side by side":
        first, second = tmp_path / "checkouts" / "a", tmp_path / "checkouts" / "b"
        monkeypatch.syspath_prepend(str(tmp_path / "checkouts"))
    else:
        first, second = tmp_path / "a", tmp_path / "a" / ".checkouts" / "b"
    for root, models in [(first, MODEL), (second, PLAIN)]:
        write_tree(root, {"shop/__init__.py": "", "shop/models.py": models, "shop/views.py": VIEWS})
    then = time.time() - 7200
    for path in tmp_path.rglob("*"):
        os.utime(path, (then, then))
    return first, second


def project_answers(root, monkeypatch):
    """The records of a project run on the view, and whether the review suggestion fixes its line 5 (the
    project root the working directory, as the README asks)."""
    monkeypatch.chdir(root)
    records = sorted((r["path"], r["line"], r["message-id"]) for r in checker.get_messages(str(root), {"shop/views.py": None}))
    [answer] = suggest.suggest_fixes([{"path": "shop/views.py", "line": 5, "message-id": "C9000", "body": "b"}],
                                     str(root))
    return records, "count()" in answer["body"]


def test_each_project_call_answers_from_its_own_checkout(checkouts, monkeypatch):
    first, second = checkouts
    model, plain = ([("shop/views.py", 5, "C9000")], True), ([], False)
    answers = [project_answers(first, monkeypatch)]
    django_models = astroid.MANAGER.astroid_cache["django.db.models.base"]
    answers += [project_answers(root, monkeypatch) for root in [second, first, second]]
    assert answers == [model, plain, model, plain]
    # Django's trees stay for every checkout.
    assert astroid.MANAGER.astroid_cache["django.db.models.base"] is django_models


def fixed_in_memory(root):
    return "Book.objects.all().count()" in transformer.transform_code(VIEWS, "shop/views.py", None).formatted


def checked_in_memory(root):
    return "C9000" in [record["message-id"] for record in checker.check_code(VIEWS, "shop/views.py", None)]


def fixed_in_review_diff(root):
    atok = helpers.build_atok(VIEWS, modname="shop.views", absolute_path=str(root / "shop" / "views.py"),
                              parse_non_code=True)
    before, after = diff.get_diff_for_python(atok, 5, ["C9000"], {"line_length": 88}, None)
    return before != after


@pytest.mark.parametrize("answer", [fixed_in_memory, checked_in_memory, fixed_in_review_diff],
                         ids=["transform_code", "check_code", "review diff"])
def test_the_calls_without_a_project_root_answer_from_the_working_directorys_checkout(checkouts, monkeypatch,
                                                                                    answer):
    first, second = checkouts
    # As the README asks of a host: the project root is the working directory, and on sys.path.
    for root, other, expected in [(second, first, False), (first, second, True)]:
        project_answers(other, monkeypatch)
        monkeypatch.chdir(root)
        monkeypatch.syspath_prepend(str(root))
        assert answer(root) is expected
