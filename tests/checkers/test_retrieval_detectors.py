"""The QuerySet detectors on code written over the fixture models of tests/fixtures/retrieval."""
import pathlib

import astroid
import pytest

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import retrieval

LIBRARY = (pathlib.Path(__file__).parents[1] / "fixtures" / "retrieval" / "library.py").read_text()


def expression(code):
    """The expression of the last line of `code`, parsed after the fixture library."""
    tree = helpers.build_atok(LIBRARY + "\n" + code + "\n").tree
    return tree.body[-1].value


def method_return(name):
    """The returned expression of a method of Book in the fixture library."""
    tree = helpers.build_atok(LIBRARY).tree
    book = next(node for node in tree.body if getattr(node, "name", None) == "Book")
    return next(node for node in book.body if getattr(node, "name", None) == name).body[-1].value


@pytest.mark.parametrize(
    "code, expected",
    [
        ("len(Book.objects.all())", True),
        ('len(Book.objects.filter(title="x").exclude(pk=1))', True),
        ("len(books)", True),
        ("len(books or others)", True),
        ("len(books, 1)", False),
        ("len(obj=books)", False),
        ("import builtins\nbuiltins.len(books)", False),
        ("len([1, 2])", False),
        ("len(numbers)", False),
        # A chain the inference shims do not follow is no QuerySet value.
        ("len(ordered)", False),
        ('len(Book.objects.order_by("title"))', False),
        ("len(book)", False),
        ("books.count()", False),
    ],
)
def test_is_queryset_length(code, expected):
    assert bool(retrieval.is_queryset_length(expression(code))) is expected


@pytest.mark.parametrize(
    "code, expected",
    [
        ('Book.objects.filter(title="x").count()', True),
        ("everything.count()", True),
        ("books.count(flag=True)", True),
        ("books.count(1)", False),
        ("[1, 2].count()", False),
        ("numbers.count()", False),
        ("count()", False),
        ("books.exists()", False),
        ("len(books)", False),
    ],
)
def test_is_queryset_count(code, expected):
    assert bool(retrieval.is_queryset_count(expression(code))) is expected


@pytest.mark.parametrize(
    "code, exists, not_exists",
    [
        ("books.count() > 0", True, False),
        ("books.count() >= 1", True, False),
        ("books.count() == 0", False, True),
        ("books.count() < 1", False, True),
        ("books.count() > 0.0", True, False),
        ("books.count() >= minimum", True, False),
        ("books.count() > 1", False, False),
        ("books.count() != 0", False, False),
        ("books.count() <= 0", False, False),
        ("books.count() == flag", False, False),
        ("0 < books.count() < 5", False, False),
    ],
)
def test_comparison_shapes(code, exists, not_exists):
    ops = expression(code).ops
    assert bool(retrieval.is_compare_exists(ops)) is exists
    assert bool(retrieval.is_compare_not_exists(ops)) is not_exists


@pytest.mark.parametrize(
    "code, count_form, length_form",
    [
        ("books.count() > 0", True, False),
        ("books.count() >= minimum", True, False),
        ("books.count() < 1", True, False),
        ("books.count() != 0", False, False),
        ("0 < books.count()", False, False),
        ("numbers.count() == 0", False, False),
        ("len(books) > 0", False, True),
        ("len(books) == 0", False, True),
        ("len(numbers) == 0", False, False),
    ],
)
def test_comparisons_that_test_for_rows(code, count_form, length_form):
    node = expression(code)
    assert bool(retrieval.is_inefficient_queryset_exists(node)) is count_form
    assert bool(retrieval.is_queryset_length_exists(node)) is length_form


@pytest.mark.parametrize(
    "code, expected",
    [
        ("books", True),
        ("books.filter(title='z')", True),
        ("rows", True),
        ("books.count()", False),
        ("book", False),
        ("not books", False),
        ("[books]", False),
        ("books.count() > 0", False),
        ("undefined_name", False),
        # Python's own predicates and counts give a bool or an int, whatever they are given ...
        ("isinstance(books, QuerySet)", False),
        ("hasattr(books, 'filter')", False),
        ("len(books)", False),
        ("bool(books)", False),
        # ... but a name the module binds itself is that binding, whatever it is called.
        ("def isinstance(*args):\n    return books\nisinstance(books, QuerySet)", True),
        ("len = lambda value: value\nlen(books)", True),
        ("from builtins import *\nbool(books)", False),
        # `and` / `or` give one of their operands.
        ("[] or books", True),
        ("books.count() > 1 and not books or isinstance(books, QuerySet)", False),
    ],
)
def test_is_queryset(code, expected):
    assert bool(retrieval.is_queryset(expression(code))) is expected


@pytest.mark.parametrize(
    "code, expected",
    [
        ("book.author.id", True),
        ("book.author.pk", True),
        ("make_book().author.pk", True),
        ("book.profile.id", True),  # one-to-one key
        ("book.by_none.pk", True),  # to_field=None is the primary key
        ("book.by_id.pk", True),  # to_field naming the primary key
        ("book.by_code.pk", False),  # book.by_code_id holds the code, not the key
        ("book.keyed.pk", False),  # to_field given by position
        ("book.publisher.pk", True),  # to_field naming a declared primary key
        ("book.readers.pk", False),  # many-to-many: there is no readers_id
        ("book.notes.pk", False),  # generic relation
        ("book.author.name", False),
        ("book.title.id", False),
        ("author.id", False),
        ("Book.author.id", False),
        ("undefined_name.author.id", False),
    ],
)
def test_is_indirect_fk_lookup(code, expected):
    assert bool(retrieval.is_indirect_fk_lookup(expression(code))) is expected


def test_indirect_fk_lookup_through_self():
    assert retrieval.is_indirect_fk_lookup(method_return("author_key"))


@pytest.mark.parametrize(
    "detector",
    [
        retrieval.is_queryset_length,
        retrieval.is_queryset_count,
        retrieval.is_indirect_fk_lookup,
        retrieval.is_inefficient_queryset_exists,
        retrieval.is_queryset_length_exists,
    ],
)
@pytest.mark.parametrize("code", ["books", "x = 1", "pass", "lambda: books", "f'{books}'"])
def test_unexpected_shapes_are_no_finding(detector, code):
    tree = helpers.build_atok(LIBRARY + "\n" + code + "\n").tree
    last = tree.body[-1]
    for node in (last, *last.get_children()):
        assert not detector(node)


@pytest.mark.parametrize("ops", [[], None, [(">",)], [(">", 1, 2)], "ops", [(">", astroid.extract_node("0")), ("<", None)]])
def test_operator_lists_outside_the_shapes(ops):
    assert not retrieval.is_compare_exists(ops)
    assert not retrieval.is_compare_not_exists(ops)
