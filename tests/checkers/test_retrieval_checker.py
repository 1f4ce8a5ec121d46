"""The QuerySet rule checker: its ids, message table and hooks run by a real linter."""
import pathlib
import textwrap

import pytest
from pylint.checkers import BaseChecker
from pylint.interfaces import IAstroidChecker

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis import shims  # noqa: F401  (Model.objects chains infer to QuerySets)
from quillmend.staticanalysis.checkers import retrieval

MESSAGES = [
    ("C9000", "queryset-length", "Detects using len(queryset) instead of queryset.count()"),
    ("C9001", "indirect-foreign-key", "Traversting foo.bar.pk instead of using foo.bar_pk"),
    ("C9002", "count-instead-exists", "Using count() where exists() could be better"),
    ("C9003", "truthy-instead-exists", "Using truthy/falsey check on queryset when exists could be better"),
]


def test_codes_name_their_own_ids():
    assert [retrieval.Codes.C9000, retrieval.Codes.C9001, retrieval.Codes.C9002, retrieval.Codes.C9003] == [
        "C9000",
        "C9001",
        "C9002",
        "C9003",
    ]


def test_checker_declares_its_messages_in_order():
    checker = retrieval.Checker
    assert issubclass(checker, BaseChecker)
    assert checker.__implements__ is IAstroidChecker
    assert checker.name == "retrieval"
    assert checker.options == BaseChecker.options
    assert [(key, symbol, text) for key, (_, symbol, text) in checker.msgs.items()] == MESSAGES
    for template, _, _ in checker.msgs.values():
        assert isinstance(template, helpers.context_string)
        assert template == ""


LIBRARY = (pathlib.Path(__file__).parents[1] / "fixtures" / "retrieval" / "library.py").read_text()


@pytest.fixture
def lint(tmp_path, lint_with_checker):
    """(line in `code`, id, args) of every QuerySet rule message a real linter reports on `code`
    written after the fixture library."""

    def run(code):
        offset = LIBRARY.count("\n") + 1
        path = tmp_path / "services.py"
        path.write_text(LIBRARY + "\n" + textwrap.dedent(code))
        messages = lint_with_checker(retrieval.Checker, path)
        return sorted(
            (message.line - offset, message.msg_id, message.msg) for message in messages if message.line > offset
        )

    return run


FOO = {"foo": "bar"}


def qs(text):
    return {"queryset": text}


@pytest.mark.parametrize(
    "code, expected",
    [
        ("if books:\n    pass\n", [(1, "C9003", qs("books"))]),
        ("if books.count():\n    pass\n", [(1, "C9002", qs("books"))]),
        ("if not books:\n    pass\n", [(1, "C9003", qs("books"))]),
        ("if not books.count():\n    pass\n", [(1, "C9002", qs("books"))]),
        ("def f():\n    return not books\n", [(2, "C9003", qs("books"))]),
        ("while not books:\n    pass\n", [(1, "C9003", qs("books"))]),
        # Only `not` tests truth: a negated or inverted count is a number, and so is `+books.count()`.
        ("-books.count()\n", []),
        ("x = ~books.count()\n", []),
        ("x = +books\n", []),
        ("if books.count() > 0:\n    pass\n", [(1, "C9002", qs("books"))]),
        (
            'found = Book.objects.filter(title="a").count() == 0\n',
            [(1, "C9002", qs("Book.objects.filter(title='a')"))],
        ),
        ("if len(books) > 0:\n    pass\n", [(1, "C9000", FOO), (1, "C9002", qs("books"))]),
        ("len(books)\n", [(1, "C9000", FOO)]),
        ("x = len(books or others)\n", [(1, "C9000", FOO)]),
        ("found = (\n    flag and\n    books.count() < 1\n)\n", [(1, "C9002", qs("books"))]),
        ("if flag:\n    pass\nelif books:\n    pass\n", [(3, "C9003", qs("books"))]),
        ("if everything.filter(title='z'):\n    pass\n", [(1, "C9003", qs("everything.filter(title='z')"))]),
        ("x = book.author.id\n", [(1, "C9001", {"me": "book", "related_name": "author", "pk_attribute": "id"})]),
        (
            "x = make_book().author.pk\n",
            [(1, "C9001", {"me": "model", "related_name": "author", "pk_attribute": "pk"})],
        ),
        ("x = book.profile.pk\n", [(1, "C9001", {"me": "book", "related_name": "profile", "pk_attribute": "pk"})]),
        # No finding: other node kinds, other shapes, chains the shims do not cover, keys whose
        # `_id` column is not the related primary key.
        ("while books:\n    pass\n", []),
        ("assert books\n", []),
        ("bool(books)\n", []),
        ("x = books and flag\n", []),
        ("books.exists()\n", []),
        ("x = books.count() != 0\n", []),
        ("if ordered:\n    pass\n", []),
        ("if len(ordered) > 0:\n    pass\n", []),
        ("if book:\n    pass\n", []),
        ("x = book.author.name\n", []),
        ("x = book.readers.pk\n", []),
        ("x = book.notes.pk\n", []),
        ("x = book.by_code.pk\n", []),
        ("x = author.id\n", []),
        # A list, tuple, set or comprehension made from a QuerySet is a plain container: len() and its
        # truth are those of the container, and it has no count() or exists(). Its items are still models.
        ("chosen = list(books)\nif len(chosen) > 0:\n    pass\n", []),
        ("chosen = list(Book.objects.filter(title='x'))\nif not chosen:\n    pass\n", []),
        ("if tuple(books):\n    pass\n", []),
        ("if len(set(books)) == 0:\n    pass\n", []),
        ("if sorted(books):\n    pass\n", []),
        ("if [item for item in books]:\n    pass\n", []),
        (
            "for item in list(books):\n    x = item.author.id\n",
            [(2, "C9001", {"me": "item", "related_name": "author", "pk_attribute": "id"})],
        ),
    ],
)
def test_messages(lint, code, expected):
    assert lint(code) == sorted(expected)


def test_foreign_key_through_self_in_a_model_method(tmp_path, lint_with_checker):
    path = tmp_path / "models.py"
    path.write_text(LIBRARY)
    messages = lint_with_checker(retrieval.Checker, path)
    line = LIBRARY.splitlines().index("        return self.author.id") + 1
    assert [(m.line, m.msg_id, m.msg) for m in messages] == [
        (line, "C9001", {"me": "self", "related_name": "author", "pk_attribute": "id"})
    ]
