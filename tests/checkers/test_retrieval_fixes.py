"""The QuerySet fixes: the fix registry of the requested ids run over one statement, printed back."""
import pathlib

import pytest
from astroid import nodes
from pylint.checkers.utils import safe_infer

from quillmend.staticanalysis import checker, helpers, suggest, transformer
from quillmend.staticanalysis.checkers import retrieval

LIBRARY = (pathlib.Path(__file__).parents[1] / "fixtures" / "retrieval" / "library.py").read_text()
ALL = {"C9000", "C9001", "C9002", "C9003"}


def parse(code):
    return helpers.build_atok(LIBRARY + "\n" + code + "\n").tree


def fix(code, ids=ALL):
    """The first statement of `code` after the fix registry of `ids` visited it, printed back."""
    tree = parse(code)
    statement = tree.body[len(parse("").body)]
    retrieval.build_transformer_visitor(ids).visit(statement)
    return statement.as_string()


@pytest.mark.parametrize(
    "ids, code, expected",
    [
        ({"C9000"}, "x = len(books)", "x = books.count()"),
        ({"C9000"}, "x = len(books.filter(title='z'))", "x = books.filter(title='z').count()"),
        ({"C9000"}, "x = len(books or others)", "x = (books or others).count()"),
        ({"C9000"}, "x = len(numbers)", "x = len(numbers)"),
        ({"C9001"}, "x = book.author.pk", "x = book.author_id"),
        ({"C9001"}, "x = book.author.id", "x = book.author_id"),
        ({"C9001"}, "x = make_book().profile.pk", "x = make_book().profile_id"),
        ({"C9001"}, "x = book.readers.pk", "x = book.readers.pk"),
        ({"C9001"}, "x = book.by_code.pk", "x = book.by_code.pk"),
        ({"C9001"}, "x = book.notes.pk", "x = book.notes.pk"),
        ({"C9002"}, "x = books.count() > 0", "x = books.exists()"),
        ({"C9002"}, "x = books.count() >= 1", "x = books.exists()"),
        ({"C9002"}, "x = books.count() == 0", "x = not books.exists()"),
        ({"C9002"}, "x = books.count() < 1", "x = not books.exists()"),
        ({"C9002"}, "x = not books.count() == 0", "x = books.exists()"),
        ({"C9002"}, "x = -(books.count() == 0)", "x = -(not books.exists())"),
        ({"C9002"}, "x = flag and not books.count() == 0", "x = flag and books.exists()"),
        ({"C9002", "C9003"}, "if not books.count() < 1:\n    pass", "if books.exists():\n    pass"),
        ({"C9002"}, "x = (books or others).count() > 0", "x = (books or others).exists()"),
        ({"C9002"}, "x = len(books) == 0", "x = len(books) == 0"),
        ({"C9002"}, "x = books.count() != 0", "x = books.count() != 0"),
        ({"C9002"}, "x = not books.count()", "x = not books.exists()"),
        ({"C9002"}, "x = -books.count()", "x = -books.count()"),
        ({"C9002", "C9003"}, "x = ~books.count() + -books", "x = ~books.count() + -books"),
        ({"C9002"}, "if books.count():\n    pass", "if books.exists():\n    pass"),
        ({"C9002"}, "if not books.count():\n    pass", "if not books.exists():\n    pass"),
        ({"C9002"}, "if books:\n    pass", "if books:\n    pass"),
        ({"C9003"}, "if books:\n    pass", "if books.exists():\n    pass"),
        ({"C9003"}, "x = not books", "x = not books.exists()"),
        ({"C9003"}, "if not (books or others):\n    pass", "if not (books or others).exists():\n    pass"),
        ({"C9003"}, "if book:\n    pass", "if book:\n    pass"),
        ({"C9002", "C9003"}, "if books.count():\n    pass", "if books.exists():\n    pass"),
        # Children are fixed before their parent: the comparison then sees the new count() call.
        ({"C9000", "C9002"}, "x = len(books) > 0", "x = books.exists()"),
        ({"C9000"}, "x = len(books) > 0", "x = books.count() > 0"),
        # Where only the truth of the length is read, a count would be the next lint's C9002.
        ({"C9000"}, "assert not len(books)", "assert not books.exists()"),
        ({"C9000"}, "if len(books):\n    pass", "if books.exists():\n    pass"),
        ({"C9000"}, "if not len(books.filter(title='z')):\n    pass",
         "if not books.filter(title='z').exists():\n    pass"),
        ({"C9000"}, "if flag:\n    pass\nelif len(books):\n    pass", "if flag:\n    pass\nelif books.exists():\n    pass"),
        # Truth tests the count rule does not read keep the count.
        ({"C9000"}, "while len(books):\n    pass", "while books.count():\n    pass"),
        ({"C9000"}, "if len(books) and flag:\n    pass", "if books.count() and flag:\n    pass"),
        ({"C9000"}, "x = -len(books)", "x = -books.count()"),
        (ALL, "if len(books) == 0 or book.author.pk:\n    pass", "if not books.exists() or book.author_id:\n    pass"),
        (set(), "x = len(books)", "x = len(books)"),
        # Inside an f-string, whose parts carry no tokens of their own.
        ({"C9000"}, 'x = f"{len(books)} books"', "x = f'{books.count()} books'"),
        ({"C9002"}, 'x = f"{books.count() > 0}"', "x = f'{books.exists()}'"),
        ({"C2000", "C6002"}, "if books:\n    pass", "if books:\n    pass"),
    ],
)
def test_fixes(ids, code, expected):
    assert fix(code, ids) == expected


@pytest.mark.parametrize("statement", [
    "assert not len(books)",
    "if len(books):\n    pass",
    "if not len(books):\n    pass",
    "x = len(books) > 0",
    "x = len(books) == 0",
    # A count compared inside a statement over several lines: C9002 stands on the statement's first line,
    # C9000 on the line of the len() call.
    'y = {\n    "n": numbers,\n    "a": len(books) > 0,\n}',
    "y = call(\n    numbers,\n    len(books) == 0,\n)",
])
def test_fixing_what_the_lint_reports_leaves_nothing_for_the_next_lint(statement, monkeypatch, tmp_path):
    """The whole-file fixer, asked for exactly the ids the lint reports, as a host asks."""
    monkeypatch.chdir(tmp_path)
    code = LIBRARY + "\n" + statement + "\n"
    (tmp_path / "library.py").write_text(code)

    def queryset_records(text):
        return [r for r in checker.check_code(text, "library.py", None) if r["message-id"] in ALL]

    whitelist = {}
    for record in queryset_records(code):
        whitelist.setdefault(record["line"], []).append(record["message-id"])
    assert "C9000" in {i for ids in whitelist.values() for i in ids}
    [fixed] = transformer.transform_files(tmp_path, {"library.py": whitelist})
    assert fixed.text != code and queryset_records(fixed.text) == []


# One element for each fix, the count comparisons (C9002) replaced by a node of another kind (a call,
# a `not`): (source, fixed).
ELEMENTS = [
    ("books.count() > 0", "books.exists()"),
    ("len(books)", "books.count()"),
    ("book.author.pk", "book.author_id"),
    ("not books", "not books.exists()"),
    ("others.count() == 0", "not others.exists()"),
]
BRACKETS = {"dict": ("y = {{\n{}}}\n", '"k{}": {}'), "call": ("y = call(\n{})\n", "{1}"),
            "list": ("y = [\n{}]\n", "{1}")}


def bracketed(bracket, comments, elements):
    """A statement with `elements` one a line in `bracket`, each with a comment after it or above it."""
    outer, element = BRACKETS[bracket]
    lines = []
    for number, text in enumerate(elements):
        text = element.format(number, text)
        lines.append(f"    # c{number}\n    {text},\n" if comments == "above" else f"    {text},  # c{number}\n")
    return outer.format("".join(lines))


def bracketed_statements(bracket, comments, rotation):
    """The statement before and after the fixes, every fix once, each element in a different place."""
    rotated = ELEMENTS[rotation:] + ELEMENTS[:rotation]
    return (bracketed(bracket, comments, [before for before, _ in rotated]),
            bracketed(bracket, comments, [after for _, after in rotated]))


def whole_statement_whitelist(code, statement):
    first = code.count("\n") - statement.count("\n") + 1
    return {line: sorted(ALL) for line in range(first, code.count("\n") + 1)}


@pytest.mark.parametrize("rotation", range(len(ELEMENTS)))
@pytest.mark.parametrize("comments", ["after", "above"])
@pytest.mark.parametrize("bracket", sorted(BRACKETS))
def test_comments_of_a_reprinted_bracket_stay_beside_their_fixed_elements(bracket, comments, rotation, monkeypatch,
                                                                         tmp_path):
    """Whatever kind of node a fix puts in an element's place, first, inside or last."""
    monkeypatch.chdir(tmp_path)
    before, after = bracketed_statements(bracket, comments, rotation)
    code = LIBRARY + "\n" + before
    (tmp_path / "library.py").write_text(code)
    whitelist = whole_statement_whitelist(code, before)
    [fixed] = transformer.transform_files(tmp_path, {"library.py": whitelist})
    assert fixed.text == LIBRARY + "\n" + after


def fixed_by_each_entry(entry, root, code, whitelist):
    """The fixed statement as `entry` gives it back: from the end of the library on (the in-memory fixer
    leaves out the module's last line break)."""
    if entry == "transform_code":
        text, _ = transformer.transform_code(code, "library.py", None)
        text += "\n"
    elif entry == "suggest_fixes":
        comments = [{"path": "library.py", "line": line, "message-id": message_id, "body": "b"}
                    for line, ids in whitelist.items() for message_id in ids]
        [block] = {comment["body"] for comment in suggest.suggest_fixes(comments, str(root)) if "```suggestion" in comment["body"]}
        return block.split("```suggestion\n", 1)[1].split("```", 1)[0]
    elif entry == "trasform_files_in_place":
        transformer.trasform_files_in_place(str(root), {"library.py": whitelist})
        text = (root / "library.py").read_text()
    else:
        [fixed] = transformer.transform_files(root, {"library.py": whitelist})
        text = fixed.text
    return text[text.index("numbers = [1, 2]\n") + len("numbers = [1, 2]\n\n"):]


@pytest.mark.parametrize("entry", ["transform_files", "trasform_files_in_place", "transform_code", "suggest_fixes"])
@pytest.mark.parametrize("bracket, comments, rotation", [("dict", "after", 2), ("list", "above", 1)])
def test_every_entry_keeps_the_comments_of_a_fixed_element_beside_it(entry, bracket, comments, rotation, monkeypatch,
                                                                     tmp_path):
    monkeypatch.chdir(tmp_path)
    before, after = bracketed_statements(bracket, comments, rotation)
    code = LIBRARY + "\n" + before
    (tmp_path / "library.py").write_text(code)
    assert fixed_by_each_entry(entry, tmp_path, code, whole_statement_whitelist(code, before)) == after


def test_length_fix_takes_the_place_of_the_call():
    tree = parse("x = len(self_items.filter(active=True))")
    call = tree.body[-1].value
    replacement = retrieval.transform_queryset_length(call)
    assert replacement.as_string() == "self_items.filter(active=True).count()"
    assert (replacement.lineno, replacement.col_offset, replacement.parent) == (call.lineno, call.col_offset, call.parent)
    assert replacement.first_token is call.first_token


def test_foreign_key_fix_keeps_the_object_node():
    tree = parse("x = order.customer.pk")
    attribute = tree.body[-1].value
    owner = attribute.expr.expr
    replacement = retrieval.transform_indirect_fk_lookup(attribute)
    assert replacement.as_string() == "order.customer_id"
    assert replacement.expr is owner
    assert (replacement.lineno, replacement.col_offset) == (attribute.expr.lineno, attribute.expr.col_offset)
    # It stands for the source of the whole `order.customer.pk`: a reprinted bracket keeps its comments beside it.
    assert (replacement.end_lineno, replacement.end_col_offset) == (attribute.end_lineno, attribute.end_col_offset)
    assert (replacement.first_token, replacement.last_token) == (attribute.first_token, attribute.last_token)
    # The new node is part of the tree: lookups from it and from the object before it reach the module.
    assert replacement.parent is attribute.parent
    assert owner.parent is replacement
    assert owner.statement() is tree.body[-1]
    assert replacement.root() is tree


def test_if_fixes_change_the_statement_in_place():
    tree = parse("if books:\n    pass")
    statement = tree.body[-1]
    assert retrieval.build_transformer_visitor(["C9003"]).visit(statement) is statement
    assert statement.test.as_string() == "books.exists()"
    assert statement.test.parent is statement


def test_registrations_follow_the_sorted_ids():
    visitor = retrieval.build_transformer_visitor(["C9003", "C9002"])
    order = [(cls.__name__, fixer.__name__) for cls, entries in visitor.transforms.items() for fixer, _ in entries]
    assert order == [
        ("Compare", "transform_queryset_exists_compare"),
        ("UnaryOp", "transform_queryset_exists_count_unaryop"),
        ("UnaryOp", "transform_queryset_exists_naked_unaryop"),
        ("If", "transform_queryset_exists_count_if"),
        ("If", "transform_queryset_exists_naked_if"),
    ]
    assert not retrieval.build_transformer_visitor([]).transforms
    assert not retrieval.build_transformer_visitor(["C2000", "C6002"]).transforms


def test_ids_that_cannot_be_sorted_fail_before_registering():
    with pytest.raises(TypeError):
        retrieval.build_transformer_visitor(["C9000", 1])


def test_emptied_negation_still_infers_as_its_operand():
    # `not rows.count() == 0` becomes `rows.exists()` by emptying the `not`; code fixed later on
    # the same tree still infers through that node (Rows.exists returns True).
    tree = parse("found = not rows.count() == 0\nlater = found")
    retrieval.build_transformer_visitor({"C9002"}).visit(tree.body[-2])
    assert tree.body[-2].as_string() == "found = rows.exists()"
    inferred = safe_infer(tree.body[-1].value)
    assert isinstance(inferred, nodes.Const) and inferred.value is True
    # and a later truth-test fix on the same name runs without error
    assert not retrieval.is_queryset(tree.body[-1].value)
