"""The snippet linter over a text in memory, and check_code handing every record to the renderer."""
import logging
import os
import pathlib
import sys

import pytest
from pylint.checkers import BaseChecker
from pylint.lint import utils as engine_utils

from quillmend.staticanalysis import checker, helpers, render

from .conftest import ExplodingChecker, ProbeChecker


class OptionsProbe(BaseChecker):
    """Reports the driver's options as the rule checkers read them."""

    name = "options-probe"
    msgs = {"C9971": (helpers.context_string(), "options-probe", "The driver's options.")}

    def visit_module(self, node):
        config = self.linter.config
        self.add_message(
            "options-probe", node=node, args={"settings": config.settings_files, "version": config.django_version,
                                              "urlconf": config.root_urlconf}
        )


@pytest.fixture
def renderer(monkeypatch):
    """Records each call of the outside renderer and returns a marker object."""
    calls = []
    result = object()

    def render_message_centric_advice(**kwargs):
        calls.append(kwargs)
        return result

    monkeypatch.setattr(render, "render_message_centric_advice", render_message_centric_advice)
    return calls, result


@pytest.fixture
def extra_rule_checkers(monkeypatch):
    def add(*classes):
        monkeypatch.setattr(checker, "python_checker_classes", checker.python_checker_classes + list(classes))

    return add


def test_renderer_gets_every_record_and_its_result_is_returned(renderer):
    calls, result = renderer
    code = "import os\nfrom os import path\n"
    assert checker.check_code(code, "app/nowhere/views.py", "shop.settings") is result
    assert len(calls) == 1
    call = calls[0]
    assert set(call) == {"messages", "settings", "settings_modpath", "code_style", "code_reader"}
    assert call["messages"] == []
    assert call["settings"] == {} and call["code_style"] == {}
    assert call["settings_modpath"] == "shop.settings"
    for path in ["app/nowhere/views.py", "other.py", "/does/not/exist.py"]:
        assert call["code_reader"](path) == code


def test_each_call_gets_new_mappings(renderer):
    calls, _ = renderer
    checker.check_code("x = 1\n", "a.py", None)
    checker.check_code("x = 1\n", "a.py", None)
    assert calls[0]["settings"] is not calls[1]["settings"]
    assert calls[0]["code_style"] is not calls[1]["code_style"]
    assert calls[1]["settings_modpath"] is None


# The interpreter's parser places an unclosed bracket: on its own line from Python 3.10, at the end of
# the text (the line after the last) before.
UNCLOSED_ON_ITS_LINE = sys.version_info >= (3, 10)


def test_syntax_error_is_a_record(renderer):
    calls, _ = renderer
    checker.check_code("x = 1\ny = (\n", "app/bad.py", None)
    records = calls[0]["messages"]
    assert [(r["message-id"], r["type"], r["line"], r["path"], r["message"]) for r in records] == [
        ("E0001", "error", 2 if UNCLOSED_ON_ITS_LINE else 3, "app/bad.py", "Syntax Error")
    ]


def test_fatal_record_is_logged_and_rendered(renderer, extra_rule_checkers, caplog):
    calls, _ = renderer
    caplog.set_level(logging.ERROR, logger="quillmend.staticanalysis.checker")
    # A failing rule hook: the engine reports the module as not checked.
    extra_rule_checkers(ExplodingChecker)
    checker.check_code("value = 1\n", "app/explodes.py", None)
    records = calls[0]["messages"]
    assert [(r["type"], r["message-id"], r["path"]) for r in records] == [("fatal", "F0002", "app/explodes.py")]
    assert [r.getMessage() for r in caplog.records] == [f"Fatal message: {records[0]}"]


UNRESOLVED_NAME_SNIPPET = """from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=20, null=True)


def count(title):
    log(undefined_name)
    return len(Book.objects.filter(title=title))
"""


@pytest.mark.parametrize(
    "code, path, settings_modpath, expected",
    [
        # names bound nowhere leave the rest of the snippet to the rule checkers
        (UNRESOLVED_NAME_SNIPPET, "app/services.py", None, [("C2000", 5), ("C9000", 10)]),
        # a settings module whose star import does not resolve
        (
            'from .base import *\n\nDEBUG = BASE_DEBUG\nSECRET_KEY = "abc"\n',
            "shop/settings.py",
            "shop.settings",
            [("C4005", 4)],
        ),
    ],
)
def test_names_that_cannot_be_inferred_do_not_stop_the_rules(renderer, code, path, settings_modpath, expected):
    calls, _ = renderer
    checker.check_code(code, path, settings_modpath)
    records = calls[0]["messages"]
    assert not [r for r in records if r["type"] == "fatal"]
    assert [(r["message-id"], r["line"]) for r in records] == expected


class SnippetPath:
    """A path object of the host's own making."""

    def __init__(self, text):
        self.text = text

    def __fspath__(self):
        return self.text


@pytest.mark.parametrize("filepath", [pathlib.Path("app/services.py"), SnippetPath("app/services.py")],
                         ids=["pathlib", "os.PathLike"])
def test_a_path_object_is_checked_as_the_path_it_names(renderer, filepath):
    calls, _ = renderer
    checker.check_code(UNRESOLVED_NAME_SNIPPET, "app/services.py", None)
    checker.check_code(UNRESOLVED_NAME_SNIPPET, filepath, None)
    by_text, by_object = (call["messages"] for call in calls)
    assert [(r["message-id"], r["line"], r["path"], r["module"]) for r in by_object] == [
        ("C2000", 5, "app/services.py", "app.services"), ("C9000", 10, "app/services.py", "app.services")]
    assert by_object == by_text


def test_records_on_every_line_and_unknown_ids_reach_the_renderer(renderer, extra_rule_checkers):
    calls, _ = renderer
    extra_rule_checkers(ProbeChecker)
    checker.check_code("import os\n\n\nfirst = os\nsecond = os  # quillmend: disable=probe-name\n", "m.py", None)
    records = calls[0]["messages"]
    assert [(r["message-id"], r["line"]) for r in records if r["message-id"].startswith("C99")] == [
        ("C9991", 1),
        ("C9992", 4),
    ]


@pytest.mark.parametrize(
    "settings_modpath, settings_files", [("shop.settings", ["shop.settings"]), (None, ["None"])]
)
def test_options_of_a_snippet_check(renderer, extra_rule_checkers, settings_modpath, settings_files):
    calls, _ = renderer
    extra_rule_checkers(OptionsProbe)
    checker.check_code("x = 1\n", "shop/settings.py", settings_modpath)
    [record] = [r for r in calls[0]["messages"] if r["message-id"] == "C9971"]
    assert record["message"] == {"settings": settings_files, "version": "3.3", "urlconf": ""}


def test_progress_announces_one_file(renderer, recording_progress):
    checker.check_code("x = 1\n", "a.py", None)
    assert recording_progress[1] == ("add_task", "[blue]Analyzing 1 files... ", 1)
    assert recording_progress.count(("update", "task-1", 1)) == 1


def test_failing_rule_hook_on_a_path_that_does_not_exist(renderer, extra_rule_checkers, tmp_path, monkeypatch):
    calls, _ = renderer
    home = tmp_path / "engine-home"
    home.mkdir()
    monkeypatch.setattr(engine_utils, "PYLINT_HOME", str(home))
    extra_rule_checkers(ExplodingChecker)
    checker.check_code("SECRET_KEY = 'do-not-store-me'\n", "/no/such/dir/explodes.py", "shop.settings")
    records = calls[0]["messages"]
    assert [(r["type"], r["message-id"]) for r in records] == [("fatal", "F0002")]
    assert "RuntimeError: rule hook failed" in records[0]["message"]
    assert list(home.rglob("*")) == []


def test_with_the_stand_in_renderer():
    advice = checker.check_code("x = (\n", "a.py", None)
    expected = ("E0001", 1, "x = (") if UNCLOSED_ON_ITS_LINE else ("E0001", 2, "")  # no line 2: no code
    assert [(entry["message-id"], entry["line"], entry["code"]) for entry in advice] == [expected]


# --- CodeLinter ---------------------------------------------------------------------------------------


def module_records(linter):
    return [(r["module"], r["path"]) for r in linter.reporter.messages if r["message-id"] == "C9991"]


def test_each_path_is_a_module_built_from_the_kept_text(probe_linter, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # none of the paths exists
    linter = probe_linter(linter_class=checker.CodeLinter)
    assert linter.check("a = print\n", files_or_modules=["app/models.py", "other.py"]) is None
    assert linter.quillmend_provided_code == "a = print\n"
    assert module_records(linter) == [("app.models", "app/models.py"), ("other", "other.py")]
    names = [r["message"] for r in linter.reporter.messages if r["message-id"] == "C9992"]
    assert names == ["name print", "name print"]


def test_second_check_lints_the_new_text_and_keeps_the_records(probe_linter):
    linter = probe_linter(linter_class=checker.CodeLinter)
    linter.check("first = int\n", files_or_modules=["a.py"])
    linter.check("second = str\n", files_or_modules=["a.py"])
    assert linter.quillmend_provided_code == "second = str\n"
    names = [r["message"] for r in linter.reporter.messages if r["message-id"] == "C9992"]
    assert names == ["name int", "name str"]


def test_get_ast_builds_the_kept_text():
    linter = checker.create_linter(linter_class=checker.CodeLinter)
    linter.quillmend_provided_code = "from django.db import models\nx = models\n"
    tree = linter.get_ast("app/x.py", "app.x", "data is not read")
    assert (tree.name, tree.file) == ("app.x", os.path.abspath("app/x.py"))
    assert [node.lineno for node in tree.body] == [1, 2]
