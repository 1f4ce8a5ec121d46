"""What loading the driver builds: the rule checker lists, the id-to-symbol store, the progress class."""
import importlib
import pkgutil
import subprocess
import sys
import textwrap
import warnings

import pytest
from rich.progress import Progress

from quillmend.staticanalysis import checker
from quillmend.staticanalysis import checkers as rule_package
from quillmend.staticanalysis.checkers import templates


def rule_checkers():
    """The Checker of every module of the rule package, as (pylint checkers, template checkers)."""
    from pylint.checkers import BaseChecker

    classes = [importlib.import_module(f"{rule_package.__name__}.{info.name}").Checker
               for info in pkgutil.iter_modules(rule_package.__path__)]
    assert len(classes) > 2
    return ({cls for cls in classes if issubclass(cls, BaseChecker)},
            {cls for cls in classes if not issubclass(cls, BaseChecker)})


def test_every_rule_module_checker_is_registered_once():
    python, html = rule_checkers()
    assert set(checker.python_checker_classes) == python
    assert set(checker.html_checker_classes) == html == {templates.Checker}
    registered = checker.python_checker_classes + checker.html_checker_classes
    assert len(registered) == len(set(registered))


def test_store_maps_every_id_to_its_symbol_templates_last():
    expected = {}
    for cls in checker.python_checker_classes + checker.html_checker_classes:
        expected.update((message_id, value[1]) for message_id, value in cls.msgs.items())
    store = checker.message_id_symbol_store
    assert store == expected
    assert list(store) == list(expected)
    assert store["C2000"] == "nullable-string-field"
    assert store["C9003"] == "truthy-instead-exists"
    assert list(store)[-2:] == ["C7000", "C7001"]


def test_progress_is_the_console_display():
    assert checker.Progress is Progress


def run_fresh(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, cwd="/")


@pytest.mark.parametrize(
    "entry, error",
    [
        ('("", "misplaced-admin-class")', "ValueError: not enough values to unpack (expected 3, got 2)"),
        ('("", "misplaced-admin-class", "d", "extra")', "ValueError: too many values to unpack (expected 3)"),
    ],
)
def test_loading_fails_on_a_msgs_value_that_is_no_triple(entry, error):
    done = run_fresh(
        f"""
        from quillmend.staticanalysis.checkers import admin
        admin.Checker.msgs = {{"C5000": {entry}}}
        import quillmend.staticanalysis.checker
        """
    )
    assert done.returncode != 0
    assert error in done.stderr


def test_loading_fails_on_msgs_none():
    done = run_fresh(
        """
        from quillmend.staticanalysis.checkers import templates
        templates.Checker.msgs = None
        import quillmend.staticanalysis.checker
        """
    )
    assert done.returncode != 0
    assert "AttributeError" in done.stderr


def test_without_the_console_package_the_display_does_nothing(fixture_project):
    done = run_fresh(
        f"""
        import os, sys, unittest.mock
        sys.modules["rich"] = None  # the package cannot be imported
        from quillmend.staticanalysis import checker
        assert checker.Progress is unittest.mock.MagicMock, checker.Progress
        os.chdir({str(fixture_project)!r})
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check(["catalog/models.py", "broken/missing.py"])
        print([record["message-id"] for record in linter.reporter.messages])
        """
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['F0001']"
    assert "Analyzing" not in done.stdout + done.stderr


def test_create_linter_keeps_the_engines_implements_notice_from_the_host():
    """Every rule checker declares __implements__; the engine's notice about it must not reach the host once
    per checker and linter, and the host's warning filters stay as they were."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        filters = list(warnings.filters)
        linter = checker.create_linter(linter_class=checker.Linter)
        assert warnings.filters == filters
    assert len(linter.get_checkers()) > len(checker.python_checker_classes)
