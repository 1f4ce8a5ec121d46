"""Review diffs of templates: the lines around a flagged line before and after the static-tag fix."""
import pytest

from quillmend.staticanalysis import diff

STATIC = {"STATIC_URL": "/static/"}
IMG = '<img src="/static/img/logo.png" alt="Logo">'
IMG_FIXED = '<img src=\'{% static "img/logo.png" %}\' alt="Logo">'


def template(lines):
    """A template's source lines as the file reader gives them; some with trailing blanks."""
    return [line + "\n" for line in lines]


def page(**changed):
    """A 30-line template: line n reads "<p>n</p>  " unless given in `changed` as l<n>."""
    return template(changed.get(f"l{n}", f"<p>{n}</p>  ") for n in range(1, 31))


def html_diff(source_lines, line, ids=("C7001",), settings=STATIC):
    return diff.get_diff_for_html(source_lines=source_lines, line=line, message_ids=set(ids), settings=settings)


def context(first, last, **changed):
    return [[n, changed.get(f"l{n}", f"<p>{n}</p>")] for n in range(first, last + 1)]


def test_the_load_line_goes_to_the_top_and_moves_the_listing_down():
    before, after = html_diff(page(l10="    " + IMG), 10)
    assert before == context(8, 12, l10="    " + IMG)
    assert after == [
        [1, "{% load static %}"],
        [2, "<p>1</p>  "],  # the line below the load tag keeps its own text
        [9, "<p>8</p>"],
        [10, "<p>9</p>"],
        [11, "    " + IMG_FIXED],
        [12, "<p>11</p>"],
        [13, "<p>12</p>"],
    ]


@pytest.mark.parametrize("load", ["{% load static %}", "{% load staticfiles %}"])
def test_a_template_that_loads_the_tag_gets_the_fixed_line_only(load):
    before, after = html_diff(page(l1=load, l10=IMG), 10)
    assert before == context(8, 12, l10=IMG)
    assert after == context(8, 12, l10=IMG_FIXED)


def test_every_changed_line_of_the_range_is_fixed_and_the_load_line_shown_once():
    source = template(['{% extends "base.html" %}', "{% block body %}", IMG, "<p>x</p>", IMG, "{% endblock %}"])
    before, after = html_diff(source, 3)
    assert before == [[1, '{% extends "base.html" %}'], [2, "{% block body %}"], [3, IMG], [4, "<p>x</p>"],
                      [5, IMG]]
    # The load line goes after the extends tag, above the rest of line 2.
    assert after == [[1, '{% extends "base.html" %}'], [2, "{% load static %}"], [3, "{% block body %}"],
                     [4, IMG_FIXED], [5, "<p>x</p>"], [6, IMG_FIXED]]


def test_a_one_line_template_loads_the_tag_right_after_its_extends_tag():
    source = template(['{% extends "base.html" %}' + IMG])
    assert html_diff(source, 1) == (
        [[1, '{% extends "base.html" %}' + IMG]],
        [[1, '{% extends "base.html" %}{% load static %}' + IMG_FIXED]],
    )


def test_a_load_below_the_fixed_line_is_not_in_effect_there_and_one_goes_to_the_top(compile_template):
    source = template(["<div>", IMG, "{% load static %}", "</div>"])
    before, after = html_diff(source, 2)
    assert after == [[1, "{% load static %}"], [2, "<div>"], [3, IMG_FIXED], [4, "{% load static %}"], [5, "</div>"]]
    compile_template("\n".join(text for _, text in after))  # the listing holds the whole template


def test_a_page_link_id_alone_fixes_nothing():
    before, after = html_diff(page(l10=IMG), 10, ids=("C7000",))
    assert after == before == context(8, 12, l10=IMG)


@pytest.mark.parametrize("static_url", ["", None])
def test_without_a_static_url_the_after_listing_is_the_before_listing(static_url):
    before, after = html_diff(page(l10=IMG), 10, settings={"STATIC_URL": static_url})
    assert after == before == context(8, 12, l10=IMG)


def test_the_static_url_setting_must_be_given():
    with pytest.raises(KeyError):
        html_diff(page(l10=IMG), 10, settings={})


@pytest.mark.parametrize(
    "source, line, expected_before",
    [
        # A one-line template shows its line whatever line is flagged.
        (template(["<p>only</p>   "]), 1, [[1, "<p>only</p>"]]),
        (template(["<p>only</p>"]), 7, [[1, "<p>only</p>"]]),
        # Clipped at the ends of the template; a flagged line past its end shows nothing.
        (page(), 1, context(1, 3)),
        (page(), 30, context(28, 30)),
        (page(), 31, context(29, 30)),
        (page(), 40, []),
        ([], 1, []),
    ],
)
def test_the_listing_around_the_flagged_line(source, line, expected_before):
    assert html_diff(source, line) == (expected_before, expected_before)


def test_a_line_without_a_line_break_keeps_its_text():
    source = ["<p>a</p>\n", "  " + IMG]
    assert html_diff(source, 2) == (
        [[1, "<p>a</p>"], [2, "  " + IMG]],
        [[1, "{% load static %}"], [2, "<p>a</p>"], [3, "  " + IMG_FIXED]],
    )


@pytest.mark.parametrize(
    "line_numbers, expected",
    [
        ([3, 1], [[3, "c"], [1, "a"]]),  # in the given order
        ([2, 3, 4, 5], [[2, "b"], [3, "c"]]),  # the listing stops at the end of the template
    ],
)
def test_html_code_for_lines(line_numbers, expected):
    assert diff.get_html_code_for_lines(source_lines=["a\n", "b \t\r\n", "c"], line_numbers=line_numbers) == expected


def test_html_line_numbers_start_at_one():
    with pytest.raises(IndexError):
        diff.get_html_code_for_lines(source_lines=["a\n", "b\n"], line_numbers=[0])
