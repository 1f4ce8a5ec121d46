"""Hard-coded URLs (C7000) and static URLs (C7001) in templates, as a template author writes them."""

import pytest

from quillmend.staticanalysis.checkers import templates

URL = "C7000"
STATIC = "C7001"


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode("utf-8"))
    return str(path)


def run(tmp_path, text, name="page.html"):
    checker = templates.Checker()
    checker.check([write(tmp_path, name, text)])
    return checker.messages


def found(messages):
    return [(m["line"], m["column"], m["message-id"], m["message"]) for m in messages]


@pytest.mark.parametrize(
    "text, expected",
    [
        # Links to the site's own pages.
        ("<p>\n\n    <a href='/about/'>About</a>", [(3, 4, URL, {})]),
        ('<a href="/about/" href="/contact/">', [(1, 0, URL, {}), (1, 0, URL, {})]),
        ('<A HREF="/about/">', [(1, 0, URL, {})]),
        ('<a href="&#47;home">', [(1, 0, URL, {})]),
        ("<a href=/about/>", [(1, 0, URL, {})]),
        # Static files: link href and the src of the elements that load a resource.
        ('<link rel="stylesheet" href="/static/site.css">', [(1, 0, STATIC, {"path": "/static/site.css"})]),
        ('<img src="/static/logo.png">', [(1, 0, STATIC, {"path": "/static/logo.png"})]),
        ('<IMG SRC="/static/logo.png"/>', [(1, 0, STATIC, {"path": "/static/logo.png"})]),
        ('<script src="/static/app.js"></script>', [(1, 0, STATIC, {"path": "/static/app.js"})]),
        ('<source src="/media/clip.mp4">', [(1, 0, STATIC, {"path": "/media/clip.mp4"})]),
        ('<audio src="/a.ogg"><video src="/v.mp4"><embed src="/e.swf"><track src="/t.vtt">'
         '<input type="image" src="/i.png">',
         [(1, 0, STATIC, {"path": "/a.ogg"}), (1, 20, STATIC, {"path": "/v.mp4"}),
          (1, 40, STATIC, {"path": "/e.swf"}), (1, 60, STATIC, {"path": "/t.vtt"}),
          (1, 80, STATIC, {"path": "/i.png"})]),
        ('<link href="&#47;static/x.css">', [(1, 0, STATIC, {"path": "/static/x.css"})]),
        ('<element_with_src src="/x.png">', [(1, 0, STATIC, {"path": "/x.png"})]),
        # Records follow the document, then the attributes of one tag.
        ('<img src="/1.png" alt="x" src="/2.png">\n<a href="/b/">',
         [(1, 0, STATIC, {"path": "/1.png"}), (1, 0, STATIC, {"path": "/2.png"}), (2, 0, URL, {})]),
        # Values that are not hard-coded root-relative paths.
        ('<a href>', []),
        ('<a href="">', []),
        ('<a href="/">', []),
        ('<a href="//cdn.example.com/x">', []),
        ('<a href=" /about/">', []),
        ('<a href="https://example.com/about/">', []),
        ('<a href="about/">', []),
        ('<a href="#top">', []),
        ('<img src="logo.png">', []),
        ('<a href="{{ next }}">', []),
        ('<a href="{% url \'book-list\' %}">', []),
        ('<link href="{% static \'site.css\' %}"><img src="{{ STATIC_URL }}x.png">', []),
        # The wrong attribute, or an element without a rule.
        ('<a src="/about/">', []),
        ('<img href="/x.png">', []),
        ('<link src="/x.css">', []),
        ('<div href="/x/" src="/y.png"><iframe src="/frame/"><form action="/post/">', []),
        ('<a data-href="/x/" hreflang="/y/">', []),
        # Markup the tokenizer does not hand over as start tags.
        ('<!-- <a href="/about/"> -->', []),
        ('<script src="/static/a.js">document.write(\'<img src="/x.png">\')</script>',
         [(1, 0, STATIC, {"path": "/static/a.js"})]),
        ('<style>/* <link href="/x.css"> */</style>', []),
        ('</a href="/about/">', []),
        # Template comments are plain text to the tokenizer: what is inside them counts.
        ('{% comment %}<a href="/about/">{% endcomment %}', [(1, 13, URL, {})]),
        ('{# <img src="/x.png"> #}', [(1, 3, STATIC, {"path": "/x.png"})]),
    ],
)
def test_hard_coded_urls_in_one_template(tmp_path, text, expected):
    assert found(run(tmp_path, text)) == expected


@pytest.mark.parametrize(
    "text, position",
    [
        ('<div>\n  <img\n     alt="x"\n     src="/x.png">', (2, 2)),
        ('<p>one</p>\r\n<p>two</p>\r\n  <a href="/x/">', (3, 2)),
        ('<p>one</p>\r<p>two</p>\r  <a href="/x/">', (3, 2)),
        ('<p>héllo → </p><a href="/x/">', (1, 15)),  # characters, not bytes
        ('{% if user %}<a href="/x/">{% endif %}', (1, 13)),
    ],
)
def test_position_is_the_opening_angle_bracket(tmp_path, text, position):
    [message] = run(tmp_path, text)
    assert (message["line"], message["column"]) == position


def test_template_record_form(tmp_path):
    path = write(tmp_path, "page.html", '<a href="/about/"><img src="/static/x.png">')
    checker = templates.Checker()
    checker.check([path])
    first, second = checker.messages
    assert first == {"path": path, "line": 1, "message": {}, "type": None, "column": 0, "module": None,
                     "symbol": None, "hint": None, "message-id": "C7000"}
    assert list(second) == ["path", "line", "message", "type", "column", "module", "symbol", "hint", "message-id"]
    assert second["message"] == {"path": "/static/x.png"} and second["message-id"] == "C7001"


def test_several_templates_in_one_check(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write(tmp_path, "one.html", '<a href="/one/">\n<p>{% url "x" %}</p>\n<img src=\'/static/one.png')  # unfinished
    write(tmp_path, "clean.html", '<a href="{% url "home" %}">home</a>')
    write(tmp_path, "two.html", '<link href="/static/two.css">')
    bad_bytes = "<a href='/bad/'>".encode("utf-16")
    (tmp_path / "bad.html").write_bytes(bad_bytes)
    files = ["one.html", "clean.html", "bad.html", "two.html"]
    checker = templates.Checker()
    expected = [("one.html", 1, 0, URL), ("bad.html", 1, 0, "F0001"), ("two.html", 1, 0, STATIC)]
    checker.check(files)
    assert [(m["path"], m["line"], m["column"], m["message-id"]) for m in checker.messages] == expected


def test_suppression_comments_do_not_switch_template_messages_off(tmp_path):
    text = '<a href="/about/"><!-- quillmend: disable=C7000 --> {# pylint: disable=hard-coded-url #}'
    assert found(run(tmp_path, text)) == [(1, 0, URL, {})]


def test_src_hook_is_one_operation_under_all_its_names():
    hook = templates.Checker.visit_element_with_src
    for tag in ("audio", "embed", "img", "input", "script", "source", "track", "video"):
        assert getattr(templates.Checker, "visit_" + tag) is hook


@pytest.mark.parametrize(
    "value, expected",
    [("/about/", True), ("/static/site.css", True), ("/a", True), (None, False), ("", False), ("/", False),
     ("//cdn/x", False), ("http://x/", False), ("about/", False), (" /x", False), ("{% static 'x' %}", False)],
)
def test_is_hardcoded_path(value, expected):
    assert templates.is_hardcoded_path(value) is expected
