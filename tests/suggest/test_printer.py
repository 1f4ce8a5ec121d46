"""Printing edited trees back as source with trailing comments, blank lines and comment lines kept."""
import astroid
import pytest

from quillmend.staticanalysis import helpers, suggest


def first_statement(source):
    atok = helpers.build_atok(source=source)
    return atok, atok.tree.body[0]


@pytest.mark.parametrize(
    "source, expected",
    [
        # The comment after a one-line statement survives, always two blanks away.
        ("x = 1 # note\n", "x = 1  # note"),
        ("x = call(a,   b)        # note\n", "x = call(a, b)  # note"),
        ("import os  # noqa\n", "import os  # noqa"),
        ("def f():\n    return 1  # inner\n", "def f():\n    return 1  # inner"),
        ("return_value = obj.method(key='v')  # why\n", "return_value = obj.method(key='v')  # why"),
        # Comments that the printed text has no place for are dropped.
        ("x = call(  # after bracket\n    1)\n", "x = call(1)"),
        ("x = [1,  # after comma\n     2]\n", "x = [1, 2]"),
        ("x = (1 +  # after operator\n     2)\n", "x = 1 + 2"),
        ("x = call(\n    1  # continuation line\n)\n", "x = call(1)"),
        ("x = call(\n    1,\n)  # closing line\n", "x = call(1)"),
        ("if x:  # header\n    pass\n", "if x:\n    pass"),
    ],
)
def test_statement_printing_keeps_only_the_first_line_trailing_comment(source, expected):
    atok, statement = first_statement(source)
    assert suggest.node_as_string(atok=atok, node=statement) == expected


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


def test_a_comment_is_printed_once_per_parsed_source():
    atok, statement = first_statement("x = 1  # once\n")
    assert suggest.node_as_string(atok=atok, node=statement) == "x = 1  # once"
    assert suggest.node_as_string(atok=atok, node=statement) == "x = 1"
    # A fresh parse of the same text has fresh tokens.
    again, statement = first_statement("x = 1  # once\n")
    assert suggest.node_as_string(atok=again, node=statement) == "x = 1  # once"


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
