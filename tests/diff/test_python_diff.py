"""Review diffs of Python sources: the source around a flagged statement before and after its fixes."""
import sys

import pytest

from quillmend.staticanalysis import constants, diff

STYLE = {"line_length": 88}

MODELS = """\
from django.db import models
from django.db.models import NullBooleanField


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)  # the title
    flag = NullBooleanField()
    pages = models.CharField(
        max_length=10,
        null=True,
    )
    name = models.CharField(max_length=10)
"""

VIEWS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10)


def count():
    return len(Book.objects.all())
"""

# Comments, blank lines and a string over several lines.
LAYOUT = '''\
def f():
    x = 1
        # indented comment
# top comment

    y = """a
b
c"""
    return x
'''


def python_diff(atok, line, ids, settings_modpath=None):
    return diff.get_diff_for_python(atok=atok, line=line, message_ids=set(ids), code_style=STYLE,
                                    settings_modpath=settings_modpath)


def source_rows(text, numbers):
    lines = text.split("\n")
    return [[number, lines[number - 1].rstrip()] for number in numbers]


def test_a_rename_shows_the_statement_and_the_import_it_extends(parse):
    before, after = python_diff(parse(MODELS), 7, {"C2008"})
    # The import line that the fix extends is listed as well as the statement's context.
    assert before == source_rows(MODELS, [2, 5, 6, 7, 8, 9])
    assert after == [
        [2, "from django.db.models import NullBooleanField, BooleanField"],
        *source_rows(MODELS, [5, 6]),
        [7, "    flag = BooleanField(null=True)"],
        *source_rows(MODELS, [8, 9]),
    ]


def test_a_rewritten_expression(parse):
    before, after = python_diff(parse(VIEWS, "app.views"), 9, {"C9000"})
    assert before == source_rows(VIEWS, [7, 8, 9])  # line 10 lies past the last line break
    assert after == [[7, ""], [8, "def count():"], [9, "    return Book.objects.all().count()"]]


# The source ends the arguments with a comma, so the fixed call keeps one argument a line.
FIXED_PAGES = [
    "    pages = models.CharField(",
    "        max_length=10,",
    '        default="",',
    "        blank=True,",
    "    )",
]


def fixed_rows(first):
    return [[first + index, text] for index, text in enumerate(FIXED_PAGES)]


@pytest.mark.parametrize(
    "line, before_lines, after",
    [
        # Flagged on its first line: the statement with two lines of context on each side; the four
        # lines replaced by five move the line after them down by one.
        (8, range(6, 13), [*source_rows(MODELS, [6, 7]), *fixed_rows(8), [13, source_rows(MODELS, [12])[0][1]]]),
        # Flagged on a continuation line: the statement alone.
        (9, range(8, 12), fixed_rows(8)),
        (10, range(8, 12), fixed_rows(8)),
    ],
)
def test_a_multi_line_statement_is_replaced_whole(parse, line, before_lines, after):
    before, result_after = python_diff(parse(MODELS), line, {"C2000"})
    assert before == source_rows(MODELS, before_lines)
    assert result_after == after


URLS = """\
from django.urls import reverse_lazy


class Shop:
    pass


def detail(request):
    return None


def view(request):
    target = reverse_lazy(
        "shop:detail",
    )
    return target
"""


def test_a_statement_over_three_lines_keeps_the_numbers_of_the_lines_after_it(parse):
    before, after = python_diff(parse(URLS, "shop.views"), 13, {"C6002"})
    assert before == source_rows(URLS, [1, 11, 12, 13, 14, 15, 16])
    assert after == [
        [1, "from django.urls import reverse"],
        *source_rows(URLS, [11, 12]),
        [13, "    target = reverse("],
        [14, '        "shop:detail",'],
        [15, "    )"],
        [16, "    return target"],
    ]


def test_a_flagged_class_line_shows_the_whole_class(parse):
    before, after = python_diff(parse(MODELS), 5, {"C2000"})
    assert before == source_rows(MODELS, range(3, 13))
    # A flagged class line asks about the class line: the fields below it, which have lines of their
    # own, are not fixed with it.
    assert after == before


def test_a_disable_request_adds_the_comment_without_fixing(parse):
    ids = {constants.SKIP_LINE_ID, "C2000"}
    before, after = python_diff(parse(MODELS), 6, ids)
    assert before == source_rows(MODELS, range(4, 9))
    assert after == [
        *source_rows(MODELS, [4, 5]),
        [6, "    title = models.CharField(max_length=10, null=True)  # the title  # quillmend: disable=nullable-string-field"],
        *source_rows(MODELS, [7, 8]),
    ]


@pytest.mark.parametrize(
    "text, line, ids, expected_before",
    [
        (MODELS, 12, {"C2000"}, source_rows(MODELS, [10, 11, 12])),  # nothing to fix on the line
        (MODELS, 6, set(), source_rows(MODELS, range(4, 9))),
        # A text without a line break is one line long, whatever line is flagged.
        ("x = 1", 1, {"C2000"}, [[1, "x = 1"]]),
        # One line and its line break: line 2 holds only the end marker and has no row.
        ("x = 1\n", 1, {"C2000"}, [[1, "x = 1"]]),
    ],
)
def test_without_a_fix_the_after_listing_is_the_before_listing(parse, text, line, ids, expected_before):
    before, after = python_diff(parse(text), line, ids)
    assert before == expected_before
    assert after == expected_before


def test_a_line_without_a_statement_is_shown_unchanged_with_its_context(parse):
    assert python_diff(parse(MODELS), 3, {"C2000"}) == (source_rows(MODELS, range(1, 6)),) * 2
    # Past the end of the text there is nothing to show.
    assert python_diff(parse(MODELS), 30, {"C2000"}) == ([], [])


def test_the_before_listing_shows_each_line_as_it_reads(parse):
    # Comment lines, blank lines and the lines inside a string each show their own text; the empty
    # line after the last line break has no row.
    assert diff.get_python_code_for_lines(atok=parse(LAYOUT), line_numbers=[10, 9, 8, 7, 6, 5, 4, 3, 2, 1]) == [
        [1, "def f():"],
        [2, "    x = 1"],
        [3, "        # indented comment"],
        [4, "# top comment"],
        [5, ""],
        [6, '    y = """a'],
        [7, "b"],
        [8, 'c"""'],
        [9, "    return x"],
    ]


def test_a_listed_string_over_several_lines_keeps_its_rows(parse):
    before, after = python_diff(parse(LAYOUT), 9, set())
    assert before == [[7, "b"], [8, 'c"""'], [9, "    return x"]]
    assert after == before


@pytest.mark.parametrize(
    "text, number, expected",
    [
        (LAYOUT, 1, (1, "def")),
        (LAYOUT, 6, (6, "y")),  # the first token on the line, not the line break before it
        (LAYOUT, 7, (6, '"""a\nb\nc"""')),
        (LAYOUT, 3, (2, "\n")),  # the line break of line 2, as no token starts on line 3
        (LAYOUT, 10, None),  # the end marker
        (LAYOUT, 50, None),
        ("x = 1", 4, None),
    ],
)
def test_token_at_line(parse, text, number, expected):
    token = diff.get_token_at_line(atok=parse(text), number=number)
    assert (token if token is None else (token.start[0], token.string)) == expected


def test_a_second_diff_on_one_parse_sees_the_earlier_fixes(parse):
    atok = parse(MODELS)
    first_before, first_after = python_diff(atok, 8, {"C2000"})
    second_before, second_after = python_diff(atok, 8, {"C2000"})
    # The tree is fixed already, so nothing changes any more; the source text is still the one read.
    assert first_after != first_before
    assert second_before == first_before == second_after


def test_a_span_of_generated_code_on_the_last_line_is_listed(parse):
    settings = "import os\n\nSECRET_KEY = 'x'\nDEBUG = False\n"
    before, after = python_diff(parse(settings, "proj.settings"), 1, {"C4013"}, settings_modpath="proj.settings")
    assert before == source_rows(settings, [1, 2, 3, 4])
    assert after == [*source_rows(settings, [1, 2, 3]), [4, "DEBUG = False"], [5, ""],
                     [6, "SECURE_SSL_REDIRECT = True"]]


def test_a_generated_import_is_shown_at_the_top_and_moves_the_rest_down(parse):
    views = (
        '"""Views."""\n'
        + "".join(f"X{n} = {n}\n" for n in range(2, 10))
        + 'def view(request):\n    return reverse_lazy("home")\n'
    )
    before, after = python_diff(parse(views, "app.views"), 11, {"C6002"})
    assert before == source_rows(views, [2, 9, 10, 11])
    # The import goes below the module's docstring, above its first statement.
    assert after == [
        [2, "from django.urls import reverse"],
        [3, ""],
        [4, "X2 = 2"],
        [11, "X9 = 9"],
        [12, "def view(request):"],
        [13, '    return reverse("home")'],
    ]


def test_an_existing_django_urls_import_takes_reverse(parse):
    views = "from django.urls.base import reverse_lazy\n\n\ndef view(request):\n    return reverse_lazy('home')\n"
    before, after = python_diff(parse(views, "app.views"), 5, {"C6002"})
    assert after == [
        [1, "from django.urls.base import reverse"],
        *source_rows(views, [3, 4]),
        [5, "    return reverse('home')"],
    ]


def test_a_fix_that_cannot_be_computed_is_a_clear_error(parse):
    """A statement the lint checks, nested too deeply for the printer once it is fixed."""
    deep = VIEWS.replace("return len(Book.objects.all())", "return len(Book.objects.all()) + " + " + ".join(["1"] * 250))
    limit = sys.getrecursionlimit()
    with pytest.raises(ValueError, match="Cannot fix line 9: RecursionError"):
        python_diff(parse(deep), 9, {"C9000"})
    assert sys.getrecursionlimit() == limit
