"""One answer never changes what a later answer sees: a fix works on a tree of its own, so the answers a
process gives after suggestions and fixes are the answers a new process gives over the same files."""
import json
import os
import subprocess
import sys

import pytest

# A settings module the project's test settings star-import: a fix of either is a settings fix that
# judges the other, and the first is built by the first question asked.
PROJECT = {
    "manage.py": "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'settings.common')\n",
    "pytest.ini": "[pytest]\nDJANGO_SETTINGS_MODULE = tests.config\n",
    "settings/__init__.py": "# settings\n",
    "settings/common.py": "import sys\n\nSTATIC_URL = '/static/'\n\nif 'test' in sys.argv:\n    sys.exit(0)\n",
    "tests/config.py": "from settings.common import *\n\nDEBUG = True\n",
}

ASK = """\
import json, os, sys
from quillmend.staticanalysis import checker, suggest, transformer

root = os.getcwd()


def comment(path, line):
    return {"path": path, "line": line, "message-id": "C4010", "symbol": "missing-hsts-seconds", "body": "b"}


def lint():
    files = dict.fromkeys(["manage.py", "settings/__init__.py", "settings/common.py", "tests/config.py"])
    return sorted([r["path"], r["line"], r["message-id"]] for r in checker.get_messages(root, files))


def fixed(path, line):
    return [[f.path, f.text] for f in transformer.transform_files(root, {path: {line: ["C4010"]}})]


STEPS = {
    "suggest common": lambda: suggest.suggest_fixes([comment("settings/common.py", 5)], root),
    "suggest config": lambda: suggest.suggest_fixes([comment("tests/config.py", 3)], root),
    "lint": lint,
    "fix common": lambda: fixed("settings/common.py", 5),
    "fix config": lambda: fixed("tests/config.py", 3),
    "fix common text": lambda: transformer.transform_code(
        open("settings/common.py").read(), "settings/common.py", "settings.common").formatted,
}
print(json.dumps([STEPS[step]() for step in sys.argv[1:]]))
"""


@pytest.fixture(scope="module")
def ask(tmp_path_factory):
    """ask(*steps): the answers of the steps asked in that order in a new process, over the project."""
    root = tmp_path_factory.mktemp("answers")
    for name, text in PROJECT.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    # The module names of this layout must not depend on the hash seed for the comparison to hold.
    env = dict(os.environ, PYTHONHASHSEED="0")

    def ask(*steps):
        done = subprocess.run([sys.executable, "-c", ASK, *steps], cwd=root, env=env, capture_output=True,
                              text=True)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout.splitlines()[-1])

    return ask


@pytest.fixture(scope="module")
def alone(ask):
    """alone(step): the answer of the step asked first in a new process."""
    answers = {}

    def alone(step):
        if step not in answers:
            [answers[step]] = ask(step)
        return answers[step]

    return alone


@pytest.mark.parametrize("steps", [
    ("suggest common", "suggest config", "lint", "fix config"),
    ("fix common", "fix config", "lint"),
    ("suggest common", "fix common text", "lint"),
], ids=["suggestions", "whole-file-fixes", "text-fix"])
def test_each_answer_is_the_answer_asked_alone(ask, alone, steps):
    answers = ask(*steps)
    assert answers == [alone(step) for step in steps]


def test_the_answers_asked_alone_hold_the_fixes(alone):
    """The comparison above means something: asked alone, each fix is offered."""
    [common_comment] = alone("suggest common")
    assert "SECURE_HSTS_SECONDS = 3600" in common_comment["body"]
    [config_comment] = alone("suggest config")
    assert "SECURE_HSTS_SECONDS = 3600" in config_comment["body"]
    assert ["settings/common.py", 5, "C4010"] in alone("lint")
    [[_, text]] = alone("fix config")
    assert text.endswith("SECURE_HSTS_SECONDS = 3600\n")
    assert "SECURE_HSTS_SECONDS = 3600" in alone("fix common text")


SETTINGS_PACKAGE = {
    "manage.py": "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'settings.common')\n",
    "settings/__init__.py": "",
    "settings/common.py": "import os\nBASE = os.path.dirname(__file__)\nSTATIC_URL = '/static/'\n"
                          "ROOT_URLCONF = 'site.urls'\nSTATIC_ROOT = os.path.join(BASE, 'static')\n",
    "site/__init__.py": "",
    "site/urls.py": "urlpatterns = []\n",
}

KEPT_TREES = """\
import json, os, astroid
from quillmend.staticanalysis import checker, meta
root = os.path.realpath(os.getcwd())
checker.get_messages(root, dict(meta.get_files_to_check_in_project(["."], project_root=root)))
kept = {}
for name, tree in astroid.MANAGER.astroid_cache.items():
    if isinstance(tree.file, str) and tree.file.startswith(root + os.sep):
        calls = [call.as_string() for call in tree.nodes_of_class(astroid.nodes.Call)]
        kept[name] = [os.path.relpath(tree.file, root), calls]
print(json.dumps(kept))
"""


def test_the_settings_read_for_the_run_leave_no_tree_behind(tmp_path, write_tree):
    """The run reads its settings modules with their path and environment calls folded to constants, and
    reads ROOT_URLCONF from a tree it names `settings`: none of those trees stands for a module afterwards
    (here `settings` is a package of the project's own)."""
    root = write_tree(tmp_path / "project", SETTINGS_PACKAGE)
    done = subprocess.run([sys.executable, "-c", KEPT_TREES], cwd=root, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    kept = json.loads(done.stdout.splitlines()[-1])
    for name, (path, _) in kept.items():
        assert name == path[:-len(".py")].replace("/", ".").removesuffix(".__init__")
    assert kept["settings.common"][1] == ["os.path.dirname(__file__)", "os.path.join(BASE, 'static')"]
