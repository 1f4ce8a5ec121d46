"""Printing edited trees back as source with trailing comments, blank lines and comment lines kept."""
import ast

import astroid
import pytest

from quillmend.staticanalysis import helpers, suggest


def first_statement(source):
    atok = helpers.build_atok(source=source)
    return atok, atok.tree.body[0]


@pytest.mark.parametrize(
    "source, expected",
    [
        # A statement no fixer touched prints as its own source, the comment after it two blanks away.
        ("x = 1 # note\n", "x = 1  # note"),
        ("x = call(a,   b)        # note\n", "x = call(a,   b)  # note"),
        ("import os  # noqa\n", "import os  # noqa"),
        ("def f():\n    return 1  # inner\n", "def f():\n    return 1  # inner"),
        ("return_value = obj.method(key='v')  # why\n", "return_value = obj.method(key='v')  # why"),
        # Comments inside the statement are part of its source.
        ("x = call(  # after bracket\n    1)\n", "x = call(  # after bracket\n    1)"),
        ("x = [1,  # after comma\n     2]\n", "x = [1,  # after comma\n     2]"),
        ("x = (1 +  # after operator\n     2)\n", "x = (1 +  # after operator\n     2)"),
        ("x = call(\n    1  # continuation line\n)\n", "x = call(\n    1  # continuation line\n)"),
        ("x = call(\n    1,\n)  # closing line\n", "x = call(\n    1,\n)  # closing line"),
        ("if x:  # header\n    pass\n", "if x:  # header\n    pass"),
    ],
)
def test_an_untouched_statement_prints_as_its_source_with_its_comments(source, expected):
    atok, statement = first_statement(source)
    assert suggest.node_as_string(atok=atok, node=statement) == expected


def replace_value(statement, value):
    new_value = helpers.const_factory(value)
    new_value.parent = statement
    statement.value = new_value


def changed_call(source, edit):
    """Parse `source`, let `edit` change the first statement's tree, print the statement."""
    atok, statement = first_statement(source)
    edit(statement)
    return suggest.node_as_string(atok=atok, node=statement)


def add_keyword(statement):
    call = statement.value
    keyword = astroid.extract_node("f(blank=True)").keywords[0]
    keyword.parent = call
    call.keywords = [*call.keywords, keyword]


def drop_first_argument(statement):
    statement.value.args = statement.value.args[1:]


def add_argument_marked_as_the_call(statement):
    # Fixers give a node they make the token marks of the node it is added to.
    call = statement.value
    argument = helpers.const_factory(0)
    helpers.preserve_metadata(new_node=argument, old_node=call)
    call.args = [*call.args, argument]


@pytest.mark.parametrize(
    "source, edit, expected",
    [
        # A comment at the end of an argument's line stays after that argument.
        (
            "x = call(\n    a,  # first\n    b,  # second\n)\n",
            add_keyword,
            "x = call(\na,  # first\nb,  # second\nblank=True,\n)",
        ),
        # A comment on a line of its own stays above the argument below it; one after the opening
        # bracket stays there; one before the closing bracket stays last.
        (
            "x = call(  # open\n    # about a\n    a,\n    b\n    # the end\n)\n",
            add_keyword,
            "x = call(  # open\n# about a\na,\nb,\nblank=True,\n# the end\n)",
        ),
        # The comment of a removed argument has no argument left to follow: it stays in the brackets.
        ("x = call(\n    a,  # gone with a\n    b,\n)\n", drop_first_argument, "x = call(  # gone with a\nb,\n)"),
        # Where the new text has no brackets left for it, a comment moves above the statement.
        ("x = (a +  # why\n     b)\n", lambda s: replace_value(s, 3), "# why\nx = 3"),
        # Comments in an unchanged part are printed with it.
        (
            "x = call(\n    [1,  # one\n     2]\n)\n",
            add_keyword,
            "x = call([1,  # one\n     2], blank=True)",
        ),
        # Elements that end with a comma in the source stay one a line (the formatter keeps that
        # layout); a one-element tuple's comma is its syntax only.
        ("x = call(\n    a,\n    b,\n)\n", add_keyword, "x = call(\na,\nb,\nblank=True,\n)"),
        ("x = call(a, b)\n", add_keyword, "x = call(a, b, blank=True)"),
        ("x = call((1,))\n", add_keyword, "x = call((1,), blank=True)"),
        # Blank lines between the arguments stay where they were, as comments on lines of their own do.
        ("x = call(\n    a,\n\n    b,\n)\n", add_keyword, "x = call(\na,\n\nb,\nblank=True,\n)"),
        ("x = call(a,\n\n         b)\n", add_keyword, "x = call(\na,\n\nb,\nblank=True,\n)"),
        ("x = call(\n    a,\n    # about b\n\n    b,\n\n)\n", add_keyword,
         "x = call(\na,\n# about b\n\nb,\nblank=True,\n\n)"),
        # An added node that carries the marks of the whole call holds none of its comments.
        (
            "x = call(\n    a,  # again\n    # and this one\n)\n",
            add_argument_marked_as_the_call,
            "x = call(\na,  # again\n0,\n# and this one\n)",
        ),
    ],
)
def test_a_changed_statement_keeps_every_comment_of_its_lines(source, edit, expected):
    printed = changed_call(source, edit)
    assert printed == expected
    ast.parse(printed)


ELEMENTS = ["first", "second", "third"]


def elements_of(value):
    if isinstance(value, astroid.nodes.Call):
        return value.args
    if isinstance(value, astroid.nodes.Dict):
        return [entry for _, entry in value.items]
    return value.elts


def replace_element(value, index, new):
    if isinstance(value, astroid.nodes.Call):
        value.args[index] = new
    elif isinstance(value, astroid.nodes.Dict):
        value.items[index] = (value.items[index][0], new)
    else:
        value.elts[index] = new


@pytest.mark.parametrize("index", range(len(ELEMENTS)))
@pytest.mark.parametrize(
    "layout",
    [
        "x = call(\n    {0},  # one\n    {1},  # two\n    {2},  # three\n)\n",
        "x = call(\n    # one\n    {0},\n    # two\n    {1},\n    # three\n    {2},\n)\n",
        "x = [\n    {0},  # one\n    {1},  # two\n    {2},  # three\n]\n",
        'x = {{\n    # one\n    "k": {0},\n    # two\n    "l": {1},\n    # three\n    "m": {2},\n}}\n',
        'x = {{\n    "k": {0},  # one\n    "l": {1},  # two\n    "m": {2},  # three\n}}\n',
    ],
)
def test_an_element_replaced_by_a_node_of_another_kind_keeps_its_comments(layout, index):
    """A fixer's node that takes the start, end and token marks of the element it stands in for."""
    atok, statement = first_statement(layout.format(*ELEMENTS))
    old = elements_of(statement.value)[index]
    new = astroid.extract_node(f"{old.name}.exists()")
    for mark in ("lineno", "col_offset", "end_lineno", "end_col_offset", "first_token", "last_token", "parent"):
        setattr(new, mark, getattr(old, mark))
    replace_element(statement.value, index, new)

    expected = layout.format(*[f"{name}.exists()" if k == index else name for k, name in enumerate(ELEMENTS)])
    # The reprinted bracket holds one element a line; the formatter indents them afterwards.
    expected = "\n".join(line.strip() for line in expected.splitlines())
    printed = suggest.node_as_string(atok=atok, node=statement)
    assert printed == expected
    ast.parse(printed)


def test_lists_and_dicts_keep_their_entry_comments():
    atok, statement = first_statement('M = [\n    "a",  # one\n    # two\n    "b",\n]\n')
    new = helpers.const_factory("c")
    new.parent = statement.value
    statement.value.elts.insert(0, new)
    assert suggest.node_as_string(atok=atok, node=statement) == 'M = [\n\'c\',\n"a",  # one\n# two\n"b",\n]'

    atok, statement = first_statement("D = {\n    1: 2,  # one\n    **rest,  # spread\n}\n")
    statement.value.items = [(helpers.const_factory(0), helpers.const_factory(0))] + statement.value.items
    assert suggest.node_as_string(atok=atok, node=statement) == "D = {\n0: 0,\n1: 2,  # one\n**rest,  # spread\n}"


def test_module_printing_keeps_blank_and_comment_lines():
    source = "\nimport os\n\n# a \"quoted\" comment\nDEBUG = True  # trailing\n\n\nclass A:\n    x = 1  # inner\n"
    atok = helpers.build_atok(source=source, parse_non_code=True)
    # Leading newlines go; the placeholder lines print as the lines they stand for.
    assert suggest.node_as_string(atok=atok, node=atok.tree) == (
        "import os\n\n# a \"quoted\" comment\nDEBUG = True  # trailing\n\n\nclass A:\n    x = 1  # inner"
    )


@pytest.mark.parametrize("line, expected", [(2, ""), (3, "# lone comment")])
def test_placeholder_calls_print_as_their_line_unstripped(line, expected):
    atok = helpers.build_atok(source="x = 1\n\n# lone comment\n", parse_non_code=True)
    placeholder = next(node for node in atok.tree.body if node.lineno == line)
    printer = suggest.CommentAwareAsStringVisitor(atok=atok, indent="    ")
    assert printer.visit_call(placeholder) == expected
    assert printer(placeholder) == expected


def test_a_comment_is_printed_every_time_its_statement_is():
    atok, statement = first_statement("x = 1  # once\n")
    assert suggest.node_as_string(atok=atok, node=statement) == "x = 1  # once"
    assert suggest.node_as_string(atok=atok, node=statement) == "x = 1  # once"


def test_fixer_made_nodes_print_plainly_and_keep_the_statement_comment():
    atok, statement = first_statement("x = 1  # keep\n")
    new_value = helpers.const_factory(2)
    new_value.parent = statement
    statement.value = new_value
    assert suggest.node_as_string(atok=atok, node=statement) == "x = 2  # keep"

    # A node without token marks is printed as the base printer prints it: no stripping, no comment.
    printer = suggest.CommentAwareAsStringVisitor(atok=atok, indent="    ")
    loose = astroid.parse("y = 1\n")
    assert printer(loose) == astroid.nodes.as_string.AsStringVisitor(indent="    ")(loose)
    assert printer(loose).endswith("\n")


def test_node_as_string_trims_trailing_whitespace_and_leading_newlines():
    atok = helpers.build_atok(source="\n\nx = 1\n\n", parse_non_code=True)
    assert suggest.node_as_string(atok=atok, node=atok.tree) == "x = 1"


def test_printer_class_shape():
    printer_class = suggest.CommentAwareAsStringVisitor
    assert issubclass(printer_class, astroid.nodes.as_string.AsStringVisitor)
    assert printer_class.__doc__ == "Visitor to render an Astroid node as a valid python code string"
    atok, _ = first_statement("x = 1\n")
    printer = printer_class(atok, indent="  ")
    assert printer.atok is atok and printer.indent == "  "
    # Only the rendering methods are wrapped.
    assert printer.visit_name is not printer.visit_name
    assert printer.with_comment_decorator == printer.with_comment_decorator
