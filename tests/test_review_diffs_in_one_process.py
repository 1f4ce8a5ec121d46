"""The review diffs, and the parse of a file they start from (helpers.build_atok), are calls like the
others: in a process that has analysed the project before, or from several threads at once, they answer as
in a new process, and leave the host's warning filters as they were."""
import json
import subprocess
import sys

import pytest

# A settings module whose `os` comes from the module it imports everything from: whether the fix of its
# hard-coded secret key adds `import os` depends on whether that star import resolves.
PROJECT = {
    "manage.py": "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'conf.settings')\n",
    "conf/__init__.py": "",
    "conf/base.py": "import os\n\nDEBUG = False\n",
    "conf/settings.py": 'from .base import *\n\nSECRET_KEY = "abc"\n',
}

# A host whose module search path does not hold the project root (the script's own folder is first on it);
# the working directory is the project root.
HOST = """\
import json, os, sys, threading, warnings
root, first, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
from quillmend.staticanalysis import checker, diff, helpers

os.chdir(root)
if first == "lint":
    checker.get_messages(root, {"conf/settings.py": None, "conf/base.py": None})
source = open(os.path.join("conf", "settings.py")).read()


def review_diff():
    atok = helpers.build_atok(source, modname="conf.settings", absolute_path=os.path.join(root, "conf", "settings.py"),
                              parse_non_code=True)
    return diff.get_diff_for_python(atok, 3, ["C4005"], {"line_length": 88}, "conf.settings")


filters = list(warnings.filters)
answers = []
workers = [threading.Thread(target=lambda: answers.extend(review_diff() for _ in range(3))) for _ in range(threads)]
for worker in workers:
    worker.start()
for worker in workers:
    worker.join()
print(json.dumps({"answers": answers, "filters_kept": warnings.filters == filters}))
"""


@pytest.fixture
def ask(tmp_path, write_tree):
    """ask(first, threads): what a new host process answers: the review diff of the settings module's secret
    key asked three times in each of `threads` threads, after a project run when `first` is "lint"."""
    root = write_tree(tmp_path / "project", PROJECT)
    script = tmp_path / "host" / "host.py"
    script.parent.mkdir()
    script.write_text(HOST)

    def ask(first, threads):
        # A call that deadlocks never returns: the timeout makes it a failure rather than a hung run.
        done = subprocess.run([sys.executable, str(script), str(root), first, str(threads)], capture_output=True,
                              text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout.splitlines()[-1])

    return ask


def test_a_review_diff_after_a_project_run_is_the_diff_of_a_new_process(ask):
    [alone] = ask("diff", 1)["answers"][:1]
    # The star import does not resolve without the root on the search path: `os` is imported for the fix.
    assert [3, "import os"] in alone[1]
    assert ask("lint", 1)["answers"] == [alone] * 3


def test_review_diffs_from_threads_answer_as_one_and_leave_the_warning_filters_as_they_were(ask):
    [alone] = ask("diff", 1)["answers"][:1]
    for _ in range(3):
        answered = ask("diff", 4)
        assert answered["filters_kept"]
        assert answered["answers"] == [alone] * 12
