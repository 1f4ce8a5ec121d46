"""The template checker's reading loop: files in order, paths kept, a template that cannot be read reported."""
import os

import pytest

from quillmend.staticanalysis.checkers import templates


class ParagraphChecker(templates.Checker):
    """Reports every <p> start tag, so the reading loop can be watched without the URL rules."""

    def visit_p(self, attrs):
        self.add_message("C7001", args={"attrs": attrs})


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_bytes(text if isinstance(text, bytes) else text.encode("utf-8"))
    return str(path)


def positions(checker):
    return [(m["path"], m["line"], m["column"]) for m in checker.messages]


def test_fresh_checker_is_built_without_arguments_and_empty_files_give_no_messages():
    checker = templates.Checker()
    checker.check([])
    assert checker.messages == []


def test_records_follow_file_order_and_keep_the_given_path(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write(tmp_path, "b.html", "<div>\n  <p class='x'>one</p>\n</div>\n")
    write(tmp_path, "a.html", "<p>two</p><P>three</p>\r\n<p/>\n")
    checker = ParagraphChecker()
    checker.check(["b.html", "./a.html"])
    assert positions(checker) == [("b.html", 2, 2), ("./a.html", 1, 0), ("./a.html", 1, 10), ("./a.html", 2, 0)]
    first = checker.messages[0]
    assert list(first) == ["path", "line", "message", "type", "column", "module", "symbol", "hint", "message-id"]
    assert first["message"] == {"attrs": [("class", "x")]}
    assert (first["type"], first["module"], first["symbol"], first["hint"]) == (None, None, None, None)
    assert first["message-id"] == "C7001"


def test_each_template_starts_from_a_clean_tokenizer(tmp_path):
    # The first template ends inside an unfinished tag; the second still starts at line 1, column 0.
    first = write(tmp_path, "first.html", "\n\n<p>ok</p>\n<p class='unfinished")
    second = write(tmp_path, "second.html", "<p>next</p>")
    checker = ParagraphChecker()
    checker.check([first, second])
    assert positions(checker) == [(first, 3, 0), (second, 1, 0)]


def test_check_starts_a_new_message_list_each_time(tmp_path):
    path = write(tmp_path, "t.html", "<p></p>")
    checker = ParagraphChecker()
    checker.check([path])
    earlier = checker.messages
    checker.check([path])
    assert len(checker.messages) == 1 and checker.messages is not earlier


def test_an_undecodable_template_is_a_fatal_record_and_the_next_is_checked(tmp_path):
    bad = write(tmp_path, "bad.html", b"<p>\xff\xfe</p>")
    good = write(tmp_path, "good.html", "<p>fine</p>")
    checker = ParagraphChecker()
    checker.check([bad, good])
    assert positions(checker) == [(bad, 1, 0), (good, 1, 0)]
    fatal = checker.messages[0]
    assert (fatal["message-id"], fatal["type"], fatal["symbol"]) == ("F0001", "fatal", "fatal")
    assert "UnicodeDecodeError" in fatal["message"]


@pytest.mark.parametrize("make, error", [
    (lambda path: None, FileNotFoundError),
    (os.mkfifo, OSError),  # a named pipe is never opened for reading: that would wait for a writer
    (os.mkdir, IsADirectoryError),
], ids=["missing", "fifo", "directory"])
def test_a_template_that_is_no_regular_file_raises_and_keeps_what_was_found(tmp_path, make, error, no_blocking):
    good = write(tmp_path, "good.html", "<p>fine</p>")
    make(tmp_path / "other.html")
    checker = ParagraphChecker()
    with pytest.raises(error):
        checker.check([good, str(tmp_path / "other.html")])
    assert positions(checker) == [(good, 1, 0)]
    assert checker.current_file_path == str(tmp_path / "other.html")


def test_start_tags_without_a_hook_and_unknown_ids():
    checker = ParagraphChecker()
    checker.messages = []
    checker.current_file_path = "x.html"
    checker.feed("<div><span></span></div>")
    assert checker.messages == []
    with pytest.raises(KeyError):
        checker.add_message("C9999")
    checker.add_message("C7000")
    checker.add_message("C7000")
    first, second = checker.messages
    assert first["message"] == {} and first["message-id"] == "C7000"
    assert first["message"] is not second["message"]  # no shared default mapping
