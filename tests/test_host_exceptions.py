"""A host's own exception raised into a call (a per-request time limit: a SIGALRM handler raising the host's
RequestTimeout) leaves the call as KeyboardInterrupt does, wherever in the call the signal arrives: the host gets
its exception, the process is as before the call, the call lock is free, and no file is left half-written. Errors
of the analysis are still passed over as before.

The calls are interrupted at many moments, in a process of their own (this module, run as a script), since the
test sets a signal handler and timers."""
import gc
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading

import pytest

FIXTURES = pathlib.Path(__file__).parent / "fixtures"
# When the timer fires after the call began, in seconds: from its first steps to past its end.
DELAYS = [0.002 * 1.5 ** step for step in range(16)]


class RequestTimeout(Exception):
    """The host's exception for a request over its time."""


def process_state():
    import astroid
    import black.linegen

    transforms = {kind.__name__: len(entries) for kind, entries in astroid.MANAGER._transform.transforms.items()}
    return (list(sys.path), astroid.builder.AstroidBuilder.delayed_assattr,
            astroid.context.InferenceContext.max_inferred, transforms, gc.get_threshold(),
            black.linegen.normalize_string_quotes)


def lock_is_free():
    """Whether a call from another thread gets its turn (the lock is re-entrant: this thread always would)."""
    from quillmend.staticanalysis import checker

    done = threading.Event()
    other = threading.Thread(target=lambda: (checker.check_code("x = 1\n", "x.py", None), done.set()), daemon=True)
    other.start()
    return done.wait(60)


def project_files(root):
    return {path: path.read_bytes() for path in sorted(root.rglob("*")) if path.is_file()}


def interrupted(kind, root):
    """Each call of `kind` with the timer set to each delay: how it ended, and what it left behind."""
    from quillmend.staticanalysis import checker, constants, meta, suggest, transformer

    files = meta.get_files_to_check_in_project(["."], project_root=str(root))
    records = checker.get_messages(str(root), files)
    comments = [{"path": r["path"], "line": r["line"], "message-id": r["message-id"], "body": "..."}
                for r in records if "line" in r]
    whitelist = {}
    for r in records:
        if r["path"].endswith(".py") and r["message-id"] in constants.TRANSFORMABLE_RULES:
            whitelist.setdefault(r["path"], {}).setdefault(r["line"], []).append(r["message-id"])
    call = {
        "project run": lambda: sorted(map(repr, checker.get_messages(str(root), files))),
        "suggestions": lambda: sorted(map(repr, suggest.suggest_fixes(comments, str(root)))),
        "fixes in place": lambda: transformer.trasform_files_in_place(str(root), whitelist),
    }[kind]
    original = project_files(root)
    fixed = {str(root / path): text for text, path in transformer.transform_files(str(root), whitelist)}
    answer = call()
    before = process_state()
    fired = []

    def on_alarm(signum, frame):
        fired.append(signum)
        raise RequestTimeout("the request took too long")

    # The interpreter reports an exception raised while a weak reference's callback or a __del__ runs as
    # unraisable and goes on: a handler that runs there loses its exception before any code of a call sees it.
    lost = []
    sys.unraisablehook = lambda unraisable: lost.append(isinstance(unraisable.exc_value, RequestTimeout))
    signal.signal(signal.SIGALRM, on_alarm)
    outcomes = []
    for delay in DELAYS:
        for path, data in original.items():
            path.write_bytes(data)
        fired.clear()
        lost.clear()
        signal.setitimer(signal.ITIMER_REAL, delay)
        try:
            got = call()
            signal.setitimer(signal.ITIMER_REAL, 0)
            if any(lost):
                outcomes.append("lost by the interpreter")
            else:
                outcomes.append("returned after the alarm" if fired else "done" if got == answer else "wrong answer")
            continue
        except RequestTimeout:
            pass
        now = project_files(root)
        half_written = [str(path) for path, data in now.items()
                        if data != original.get(path) and data.decode() != fixed.get(str(path))]
        state = "state restored" if process_state() == before else "state left changed"
        lock = "lock free" if lock_is_free() else "lock held"
        outcomes.append(f"timeout, {state}, {lock}, half-written: {half_written}")
    signal.signal(signal.SIGALRM, signal.SIG_DFL)
    for path, data in original.items():
        path.write_bytes(data)
    return {"outcomes": outcomes, "again": call() == answer}


@pytest.mark.parametrize("kind", ["project run", "suggestions", "fixes in place"])
def test_the_hosts_time_limit_leaves_the_call(tmp_path, kind):
    root = tmp_path / "project"
    shutil.copytree(FIXTURES / "project", root)
    ran = subprocess.run([sys.executable, __file__, kind, str(root)], capture_output=True, text=True, timeout=600)
    assert ran.returncode == 0, ran.stderr[-3000:]
    seen = json.loads(ran.stdout.splitlines()[-1])
    outcomes = seen["outcomes"]
    timeouts = [outcome for outcome in outcomes if outcome.startswith("timeout")]
    assert len(timeouts) >= 3, outcomes  # the timer did stop calls halfway
    assert set(outcomes) <= {"done", "timeout, state restored, lock free, half-written: []",
                             "lost by the interpreter"}, outcomes
    assert seen["again"]  # and an uninterrupted call answers as before


IMPORT_LOCK_LEFT_HELD = """
import _imp, logging, os, sys
from quillmend.staticanalysis import checker

class TakesTheImportLockAndStops(logging.Handler):
    def emit(self, record):
        _imp.acquire_lock()  # as the import system's look-up takes it, just before the host's exception
        raise KeyboardInterrupt

logging.getLogger("quillmend.staticanalysis").addHandler(TakesTheImportLockAndStops())
os.chdir(sys.argv[1])
try:
    checker.get_messages(sys.argv[1], {"missing.py": None})  # its F0001 is logged during the run
except KeyboardInterrupt:
    print("stopped", _imp.lock_held())
"""


def test_the_import_lock_a_stopped_call_took_is_let_go(tmp_path):
    """The host's exception arrives where the interpreter lets its signal handler run: right after the import
    system took its global lock for a module look-up, before the block that lets it go. The call lets go what
    its thread holds, or every import of the host's other threads would wait for ever."""
    root = tmp_path / "project"
    shutil.copytree(FIXTURES / "project", root)
    ran = subprocess.run([sys.executable, "-c", IMPORT_LOCK_LEFT_HELD, str(root)], capture_output=True, text=True,
                         timeout=600)
    assert ran.stdout.split() == ["stopped", "False"], ran.stderr[-3000:]


EXCEPTION_IN_A_HOOK = """
import os, signal, sys
from quillmend.staticanalysis import checker, meta

class RequestTimeout(Exception):
    pass

def on_alarm(signum, frame):
    raise RequestTimeout

def inside_a_hook(frame, event, arg):
    # The first look-up of the library's that a rule makes while the engine walks a module.
    if event != "call" or "astroid" not in frame.f_code.co_filename:
        return
    caller = frame.f_back
    while caller is not None and not caller.f_code.co_filename.endswith("ast_walker.py"):
        caller = caller.f_back
    if caller is not None:
        sys.setprofile(None)
        signal.raise_signal(signal.SIGALRM)

signal.signal(signal.SIGALRM, on_alarm)
os.chdir(sys.argv[1])
files = {"catalog/models.py": None}
sys.setprofile(inside_a_hook)
try:
    checker.get_messages(sys.argv[1], files)
    print("returned")
except RequestTimeout:
    print("stopped")
"""


def test_the_hosts_exception_leaving_a_rules_hook_prints_nothing(tmp_path):
    """The engine's walker printed the traceback of the first exception that left a hook on the host's standard
    error; the host's own exception goes on to the host, which says what it wants of it."""
    root = tmp_path / "project"
    shutil.copytree(FIXTURES / "project", root)
    ran = subprocess.run([sys.executable, "-c", EXCEPTION_IN_A_HOOK, str(root)], capture_output=True, text=True,
                         timeout=600)
    assert ran.stdout.split() == ["stopped"], ran.stderr[-3000:]
    assert "Traceback" not in ran.stderr and "Exception on node" not in ran.stderr, ran.stderr[-3000:]


if __name__ == "__main__":
    os.chdir(sys.argv[2])
    print(json.dumps(interrupted(sys.argv[1], pathlib.Path(sys.argv[2]))))
