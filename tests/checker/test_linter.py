"""create_linter, the driver's options, the syntax-error text, suppression comments, progress and records."""
import io
import json
import logging
import subprocess
import sys
import tokenize

import astroid
import pytest
from pylint.checkers import BaseTokenChecker
from pylint.lint import PyLinter
from pylint.utils.file_state import FileState

from quillmend.staticanalysis import checker

RECORD_KEYS = ["type", "module", "obj", "line", "column", "path", "symbol", "message", "message-id"]


def lint(linter, paths):
    linter.check(files_or_modules=paths)
    return linter.reporter.messages


@pytest.fixture
def project(fixture_project_copy):
    """A copy of the fixture project as the working directory."""
    return fixture_project_copy


# --- create_linter ---------------------------------------------------------------------------------


def test_create_linter_builds_a_ready_linter():
    linter = checker.create_linter(linter_class=checker.Linter)
    assert type(linter) is checker.Linter
    assert type(linter.reporter) is checker.Reporter and linter.reporter.messages == []
    config = linter.config
    assert (config.settings_files, config.root_urlconf, config.django_version) == ([], "", "3.3")
    registered = [c for checkers in linter._checkers.values() for c in checkers if c is not linter]
    assert [type(c) for c in registered] == checker.python_checker_classes
    assert all(c.linter is linter for c in registered)


def test_option_declarations():
    linter = checker.create_linter(linter_class=checker.Linter)
    declared = {name: settings for name, settings in linter.options[:3]}
    assert list(declared) == ["settings-files", "root-urlconf", "django-version"]
    assert declared["settings-files"]["metavar"] == "<file>[,<file>...]"
    assert declared["settings-files"]["type"] == "csv"
    assert declared["root-urlconf"]["help"] == "Specify the ROOT_URLCONF import path to use."
    assert declared["django-version"]["help"] == "Specify the Django version being checked."


@pytest.mark.parametrize(
    "option, value, attribute, expected",
    [
        ("settings-files", ["shop.settings", "shop.settings_dev"], "settings_files", ["shop.settings", "shop.settings_dev"]),
        ("settings-files", [], "settings_files", []),
        # The engine's option parsing turns None into its text.
        ("settings-files", [None], "settings_files", ["None"]),
        ("root-urlconf", "shop.urls", "root_urlconf", "shop.urls"),
        ("django-version", "2.2", "django_version", "2.2"),
        ("max-columns", 3, "max_columns", 3),
        ("max-models", "7", "max_models", 7),
    ],
)
def test_options_read_back(option, value, attribute, expected):
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.set_option(option, value)
    assert getattr(linter.config, attribute) == expected


def test_disable_option_switches_messages_off():
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.set_option("disable", ["C2000", "tall-models"])
    assert not linter.is_message_enabled("C2000")
    assert not linter.is_message_enabled("C3000")
    assert linter.is_message_enabled("C2001")


@pytest.mark.parametrize("jobs, expected", [(0, 1), (1, 1), (4, 4)])
def test_jobs(jobs, expected):
    # 0 asks for no parallel jobs: the engine keeps its default, linting in this process.
    assert checker.create_linter(linter_class=checker.Linter, jobs=jobs).config.jobs == expected


def test_linters_share_nothing():
    first = checker.create_linter(linter_class=checker.Linter)
    second = checker.create_linter(linter_class=checker.Linter)
    assert first.config.settings_files is not second.config.settings_files
    first.config.settings_files.append("shop.settings")
    assert second.config.settings_files == []
    assert first.reporter is not second.reporter
    assert not {id(c) for c in first.get_checkers()} & {id(c) for c in second.get_checkers()}


def test_refactoring_and_warning_categories_emptied_before_rules_register():
    assert PyLinter().msgs_store._msgs_by_category["W"], "the engine has warnings of its own"
    linter = checker.create_linter(linter_class=checker.Linter)
    by_category = linter.msgs_store._msgs_by_category
    assert by_category["R"] == [] and by_category["W"] == []
    assert {"C2000", "C5000", "C9000"} <= set(by_category["C"])
    assert "F0001" in by_category["F"]


# --- the syntax-error text ---------------------------------------------------------------------------


def test_syntax_error_entry_keeps_the_engine_scope():
    entry = checker.Linter.msgs["E0001"]
    assert entry[:3] == ("Syntax Error", "syntax-error", "Used when a syntax error is raised for a module.")
    assert entry[3:] == PyLinter.msgs["E0001"][3:]
    assert {k: v for k, v in checker.Linter.msgs.items() if k != "E0001"} == {
        k: v for k, v in PyLinter.msgs.items() if k != "E0001"
    }


@pytest.mark.parametrize("args", [("detail",), {"a": 1}, "text", 3, None])
def test_ignore_old_style_string_formatting(args):
    text = checker.ignore_old_style_string_formatting("Syntax Error")
    assert isinstance(text, str)
    assert text % args == "Syntax Error"


def test_syntax_error_in_a_file_is_a_record(in_tmp_path):
    (in_tmp_path / "bad.py").write_text("x = 1\ndef broken(:\n    pass\n")
    records = lint(checker.create_linter(linter_class=checker.Linter), ["bad.py"])
    assert [(r["message-id"], r["type"], r["line"], r["message"]) for r in records] == [
        ("E0001", "error", 2, "Syntax Error")
    ]


# --- records -----------------------------------------------------------------------------------------


def test_records_of_the_fixture_project(project, probe_linter):
    paths = ["catalog/models.py", "catalog/admin.py", "shop/urls.py"]
    records = lint(probe_linter(), paths)
    module_records = [r for r in records if r["message-id"] == "C9991"]
    assert [r["path"] for r in module_records] == paths
    first = module_records[0]
    assert list(first) == RECORD_KEYS
    assert first == {
        "type": "convention",
        "module": "catalog.models",
        "obj": "",
        "line": 1,
        "column": 0,
        "path": "catalog/models.py",
        "symbol": "probe-module",
        "message": "module catalog.models",
        "message-id": "C9991",
    }
    assert all(list(r) == RECORD_KEYS for r in records)


def test_module_the_engine_cannot_find_is_a_fatal_record(project):
    records = lint(checker.create_linter(linter_class=checker.Linter), ["catalog/gone.py"])
    assert [(r["type"], r["message-id"], r["path"]) for r in records] == [("fatal", "F0001", "catalog/gone.py")]


def test_mapping_is_copied():
    record = {"path": "a.html", "line": 3, "message": {"url": "/x"}, "message-id": "C7000"}
    built = checker.Reporter.build_backwards_compatibile_pylint_message(record)
    assert built == record and built is not record
    assert list(built) == list(record)
    reporter = checker.Reporter()
    reporter.handle_message(record)
    assert reporter.messages == [record] and reporter.messages[0] is not record


# --- suppression comments ------------------------------------------------------------------------------


def tokens_after_rewrite(source):
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.set_current_module("m", "m.py")
    linter.file_state = FileState("m", linter.msgs_store, astroid.parse(source))
    tokens = list(tokenize.generate_tokens(io.StringIO(source).readline))
    linter.process_tokens(tokens)
    return [(t.type, t.string, t.line) for t in tokens if t.type in (tokenize.COMMENT, tokenize.STRING)]


@pytest.mark.parametrize(
    "source, expected",
    [
        (
            "x = 1  # quillmend: disable=C2000\n",
            [(tokenize.COMMENT, "# pylint: disable=C2000", "x = 1  # pylint: disable=C2000\n")],
        ),
        (
            "# quillmend:disable=C2000 quillmend: x quillmend:\n",
            [(tokenize.COMMENT, "# pylint:disable=C2000 pylint: x pylint:", "# pylint:disable=C2000 pylint: x pylint:\n")],
        ),
        # The word without the colon, and the marker in capitals, stay as written.
        ("# about quillmend\n", [(tokenize.COMMENT, "# about quillmend", "# about quillmend\n")]),
        (
            "# QUILLMEND: disable=C2000\n",
            [(tokenize.COMMENT, "# QUILLMEND: disable=C2000", "# QUILLMEND: disable=C2000\n")],
        ),
        # A string literal is no comment; the comment's physical line is rewritten whole.
        (
            's = "quillmend: x"  # quillmend: disable=C2000\n',
            [
                (tokenize.STRING, '"quillmend: x"', 's = "quillmend: x"  # quillmend: disable=C2000\n'),
                (tokenize.COMMENT, "# pylint: disable=C2000", 's = "pylint: x"  # pylint: disable=C2000\n'),
            ],
        ),
        (
            's = "quillmend: x"\n',
            [(tokenize.STRING, '"quillmend: x"', 's = "quillmend: x"\n')],
        ),
    ],
)
def test_suppression_comment_rewrite(source, expected):
    assert tokens_after_rewrite(source) == expected


def test_suppression_comments_silence_messages(in_tmp_path, probe_linter):
    (in_tmp_path / "m.py").write_text(
        "a = first  # quillmend: disable=probe-name\n"
        "b = second  # quillmend: disable=C9992\n"
        "c = third  # QUILLMEND: disable=probe-name\n"
        "d = fourth  # pylint: disable=probe-name\n"
        "e = fifth\n"
    )
    records = lint(probe_linter(), ["m.py"])
    assert [r["message"] for r in records if r["message-id"] == "C9992"] == ["name third", "name fifth"]


def test_modules_with_and_without_suppression_comments_in_one_lint(in_tmp_path, probe_linter):
    sources = {
        "plain.py": "a = first\nb = second\n",
        "marked.py": "a = first  # quillmend: disable=probe-name\nb = second\n",
        "engine.py": "# pylint: disable=probe-name\na = first\n",
        "skipped.py": "# pylint: skip-file\na = first\n",
        # The marker in a string literal suppresses nothing.
        "quoted.py": 's = "pylint: disable=probe-name"\na = first\n',
        "after.py": "a = first\n",
    }
    for name, text in sources.items():
        (in_tmp_path / name).write_text(text)
    records = lint(probe_linter(), list(sources))
    names = {}
    for record in records:
        if record["message-id"] == "C9992":
            names.setdefault(record["path"], []).append(record["message"])
    assert names == {
        "plain.py": ["name first", "name second"],
        "marked.py": ["name second"],
        "quoted.py": ["name first"],
        "after.py": ["name first"],
    }
    module_records = {r["path"] for r in records if r["message-id"] == "C9991"}
    assert module_records == set(sources) - {"skipped.py"}


class TokenCounter(BaseTokenChecker):
    """A token checker: records how many tokens each module gave it."""

    name = "token-counter"
    msgs = {"C9971": ("never", "token-counter", "Never reported.")}
    counts = []

    def process_tokens(self, tokens):
        self.counts.append(len(tokens))


def test_token_checkers_get_the_tokens_of_every_module(in_tmp_path, probe_linter):
    (in_tmp_path / "plain.py").write_text("a = first\n")
    (in_tmp_path / "marked.py").write_text("a = first  # quillmend: disable=probe-name\n")
    linter = probe_linter()
    TokenCounter.counts = []
    linter.register_checker(TokenCounter(linter))
    lint(linter, ["plain.py", "marked.py"])
    assert len(TokenCounter.counts) == 2 and all(count > 3 for count in TokenCounter.counts)


# --- progress display and logging ------------------------------------------------------------------------


def test_progress_advances_once_per_module(project, recording_progress, caplog, probe_linter):
    caplog.set_level(logging.DEBUG, logger="quillmend.staticanalysis.checker")
    paths = ["catalog/models.py", "catalog/admin.py", "catalog/nothere.py"]
    lint(probe_linter(), paths)
    assert recording_progress == [
        ("enter",),
        ("add_task", "[blue]Analyzing 3 files... ", 3),
        ("update", "task-1", 1),
        ("update", "task-1", 1),
        ("update", "task-1", 1),
        ("exit", None),
    ]
    analyzed = sorted(r.getMessage() for r in caplog.records if r.name == "quillmend.staticanalysis.checker")
    # The engine names a module it cannot find by the text it was given, and gives no path.
    assert analyzed == ["Analyzing catalog/admin.py", "Analyzing catalog/models.py", "Analyzing catalog/nothere.py"]


def test_progress_over_no_files(recording_progress):
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.check(files_or_modules=[])
    assert recording_progress == [("enter",), ("add_task", "[blue]Analyzing 0 files... ", 0), ("exit", None)]
    assert linter.progress_task == "task-1" and isinstance(linter.progress, checker.Progress)


def test_display_exits_when_the_check_raises(recording_progress):
    linter = checker.create_linter(linter_class=checker.Linter)
    with pytest.raises(TypeError):
        linter.check(files_or_modules=[42])  # no path: the engine fails on it inside the display
    assert recording_progress[-1] == ("exit", TypeError)


# Standard error nobody reads, as a service may run: the display's writes fail, and the run answers all the same.
UNREAD_STANDARD_ERROR = """
import json, os, sys
from quillmend.staticanalysis import checker, meta
files = meta.get_files_to_check_in_project(["."], project_root=os.getcwd())
if sys.argv[1] == "a pipe whose reader has gone":
    reader, writer = os.pipe()
    os.close(reader)
    os.dup2(writer, 2)
elif sys.argv[1] == "closed":
    sys.stderr.close()
records = checker.get_messages(os.getcwd(), files, jobs=int(sys.argv[2]))
print(json.dumps(sorted((r["path"], r.get("line", 0), r["message-id"]) for r in records)))
"""


@pytest.mark.parametrize("jobs", [0, 2])
@pytest.mark.parametrize("stderr", ["a pipe whose reader has gone", "closed"])
def test_an_unwritable_standard_error_turns_the_display_off(project, stderr, jobs):
    def run(*arguments):
        done = subprocess.run([sys.executable, "-c", UNREAD_STANDARD_ERROR, *arguments], capture_output=True,
                              text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-2000:]
        return json.loads(done.stdout)

    records = run(stderr, str(jobs))
    assert records and records == run("read", "0")  # those of a run whose display shows


def test_check_without_console_package(project, monkeypatch, probe_linter):
    from unittest.mock import MagicMock

    monkeypatch.setattr(checker, "Progress", MagicMock)
    records = lint(probe_linter(), ["catalog/models.py"])
    assert [r["path"] for r in records if r["message-id"] == "C9991"] == ["catalog/models.py"]
