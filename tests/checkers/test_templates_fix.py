"""The static-tag fix: hard-coded static URLs in a template line become Django's static tag."""
import pytest

from quillmend.staticanalysis.checkers import templates

STATIC = {"STATIC_URL": "/static/"}


def fix(text, message_ids=("C7001",), settings=STATIC):
    return templates.build_transformer_visitor(message_ids=list(message_ids), settings=settings).visit(text)


@pytest.mark.parametrize(
    "text, expected",
    [
        ('<img class="logo" src="/static/img/logo.png" alt="Logo">\n',
         '<img class="logo" src=\'{% static "img/logo.png" %}\' alt="Logo">\n'),
        ("<link rel='stylesheet' href='/static/site.css'>",
         '<link rel=\'stylesheet\' href=\'{% static "site.css" %}\'>'),
        ('<SCRIPT SRC="/static/app.js"></SCRIPT>', '<SCRIPT SRC=\'{% static "app.js" %}\'></SCRIPT>'),
        ('<Link HREF="/static/a.css">', '<Link HREF=\'{% static "a.css" %}\'>'),
        # One value in two tags: both rewritten, left to right.
        ('<img src="/static/a.png"><source src="/static/a.png">',
         '<img src=\'{% static "a.png" %}\'><source src=\'{% static "a.png" %}\'>'),
        # Several values in one tag and on one line.
        ('<video src="/static/v.mp4"><track src="/static/v.vtt">',
         '<video src=\'{% static "v.mp4" %}\'><track src=\'{% static "v.vtt" %}\'>'),
        # STATIC_URL is a prefix: a value that holds it further in is no static path, and stays.
        ('<img src="/cdn/static/a.png">', '<img src="/cdn/static/a.png">'),
    ],
)
def test_static_urls_become_the_static_tag(text, expected):
    assert fix(text) == expected


@pytest.mark.parametrize(
    "text",
    [
        '<img src="/media/a.png">',                                 # not under STATIC_URL
        '<a href="/static/a.css">',                                 # a is not looked at
        '<div src="/static/a.png"><iframe src="/static/f.html">',  # nor other elements
        '<link href="https://cdn.example.com/static/a.css">',       # link href not root-relative
        '<link href="static/a.css">',
        '<img src="&#47;static/a.png">',                            # written differently from its value
        '<img alt="x"\n',                                           # unfinished start tag
        '<img src="/static/a.png"',
        '<img src>',
        '<img src="{% static \'a.png\' %}">',                       # already the tag
        '<!-- <img src="/static/a.png"> -->',
        '',
    ],
)
def test_text_without_anything_to_rewrite_comes_back_unchanged(text):
    assert fix(text) == text


@pytest.mark.parametrize(
    "text, expected",
    [
        # Only a quoted value of its own is rewritten: nothing around it is cut.
        ("<img src=/static/a.png>", "<img src=/static/a.png>"),
        ('<img src="/static/a.png"> see "/static/a.png.bak" or /static/a.png',
         '<img src=\'{% static "a.png" %}\'> see "/static/a.png.bak" or /static/a.png'),
        ('<img title="/static/a.png!" src="/static/a.png">',
         '<img title="/static/a.png!" src=\'{% static "a.png" %}\'>'),
        ('<img src="/static/a.png\'>', '<img src="/static/a.png\'>'),
    ],
)
def test_occurrences_that_are_not_quoted_values_are_left_alone(text, expected):
    assert fix(text) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        # The static tag a fix writes holds its path quoted: a value that reads like another value under
        # STATIC_URL is not rewritten again inside it.
        ('<img src="/static//static/a.png"><img src="/static/a.png">',
         '<img src=\'{% static "/static/a.png" %}\'><img src=\'{% static "a.png" %}\'>'),
        # A value quoted by one mark that holds the other: elsewhere, between two of the mark it holds, it
        # is no quoted value of its own.
        ('<img src=\'/static/x"y.png\'> "/static/x"y.png"', '<img src=\'{% static "x"y.png" %}\'> "/static/x"y.png"'),
        # A quote mark that is never closed, before and after a value.
        ('" <img src="/static/a.png"> \'', '" <img src=\'{% static "a.png" %}\'> \''),
        # Line ends of any kind stay as they are.
        ('<img src="/static/a.png">\r\n<link href=\'/static/b.css\'>\r',
         '<img src=\'{% static "a.png" %}\'>\r\n<link href=\'{% static "b.css" %}\'>\r'),
    ],
)
def test_values_are_rewritten_once_left_to_right(text, expected):
    assert fix(text) == expected


def test_a_long_one_line_template_has_every_value_rewritten():
    # Thousands of values on one line, some of them repeated and some not under STATIC_URL.
    tags = [f'<img src="/static/p{i % 1500}.png" alt="/static/p{i}.png"><a href="/media/{i}">' for i in range(4000)]
    fixed_tags = [f'<img src=\'{{% static "p{i % 1500}.png" %}}\' alt=\'{{% static "p{i}.png" %}}\'>'
                  f'<a href="/media/{i}">' if i < 1500 else
                  f'<img src=\'{{% static "p{i % 1500}.png" %}}\' alt="/static/p{i}.png"><a href="/media/{i}">'
                  for i in range(4000)]
    assert fix("".join(tags)) == "".join(fixed_tags)


@pytest.mark.parametrize(
    "message_ids, expected",
    [
        ([], '<img src="/static/a.png">'),
        (["C7000", "C2000"], '<img src="/static/a.png">'),
        (["C7000", "C7001"], '<img src=\'{% static "a.png" %}\'>'),
        (["C7001", "C7001"], '<img src=\'{% static "a.png" %}\'>'),  # the second run finds nothing left
    ],
)
def test_message_ids_choose_the_fixes(message_ids, expected):
    visitor = templates.build_transformer_visitor(message_ids=message_ids, settings=STATIC)
    assert len(visitor.mutators) == message_ids.count("C7001")
    assert visitor.settings is STATIC
    assert visitor.visit('<img src="/static/a.png">') == expected


def test_visitor_runs_its_mutators_in_order():
    visitor = templates.Visitor(settings={"k": "v"})
    assert visitor.mutators == [] and visitor.visit("text") == "text"
    visitor.mutators.append(lambda html, visitor: html + "|" + visitor.settings["k"])
    visitor.mutators.append(lambda html, visitor: html.upper())
    assert visitor.visit("a") == "A|V"


def test_settings_without_static_url_fail_once_a_value_is_collected():
    assert fix('<a href="/x/">', settings={}) == '<a href="/x/">'
    with pytest.raises(KeyError):
        fix('<img src="/static/a.png">', settings={})


def test_mutator_collects_values_in_document_order():
    mutator = templates.HardCodedStaticUrlToStaticTagHTMLMutator()
    mutator.feed('<img src="a.png" src="/b.png"><a href="/c/"><link href="/d.css" href="e.css" href="">'
                 '<IMG SRC=""><embed src>')
    assert mutator.results == ["a.png", "/b.png", "/d.css", ""]
    for tag in ("audio", "embed", "img", "input", "script", "source", "track", "video"):
        assert getattr(templates.HardCodedStaticUrlToStaticTagHTMLMutator, "visit_" + tag) is \
            templates.HardCodedStaticUrlToStaticTagHTMLMutator.visit_element_with_src
    # The tokenizer's own arguments still reach it.
    assert templates.BaseHTMLMutator(convert_charrefs=False).convert_charrefs is False
