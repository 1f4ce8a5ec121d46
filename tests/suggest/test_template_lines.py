"""Suggestions for flagged template lines: the static tag in place of hard-coded static URLs, and its load line."""
import pytest

from quillmend.staticanalysis import helpers, suggest

STATIC = {"STATIC_URL": "/static/"}
IMG = '<img src="/static/img/logo.png" alt="Logo">'
IMG_FIXED = '<img src=\'{% static "img/logo.png" %}\' alt="Logo">'


def lines(*texts):
    return [text + "\n" for text in texts]


@pytest.mark.parametrize(
    "code_lines, line, expected",
    [
        # No load tag and no extends tag: the load line goes before line 1.
        (lines("<html>", "    " + IMG, "</html>"), 2,
         [(2, 2, "    " + IMG_FIXED), (1, 1, "{% load static %}\n<html>")]),
        # Flagged on line 1 itself: one block holds the load line and the fixed line.
        (lines(IMG), 1, [(1, 1, "{% load static %}\n" + IMG_FIXED)]),
        # With an extends tag the load line goes after it.
        (lines('{% extends "base.html" %}', "", "{% block content %}", "  <div>", "", "  </div>", "\t" + IMG,
               "{% endblock %}"), 7,
         [(7, 7, "\t" + IMG_FIXED), (2, 2, "{% load static %}\n")]),
        # After the extends tag wherever it stands (a comment line may come first), its blanks normalised;
        # the line the load tag joins keeps its own indentation.
        (lines("{# base #}", '  {%  extends "base.html" %}', "    <p>", "    " + IMG), 4,
         [(4, 4, "    " + IMG_FIXED), (3, 3, "{% load static %}\n    <p>")]),
        (lines("{# base #}", '{% extends "base.html" %}', IMG), 3, [(3, 3, "{% load static %}\n" + IMG_FIXED)]),
        # An extends tag over two lines: the load tag follows its end.
        (lines('{% extends', '"base.html" %}', "<p>", IMG), 4, [(4, 4, IMG_FIXED), (3, 3, "{% load static %}\n<p>")]),
        # The tag library is loaded already.
        (lines("{% load staticfiles %}", IMG), 2, [(2, 2, IMG_FIXED)]),
        (lines("{% load static from staticfiles %}", IMG), 2, [(2, 2, IMG_FIXED)]),
        # Over two lines it is no tag for Django, and loads nothing.
        (lines("{%  load", "static %}", IMG), 3, [(3, 3, IMG_FIXED), (1, 1, "{% load static %}\n{%  load")]),
        # Django takes a load written without the inner blanks, or loading more libraries, too.
        (lines("{%load static%}", IMG), 2, [(2, 2, IMG_FIXED)]),
        (lines("{% load i18n static %}", IMG), 2, [(2, 2, IMG_FIXED)]),
        (lines("{% load static from static %}", IMG), 2, [(2, 2, IMG_FIXED)]),
        # A load of other tags or libraries, or one Django never reads (in a comment, a comment block or a
        # verbatim block), loads nothing.
        (lines("{% load i18n %}", IMG), 2, [(2, 2, IMG_FIXED), (1, 1, "{% load static %}\n{% load i18n %}")]),
        (lines("{% load get_static_prefix from static %}", IMG), 2,
         [(2, 2, IMG_FIXED), (1, 1, "{% load static %}\n{% load get_static_prefix from static %}")]),
        (lines("{# {% load static %} #}", IMG), 2,
         [(2, 2, IMG_FIXED), (1, 1, "{% load static %}\n{# {% load static %} #}")]),
        (lines("{% comment %}", "{% load static %}", "{% endcomment %}", IMG), 4,
         [(4, 4, IMG_FIXED), (1, 1, "{% load static %}\n{% comment %}")]),
        (lines("{% verbatim %}{% load static %}{% endverbatim %}", IMG), 2,
         [(2, 2, IMG_FIXED), (1, 1, "{% load static %}\n{% verbatim %}{% load static %}{% endverbatim %}")]),
        (lines("{% comment %}{% endcomment %}{% load static %}", IMG), 2, [(2, 2, IMG_FIXED)]),
        # Nothing to rewrite on the line: no span at all, not even the load line.
        (lines('<img src="https://cdn.example.com/a.png">'), 1, []),
        (lines("   " + IMG + "   "), 1, [(1, 1, "{% load static %}\n   " + IMG_FIXED)]),
    ],
)
def test_static_url_suggestions(code_lines, line, expected):
    assert suggest.get_suggestions_for_html(code_lines=code_lines, line=line, message_ids={"C7001"},
                                            settings=STATIC) == expected


@pytest.mark.parametrize(
    "message_ids, settings",
    [
        ({"C7000"}, STATIC),  # a hard-coded page link has no text fix
        ({"C7001"}, {"STATIC_URL": ""}),  # no static URL, no fix attempted
        ({"C7001"}, {"STATIC_URL": None}),
        (set(), STATIC),
    ],
)
def test_no_suggestion_without_a_fix(message_ids, settings):
    assert suggest.get_suggestions_for_html(lines(IMG), 1, message_ids, settings) == []


def applied(code_lines, spans):
    """The template text with the suggested spans put in place of the lines they cover."""
    result = [line.rstrip("\n") for line in code_lines]
    for start, end, text in sorted(spans, reverse=True):
        result[start - 1:end] = [text]
    return "\n".join(result) + "\n"


@pytest.mark.parametrize(
    "code_lines, line, expected",
    [
        # The extends tag and the flagged tag share the template's only line: the load tag goes right
        # after the extends tag, so that the static tag is loaded before it is used.
        (lines('{% extends "b.html" %}' + IMG), 1, [(1, 1, '{% extends "b.html" %}{% load static %}' + IMG_FIXED)]),
        (lines('  {% extends "b.html" %} ' + IMG, "<p>"), 1,
         [(1, 1, '  {% extends "b.html" %}{% load static %} ' + IMG_FIXED)]),
        # An extends tag over two lines that ends on the flagged line.
        (lines("{% extends", '"b.html" %}' + IMG), 2, [(2, 2, '"b.html" %}{% load static %}' + IMG_FIXED)]),
        # The library is loaded already: the line is fixed as it is.
        (lines('{% extends "b.html" %}{% load static %}' + IMG), 1,
         [(1, 1, '{% extends "b.html" %}{% load static %}' + IMG_FIXED)]),
        # Django reads a template from the top: a load below the fixed value is not in effect there, so
        # the template gets one at the top,
        (lines("<div>", IMG, "<p>", "", "{% load static %}", "</div>"), 2,
         [(2, 2, IMG_FIXED), (1, 1, "{% load static %}\n<div>")]),
        # or after its extends tag,
        (lines('{% extends "b.html" %}', "{% block a %}", IMG, "{% endblock %}", "{% load static %}"), 3,
         [(3, 3, IMG_FIXED), (2, 2, "{% load static %}\n{% block a %}")]),
        # also when the load follows the value on the fixed line itself.
        (lines(IMG + "{% load static %}"), 1, [(1, 1, "{% load static %}\n" + IMG_FIXED + "{% load static %}")]),
        (lines('{% extends "b.html" %}' + IMG + "{% load\tstatic %}"), 1,
         [(1, 1, '{% extends "b.html" %}{% load static %}' + IMG_FIXED + "{% load\tstatic %}")]),
        # A load before the value is in effect, on the same line too.
        (lines("{% load static %}" + IMG), 1, [(1, 1, "{% load static %}" + IMG_FIXED)]),
        (lines("<div>", "{% load\tstatic %}", IMG, "{% load static %}"), 3, [(3, 3, IMG_FIXED)]),
    ],
)
def test_the_fixed_template_loads_the_tag_before_the_fixed_value(code_lines, line, expected, compile_template):
    suggestions = suggest.get_suggestions_for_html(code_lines, line, {"C7001"}, STATIC)
    assert suggestions == expected
    compile_template(applied(code_lines, suggestions))


@pytest.mark.parametrize(
    "code_lines, line",
    [
        # Django wants the extends tag before every other tag: a static tag above its end breaks the
        # template whatever is loaded, so no fix is offered.
        (lines(IMG + '{% extends "b.html" %}'), 1),
        (lines(IMG, '{% extends "b.html" %}'), 1),
    ],
)
def test_no_static_tag_above_the_end_of_an_extends_tag(code_lines, line):
    assert suggest.get_suggestions_for_html(code_lines, line, {"C7001"}, STATIC) == []


def test_the_insertion_point_after_an_extends_tag_on_the_last_line():
    assert suggest.get_staticfile_template_tag_insertion_point_and_current(
        lines('{% extends "b.html" %}' + IMG)) == (1, None)


@pytest.mark.parametrize("line", [0, -1])
def test_lines_below_one_get_no_suggestion(line):
    assert suggest.get_suggestions_for_html(lines("<p>", IMG), line, {"C7001"}, STATIC) == []


@pytest.mark.parametrize(
    "code_lines, line, settings, error",
    [
        (lines(IMG), 1, {}, KeyError),
        (lines(IMG), 2, STATIC, IndexError),
    ],
)
def test_errors_reach_the_caller(code_lines, line, settings, error):
    with pytest.raises(error):
        suggest.get_suggestions_for_html(code_lines, line, {"C7001"}, settings)


def test_template_read_from_a_file(tmp_path):
    path = tmp_path / "page.html"
    path.write_text("<div>\n  <script src='/assets/app.js'></script>\n</div>\n")
    code_lines = helpers.read_code_from_file(str(path))
    assert suggest.get_suggestions_for_html(code_lines, 2, {"C7001"}, {"STATIC_URL": "/assets/"}) == [
        (2, 2, "  <script src='{% static \"app.js\" %}'></script>"),
        (1, 1, "{% load static %}\n<div>"),
    ]


@pytest.mark.parametrize(
    "code, expected",
    [
        ("    <p>\n", ("<p>\n", "    ")),
        ("\t <p> \n", ("<p> \n", "\t ")),
        ("<p>", ("<p>", "")),
        ("\n", ("", "\n")),
    ],
)
def test_read_code_line_splits_off_the_indentation(code, expected):
    assert suggest.read_code_line(code_lines=["x\n", code], line_number=2) == expected
    assert suggest.get_indentation(code=code) == expected[1]


@pytest.mark.parametrize(
    "content, expected",
    [
        ("a\t\n\nb", "a b"),
        ("  a  ", " a "),
        ("", ""),
    ],
)
def test_normalize_django_template(content, expected):
    assert suggest.normalize_django_template(template_content=content) == expected


@pytest.mark.parametrize(
    "content, expected",
    [
        ("", 0),
        ("<p>", 0),
        ('{% extends "a.html" %}', 1),
        ("{% load static %}", None),
        ('{% extends "a.html" %}\n{% load\t static %}', None),
        ('{% extends "a.html" %}\n{% load\n  static %}', 1),  # text, not a tag
    ],
)
def test_insertion_point(content, expected):
    assert suggest.get_staticfile_template_tag_insertion_point(content=content) == expected


def test_insertion_point_and_current_line():
    assert suggest.get_staticfile_template_tag_insertion_point_and_current(
        code_lines=lines('{% extends "a.html" %}', "  {% block b %}  ")) == (1, "{% block b %}")
    assert suggest.get_staticfile_template_tag_insertion_point_and_current(
        code_lines=lines("{% load static %}")) == (None, None)
