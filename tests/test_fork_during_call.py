"""A host forks while one of its threads is inside a call (a worker pool started while another thread lints):
the child's calls answer as in a fresh process, with what the interrupted call changed in the process put back.

Each case runs in a process of its own (this module, run as a script), since it forks with threads running."""
import gc
import json
import logging
import multiprocessing
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import warnings

import pytest

FIXTURES = pathlib.Path(__file__).parent / "fixtures"
CHILD_SECONDS = 60  # a child's call that takes longer hangs


def process_state():
    """What calls change for their length: the module search path, astroid's builder hook, inference budget and
    transforms, the collector's thresholds, the warning filters, and the package's record of an open call."""
    import astroid
    import black.linegen

    from quillmend.staticanalysis import helpers

    transforms = {kind.__name__: len(entries) for kind, entries in astroid.MANAGER._transform.transforms.items()}
    open_call = [repr(getattr(helpers, name, None)) for name in ("_project_scope", "_run_caches", "_tree_scope_opened_ns")]
    return repr((list(sys.path), astroid.builder.AstroidBuilder.delayed_assattr,
                 astroid.context.InferenceContext.max_inferred, sorted(transforms.items()), gc.get_threshold(),
                 black.linegen.normalize_string_quotes, len(warnings.filters), open_call))


def project_records(root):
    from quillmend.staticanalysis import checker, meta

    files = meta.get_files_to_check_in_project(["."], project_root=root)
    found = checker.get_messages(root, files)
    return sorted((r["path"], r.get("line", 0), r["message-id"]) for r in found)


def child_answers(root):
    """In the child: the state it starts with and the records of a project run, or the call's error."""
    signal.alarm(CHILD_SECONDS)  # a call waiting for a lock nobody releases ends the child
    state = process_state()
    try:
        return {"state": state, "records": project_records(root)}
    except Exception as error:
        return {"state": state, "error": repr(error)}


class PauseInsideTheLint(logging.Handler):
    """A host's log handler: the first module the lint names (the call's scopes all open) holds the calling thread
    until the main thread has forked."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.inside, self.go_on, self.parent = threading.Event(), threading.Event(), os.getpid()

    def emit(self, record):
        if os.getpid() == self.parent and record.getMessage().startswith("Analyzing") and not self.inside.is_set():
            self.inside.set()
            self.go_on.wait(CHILD_SECONDS)


def fork_with_os(root):
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        with os.fdopen(writer, "w") as out:
            json.dump(child_answers(root), out)
        os._exit(0)
    os.close(writer)
    with os.fdopen(reader) as answer:
        text = answer.read()
    _, status = os.waitpid(pid, 0)
    return json.loads(text) if text else {"error": f"the child ended with status {status}"}


def fork_a_pool(root):
    with multiprocessing.get_context("fork").Pool(1) as pool:
        return pool.apply_async(child_answers, (root,)).get(CHILD_SECONDS + 10)


def scenario(how, root):
    """Forks (`how`) while another thread is inside a project run; prints what the child and the parent saw."""
    os.chdir(root)
    fresh = project_records(root)
    before = process_state()  # as every call leaves it
    pause = PauseInsideTheLint()
    logger = logging.getLogger("quillmend.staticanalysis.checker")
    logger.addHandler(pause)
    logger.setLevel(logging.DEBUG)
    answers = {}
    lint = threading.Thread(target=lambda: answers.setdefault("parent", project_records(root)))
    lint.start()
    assert pause.inside.wait(CHILD_SECONDS)
    try:
        child = {"os.fork": fork_with_os, "a fork pool": fork_a_pool}[how](root)
    finally:
        pause.go_on.set()
        lint.join()
    print(json.dumps({"before": before, "fresh": fresh, "child": child, "parent": answers.get("parent"),
                      "after": process_state()}))


@pytest.mark.parametrize("how", ["os.fork", "a fork pool"])
def test_a_child_forked_during_a_call_answers_as_a_fresh_process(tmp_path, how):
    root = tmp_path / "project"
    shutil.copytree(FIXTURES / "project", root)
    ran = subprocess.run([sys.executable, __file__, how, str(root)], capture_output=True, text=True,
                         timeout=4 * CHILD_SECONDS)
    assert ran.returncode == 0, ran.stderr[-3000:]
    seen = json.loads(ran.stdout.splitlines()[-1])
    fresh = [tuple(record) for record in seen["fresh"]]
    assert fresh
    child = seen["child"]
    assert "error" not in child, child["error"]
    assert child["state"] == seen["before"]  # nothing of the interrupted call is left in the child
    assert [tuple(record) for record in child["records"]] == fresh
    # The parent's call went on undisturbed, and ended as it always does.
    assert [tuple(record) for record in seen["parent"]] == fresh
    assert seen["after"] == seen["before"]


if __name__ == "__main__":
    scenario(sys.argv[1], sys.argv[2])
