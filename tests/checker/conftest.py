"""Small real rule checkers and a recording progress display for the lint driver's tests."""
import pytest
from pylint.checkers import BaseChecker

from quillmend.staticanalysis import checker


class ProbeChecker(BaseChecker):
    """Reports every module once and every name node, so that each linted file leaves records."""

    name = "probe"
    msgs = {
        "C9991": ("module %s", "probe-module", "Reported once per module."),
        "C9992": ("name %s", "probe-name", "Reported for every name."),
    }

    def visit_module(self, node):
        self.add_message("probe-module", node=node, args=(node.name,))

    def visit_name(self, node):
        self.add_message("probe-name", node=node, args=(node.name,))


class ExplodingChecker(BaseChecker):
    """A rule hook that fails on every module whose file name holds "explodes"."""

    name = "exploding"
    msgs = {"C9981": ("never", "exploding", "Never reported.")}

    def visit_module(self, node):
        if "explodes" in (node.file or ""):
            raise RuntimeError("rule hook failed")


class RecordingProgress:
    """Stands in for the console progress display and records how it is used."""

    events = []

    def __init__(self, console=None):
        self.console = console

    def __enter__(self):
        self.events.append(("enter",))
        return self

    def __exit__(self, *exc_info):
        self.events.append(("exit", exc_info[0]))
        return False

    def add_task(self, title, total):
        self.events.append(("add_task", title, total))
        return "task-1"

    def update(self, task, advance):
        self.events.append(("update", task, advance))


@pytest.fixture
def recording_progress(monkeypatch):
    RecordingProgress.events = []
    monkeypatch.setattr(checker, "Progress", RecordingProgress)
    return RecordingProgress.events


@pytest.fixture
def probe_linter():
    """create_linter, plus the probe checkers registered after the driver's own."""

    def make(linter_class=None, jobs=0, exploding=False):
        linter = checker.create_linter(linter_class=linter_class or checker.Linter, jobs=jobs)
        linter.register_checker(ProbeChecker(linter))
        if exploding:
            linter.register_checker(ExplodingChecker(linter))
        return linter

    return make


@pytest.fixture
def in_tmp_path(tmp_path, monkeypatch):
    """The working directory is the project root during a run: tests write their files into tmp_path."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
