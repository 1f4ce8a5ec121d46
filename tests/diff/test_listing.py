"""The context range around a flagged region, and the merge of a before listing with replacement spans."""
import pytest

from quillmend.staticanalysis import diff


@pytest.mark.parametrize(
    "token_start, token_end, line_count, expand, expected",
    [
        (10, 10, 20, True, [8, 9, 10, 11, 12]),
        (10, 12, 20, False, [10, 11, 12]),
        # A file of one line shows that line, whatever the region.
        (5, 7, 1, True, [1]),
        (5, 7, 1, False, [1]),
        # Clipped at both ends of the file.
        (1, 2, 20, True, [1, 2, 3, 4]),
        (2, 2, 20, True, [1, 2, 3, 4]),
        (18, 20, 20, True, [16, 17, 18, 19, 20]),
        (5, 40, 30, True, list(range(3, 31))),
        # A region past the end of the file leaves nothing to show.
        (40, 40, 30, True, []),
        (10, 10, 0, True, []),
    ],
)
def test_diff_range(token_start, token_end, line_count, expand, expected):
    assert diff.get_diff_range(token_start=token_start, token_end=token_end, line_count=line_count,
                               expand=expand) == expected


def test_diff_range_adds_context_by_default():
    assert diff.get_diff_range(token_start=5, token_end=5, line_count=9) == [3, 4, 5, 6, 7]


def rows(first, last):
    """Before rows whose texts name their line: [8, "t8"], ..."""
    return [[number, f"t{number}"] for number in range(first, last + 1)]


@pytest.mark.parametrize(
    "before, suggestions, expected",
    [
        # A one-line statement replaced by three lines moves the lines after it down by two.
        (rows(8, 12), [(10, 10, "r1\nr2\nr3")],
         [[8, "t8"], [9, "t9"], [10, "r1"], [11, "r2"], [12, "r3"], [13, "t11"], [14, "t12"]]),
        # A statement over lines 10 to 12 replaced by one line: the lines after it keep their numbers.
        (rows(8, 14), [(10, 12, "r1")], [[8, "t8"], [9, "t9"], [10, "r1"], [13, "t13"], [14, "t14"]]),
        (rows(10, 12), [(10, 12, "r1")], [[10, "r1"]]),
        # ... replaced by three lines, the line after it keeps its number; by four, it moves down by one.
        (rows(10, 13), [(10, 12, "r1\nr2\nr3")], [[10, "r1"], [11, "r2"], [12, "r3"], [13, "t13"]]),
        (rows(10, 13), [(10, 12, "r1\nr2\nr3\nr4")], [[10, "r1"], [11, "r2"], [12, "r3"], [13, "r4"], [14, "t13"]]),
        # The first span to claim a line wins.
        (rows(8, 14), [(10, 12, "A"), (11, 11, "B"), (14, 14, "C")],
         [[8, "t8"], [9, "t9"], [10, "A"], [13, "t13"], [14, "C"]]),
        (rows(9, 11), [(10, 10, "first"), (10, 10, "second")], [[9, "t9"], [10, "first"], [11, "t11"]]),
        # A later span that starts before an earlier one is still taken, overlap or not.
        (rows(9, 13), [(11, 12, "X"), (10, 11, "Y")], [[9, "t9"], [10, "Y"], [11, "X"], [13, "t13"]]),
        # A span that ends before it starts covers nothing: the source row stays and sorts by text.
        (rows(9, 11), [(10, 9, "z")], [[9, "t9"], [10, "t10"], [10, "z"], [11, "t11"]]),
        # A span outside the listing (a template's load line) is shown and shifts what follows.
        (rows(8, 12), [(10, 10, "f10"), (1, 1, "{% load static %}\nu1")],
         [[1, "{% load static %}"], [2, "u1"], [9, "t8"], [10, "t9"], [11, "f10"], [12, "t11"], [13, "t12"]]),
        # A text ending with a line break gives an empty last row and counts that line break.
        (rows(1, 3), [(2, 2, "r\n")], [[1, "t1"], [2, "r"], [3, ""], [4, "t3"]]),
        # An empty replacement still takes a row.
        (rows(1, 3), [(2, 2, "")], [[1, "t1"], [2, ""], [3, "t3"]]),
        # Before texts with line breaks are cut the same way.
        ([[1, "a\nb"], [2, "b"], [3, "c"]], [], [[1, "a"], [2, "b"], [3, "b"], [4, "c"]]),
        # Trailing spaces of a replacement are kept.
        (rows(1, 1), [[1, 1, "x  \n  "]], [[1, "x  "], [2, "  "]]),
        ([], [], []),
    ],
)
def test_diff_before_after(before, suggestions, expected):
    assert diff.get_diff_before_after(before=before, suggestions=suggestions) == (before, expected)


def test_diff_before_after_hands_back_the_very_before_listing():
    before = rows(1, 3)
    result_before, result_after = diff.get_diff_before_after(before=before, suggestions=[])
    assert result_before is before and before == rows(1, 3)
    assert result_after == before and result_after is not before
