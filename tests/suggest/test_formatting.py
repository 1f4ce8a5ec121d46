"""Formatting generated code with black in the file's own quote style."""
import ast
import time
import warnings

import black
import black.linegen
import pytest

from quillmend.staticanalysis import suggest

TO_DOUBLE = ("'", '"')
TO_SINGLE = ('"', "'")


@pytest.mark.parametrize(
    "source, target",
    [
        ("", TO_DOUBLE),
        ("x = 'a' + \"b\"\n", TO_DOUBLE),
        ("x = 'a'\n", TO_SINGLE),
        ('x = "a"\n', TO_DOUBLE),
        # Every quote counts: comments, docstrings, each quote of a triple quote.
        ("x = 1  # it's\n", TO_SINGLE),
        ("'''doc'''\nx = \"a\" + \"b\"\n", TO_SINGLE),
    ],
)
def test_comma_character_target_follows_the_quote_the_file_uses_most(source, target):
    assert suggest.get_comma_character_target(source) == target


@pytest.mark.parametrize(
    "target, literal, expected",
    [
        (TO_DOUBLE, "'abc'", '"abc"'),
        (TO_DOUBLE, '"abc"', '"abc"'),
        (TO_DOUBLE, "''", '""'),
        (TO_DOUBLE, r"'it\'s'", '"it\'s"'),
        (TO_DOUBLE, '"it\'s"', '"it\'s"'),
        (TO_DOUBLE, "'say \"hi\"'", "'say \"hi\"'"),
        # A needless escape of the new quote goes; the literal keeps its quotes.
        (TO_DOUBLE, r"'say \"hi\"'", "'say \"hi\"'"),
        (TO_SINGLE, '"abc"', "'abc'"),
        (TO_SINGLE, "'abc'", "'abc'"),
        (TO_SINGLE, '"it\'s"', '"it\'s"'),
        # The preferred quote is left only when that saves backslashes.
        (TO_SINGLE, r"'it\'s'", '"it\'s"'),
        # Triple quotes: single ones move to double ones whatever the target, double ones stay.
        (TO_SINGLE, "'''doc'''", '"""doc"""'),
        (TO_DOUBLE, "'''doc'''", '"""doc"""'),
        (TO_SINGLE, '"""doc"""', '"""doc"""'),
        # ... unless that needs a backslash.
        (TO_DOUBLE, "'''ends with \"'''", "'''ends with \"'''"),
        # Raw literals: never gain or lose backslashes.
        (TO_DOUBLE, "r'a\"b'", "r'a\"b'"),
        (TO_DOUBLE, r"r'\d+'", r'r"\d+"'),
        (TO_DOUBLE, r"R'\d+'", r'R"\d+"'),
        # Formatted literals whose field would need a backslash stay.
        (TO_DOUBLE, "f'{x[\"k\"]}'", "f'{x[\"k\"]}'"),
        (TO_DOUBLE, "f'{x}'", 'f"{x}"'),
        (TO_DOUBLE, "Rb'x'", 'Rb"x"'),
        (TO_SINGLE, 'F"x"', "F'x'"),
        (TO_SINGLE, 'bR"x"', "bR'x'"),
    ],
)
def test_normalize_string_quotes(target, literal, expected):
    assert suggest.normalize_string_quotes(comma_character_target=target, s=literal) == expected


def test_backwards_compatible_hook_changes_the_leaf_in_place():
    class Leaf:
        value = "'abc'"

    leaf = Leaf()
    assert suggest.normalize_string_quotes_backwards_compatible(comma_character_target=TO_DOUBLE, leaf=leaf) is None
    assert leaf.value == '"abc"'


STYLE = {"line_length": 88, "target_versions": [black.TargetVersion.PY38]}


@pytest.mark.parametrize(
    "target, expected",
    [
        (TO_DOUBLE, 'x = {"a": "b", "c": "it\'s"}'),
        (TO_SINGLE, "x = {'a': 'b', 'c': \"it's\"}"),
    ],
)
def test_format_code_uses_the_files_quotes(target, expected):
    code = "x = {'a' : \"b\", 'c': \"it's\"}\n"
    assert suggest.format_code(code=code, indentation="", code_style=STYLE, comma_character_target=target) == expected


def test_format_code_follows_the_line_length():
    code = "result = compute(first_argument, second_argument, third_argument)\n"
    wide = suggest.format_code(code, "", {"line_length": 120, "target_versions": []}, TO_DOUBLE)
    narrow = suggest.format_code(code, "", {"line_length": 40, "target_versions": []}, TO_DOUBLE)
    assert wide == code.strip()
    assert narrow == "result = compute(\n    first_argument,\n    second_argument,\n    third_argument,\n)"


@pytest.mark.parametrize(
    "versions, trailing_comma",
    [
        # Versions before 3.6 cannot take a comma after **kwargs in a signature.
        ([black.TargetVersion.PY35], False),
        ([black.TargetVersion.PY36, black.TargetVersion.PY39], True),
        ({black.TargetVersion.PY310}, True),
    ],
)
def test_format_code_follows_the_target_versions(versions, trailing_comma):
    code = "def function(first_argument, second_argument, *arguments, **keyword_arguments): pass\n"
    formatted = suggest.format_code(code, "", {"line_length": 40, "target_versions": versions}, TO_DOUBLE)
    assert ("    **keyword_arguments,\n" in formatted) is trailing_comma
    assert ("    **keyword_arguments\n" in formatted) is not trailing_comma


def test_format_code_indents_code_lines_only_and_trims_newlines():
    code = "\n\nif x:\n    y = 1\n\n\n\ndef f():\n    pass\n\n\n"
    formatted = suggest.format_code(code, "    ", STYLE, TO_DOUBLE)
    assert formatted == "    if x:\n        y = 1\n\n\n    def f():\n        pass"


def hook_owner():
    return black if hasattr(black, "normalize_string_quotes") else black.linegen


@pytest.mark.parametrize(
    "code, code_style, error",
    [
        ("x = 'a'\n", STYLE, None),
        ("def broken(:\n", STYLE, black.InvalidInput),
        ("x = 1\n", {"line_length": "long", "target_versions": []}, Exception),
        # The two settings the formatter always sets cannot come from the code style.
        ("x = 1\n", {"string_normalization": False}, TypeError),
    ],
)
def test_format_code_puts_black_quote_hook_back(code, code_style, error):
    before = hook_owner().normalize_string_quotes
    if error is None:
        suggest.format_code(code, "", code_style, TO_SINGLE)
    else:
        with pytest.raises(error):
            suggest.format_code(code, "", code_style, TO_SINGLE)
    assert hook_owner().normalize_string_quotes is before


def test_format_code_requotes_every_literal_of_a_split_statement():
    code = 'def f(a="x"):\n    """Doc\'s."""\n    return {"first_key": "b", "c": u"d", "e": f"{a}"}\n'
    formatted = suggest.format_code(code, "  ", {"line_length": 30, "target_versions": []}, TO_SINGLE)
    assert formatted == (
        "  def f(a='x'):\n"
        '      """Doc\'s."""\n'
        "      return {\n"
        "          'first_key': 'b',\n"
        "          'c': 'd',\n"
        "          'e': f'{a}',\n"
        "      }"
    )


@pytest.mark.parametrize("target", [TO_DOUBLE, TO_SINGLE])
@pytest.mark.parametrize(
    "literal",
    ["'abc'", '"abc"', "''", r"'it\'s'", '"it\'s"', "'say \"hi\"'", r"'say \"hi\"'", r'"a\"b"', "'''doc'''",
     '"""doc"""', "r'a\"b'", r"r'\d+'", "f'{x[\"k\"]}'", "f'{x}'", "Rb'x'", "rb\"x\""],
)
def test_formatted_literals_are_normalised_as_the_hook_would(target, literal):
    expected = suggest.normalize_string_quotes(comma_character_target=target, s=literal)
    assert suggest.format_code(f"x = {literal}\n", "", STYLE, target) == f"x = {expected}"



def test_format_code_keeps_blacks_mode_notice_from_the_host():
    """The mode asks for experimental string processing on purpose; black's notice about it would reach
    the host once per suggestion. The host's own warning filters are left as they were."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        filters = list(warnings.filters)
        assert suggest.format_code("x = 'a'\n", "", STYLE, TO_DOUBLE) == 'x = "a"'
        assert warnings.filters == filters


def test_format_code_requotes_literals_after_a_text_holding_a_line_separator():
    """Line positions count line feeds only, as the tokenizer does: a U+2028 inside a literal (a line
    boundary to str.splitlines) put every later requoted literal in the wrong place."""
    code = 'x = call("a\u2028b", "' + "word " * 30 + '")\n'
    formatted = suggest.format_code(code, "", {"line_length": 50}, TO_SINGLE)
    tree = ast.parse(formatted)
    first, second = tree.body[0].value.args
    assert (first.value, second.value) == ("a\u2028b", "word " * 30)
    assert '"' not in formatted


def two_literal_list(count):
    return "x = [\n" + "".join(f'    "k{i} " "v{i}",\n' for i in range(count)) + "]\n"


def test_format_code_of_a_statement_with_many_string_pieces_takes_linear_time():
    """black's string processing on 800 two-literal concatenations in one statement took six minutes;
    beyond a budget of string pieces a statement keeps its literals as written."""
    started = time.process_time()
    formatted = suggest.format_code(two_literal_list(800), "", STYLE, TO_DOUBLE)
    assert time.process_time() - started < 30
    assert formatted == two_literal_list(800).strip("\n")
    # Within the budget string processing still applies: the concatenations are merged.
    assert suggest.format_code(two_literal_list(3), "", STYLE, TO_DOUBLE) == (
        'x = [\n    "k0 v0",\n    "k1 v1",\n    "k2 v2",\n]')
