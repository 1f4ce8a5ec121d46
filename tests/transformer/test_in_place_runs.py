"""The whole-file fixer between other writers: a run never overwrites what another run or an editor
wrote after its fix was computed, keeps each file's owner, mode and names, says which files it wrote
when it fails midway, and removes what a killed run left behind."""
import contextlib
import fcntl
import json
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import pytest

from quillmend.staticanalysis import transformer

MODELS = """\
from django.db import models


class Book(models.Model):
    done = models.NullBooleanField()


def count_books():
    return len(Book.objects.all())
"""
FIX_A = ("    done = models.NullBooleanField()\n", "    done = models.BooleanField(null=True)\n")
FIX_B = ("    return len(Book.objects.all())\n", "    return Book.objects.all().count()\n")
LINES_A = {"5": ["C2008"]}
LINES_B = {"9": ["C9000"]}
NAMES = [f"m{number:02}.py" for number in range(12)]


def fixed(*fixes):
    text = MODELS
    for old, new in fixes:
        text = text.replace(old, new)
    return text


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    root = tmp_path / "project"
    write_tree(root, {"catalog/__init__.py": "", **{f"catalog/{name}": MODELS for name in NAMES}})
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))
    return root


def new_files(directory):
    """The new files of runs (finished or not) in `directory`."""
    return sorted(path.name for path in directory.glob(".*.quillmend-*.tmp"))


def wait_until(condition, timeout=120):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.05)


def start_run(root, whitelist, prologue="", launcher=()):
    """A fixing run in a process of its own (started through `launcher`, a command and its options); it prints
    what it wrote, or the error and what it wrote."""
    code = f"""\
import json, os, sys, time
sys.path.insert(0, os.getcwd())
from quillmend.staticanalysis import transformer
{prologue}
try:
    print(json.dumps({{"written": transformer.trasform_files_in_place(".", json.loads(sys.argv[1]))}}))
except OSError as error:
    print(json.dumps({{"error": type(error).__name__, "written": error.written}}))
"""
    return subprocess.Popen([*launcher, sys.executable, "-c", code, json.dumps(whitelist)], cwd=root,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)


def outcome(run):
    out, err = run.communicate(timeout=300)
    assert run.returncode == 0, err
    return json.loads(out)


# Both runs compute their texts from the same files, then wait for each other before writing.
BARRIER = """
computed = transformer._fixed_files_and_sources
def compute_then_wait(project_root, whitelist):
    texts = list(computed(project_root, whitelist))
    open({mine!r}, "w").close()
    while not os.path.exists({theirs!r}):
        time.sleep(0.01)
    return texts
transformer._fixed_files_and_sources = compute_then_wait
"""


def test_two_runs_at_once_never_list_a_file_that_lost_their_fixes(project, tmp_path):
    ready_a, ready_b = str(tmp_path / "a.ready"), str(tmp_path / "b.ready")
    paths = [f"catalog/{name}" for name in NAMES]
    run_a = start_run(project, {path: LINES_A for path in paths}, BARRIER.format(mine=ready_a, theirs=ready_b))
    run_b = start_run(project, {path: LINES_B for path in paths}, BARRIER.format(mine=ready_b, theirs=ready_a))
    written_a, written_b = outcome(run_a)["written"], outcome(run_b)["written"]
    # Both computed from the same text: whichever replaced a file first wrote it, the other left it.
    assert sorted(written_a + written_b) == paths
    for path in written_a:
        assert (project / path).read_text() == fixed(FIX_A)
    for path in written_b:
        assert (project / path).read_text() == fixed(FIX_B)
    assert new_files(project / "catalog") == []


def test_a_run_after_another_fixes_on_top_of_its_fixes(project):
    whitelist = {"catalog/m00.py": LINES_A}
    assert transformer.trasform_files_in_place(project, whitelist) == ["catalog/m00.py"]
    assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_B}) == ["catalog/m00.py"]
    assert (project / "catalog/m00.py").read_text() == fixed(FIX_A, FIX_B)


def test_an_error_while_replacing_names_the_files_written_before_it(project):
    whitelist = {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}
    with open(project / "catalog/m01.py") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        run = start_run(project, whitelist)
        # m00.py is replaced; the run waits for m01.py, whose new file goes missing meanwhile.
        wait_until(lambda: (project / "catalog/m00.py").read_text() == fixed(FIX_A))
        [new_file] = new_files(project / "catalog")
        os.remove(project / "catalog" / new_file)
    assert outcome(run) == {"error": "FileNotFoundError", "written": ["catalog/m00.py"]}
    assert (project / "catalog/m01.py").read_text() == MODELS


def test_an_edit_made_while_a_run_waits_to_write_is_kept(project, caplog):
    with open(project / "catalog/m00.py") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        run = start_run(project, {"catalog/m00.py": LINES_A})
        wait_until(lambda: new_files(project / "catalog"))
        with open(project / "catalog/m00.py", "a") as file:  # an editor that saves in place
            file.write("# edited\n")
    assert outcome(run) == {"written": []}
    assert (project / "catalog/m00.py").read_text() == MODELS + "# edited\n"
    assert new_files(project / "catalog") == []


@pytest.mark.parametrize("allowance", [0, 0.3])
def test_files_still_locked_once_the_calls_time_for_waiting_is_spent_are_left_with_a_warning(
        project, monkeypatch, caplog, allowance):
    monkeypatch.setattr(transformer, "LOCK_WAIT_SECONDS", allowance)
    locked = [f"catalog/m0{number}.py" for number in range(5)]
    whitelist = {path: LINES_A for path in [*locked, "catalog/m05.py"]}
    held = [open(project / path) for path in locked]
    try:
        for file in held:  # another process's lock, as far as the run can tell
            fcntl.flock(file, fcntl.LOCK_EX)
        assert transformer.trasform_files_in_place(project, whitelist) == ["catalog/m05.py"]
    finally:
        for file in held:
            file.close()
    for path in locked:
        assert (project / path).read_text() == MODELS
        assert (f"Not writing {path!r}: another process holds it locked, and the call's time for waiting on "
                f"locked files ({allowance:g} s in all) has run out") in caplog.text
    assert new_files(project / "catalog") == []


def test_a_file_let_go_while_the_call_waits_is_written(project, monkeypatch):
    monkeypatch.setattr(transformer, "LOCK_WAIT_SECONDS", 60)
    held = open(project / "catalog/m00.py")
    fcntl.flock(held, fcntl.LOCK_EX)
    letting_go = threading.Timer(0.2, held.close)
    letting_go.start()
    try:
        assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A}) == ["catalog/m00.py"]
    finally:
        letting_go.join()
    assert (project / "catalog/m00.py").read_text() == fixed(FIX_A)


@pytest.mark.parametrize("value", [-1, float("nan"), "30", None, True])
def test_a_wait_setting_that_is_no_number_of_seconds_is_refused_before_anything_is_read(
        project, monkeypatch, value):
    monkeypatch.setattr(transformer, "LOCK_WAIT_SECONDS", value)
    with pytest.raises(ValueError, match="transformer.LOCK_WAIT_SECONDS must be a number of seconds"):
        transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A})
    assert (project / "catalog/m00.py").read_text() == MODELS


def make_old(path, hours=2):
    """Gives a file a modification time `hours` ago, without following a symbolic link."""
    then = time.time() - hours * 3600
    os.utime(path, (then, then), follow_symlinks=False)


def test_what_a_killed_run_left_is_removed_by_the_next_run_once_it_is_old(project):
    catalog = project / "catalog"
    whitelist = {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}
    with open(catalog / "m00.py") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        run = start_run(project, whitelist)
        # Both new files are written before the first file is replaced, which the lock holds up.
        wait_until(lambda: len(new_files(catalog)) == 2)
        run.kill()
        run.wait()
    killed = new_files(catalog)
    assert len(killed) == 2
    assert [(catalog / name).read_text() for name in ("m00.py", "m01.py")] == [MODELS, MODELS]
    # Within the hour, another run cannot tell them from those of a run it does not see (another
    # container, another machine sharing the folder): they stay.
    assert transformer.trasform_files_in_place(project, {"catalog/m02.py": LINES_A}) == ["catalog/m02.py"]
    assert new_files(catalog) == killed
    for name in killed:
        make_old(catalog / name)
    assert transformer.trasform_files_in_place(project, whitelist) == ["catalog/m00.py", "catalog/m01.py"]
    assert new_files(catalog) == []


@pytest.fixture
def dead_pid():
    """The process id of a process that has ended (and been reaped)."""
    child = subprocess.Popen([sys.executable, "-c", "pass"])
    child.wait()
    return child.pid


def leftover_name(pid):
    return f".m01.py.quillmend-{pid}-abcdefgh.tmp"


def old_leftover(catalog, pid):
    path = catalog / leftover_name(pid)
    path.write_text("left behind")
    make_old(path)
    return path


def leftover_of_another_user(catalog, pid):
    path = old_leftover(catalog, pid)
    os.chown(path, OTHER_USER, GROUP)
    make_old(path)
    return path


def fresh_leftover(catalog, pid):
    path = catalog / leftover_name(pid)
    path.write_text("a run elsewhere is writing it")
    return path


def link_named_like_a_leftover(catalog, pid):
    target = old_leftover(catalog.parent.parent, pid)  # an old file of ours, outside the project
    path = catalog / leftover_name(pid)
    path.symlink_to(target)
    make_old(path)
    return path


def folder_named_like_a_leftover(catalog, pid):
    path = catalog / leftover_name(pid)
    path.mkdir()
    make_old(path)
    return path


def other_tool_file(catalog, pid):
    path = catalog / ".m01.py.k3j4h5g6.tmp"
    path.write_text("someone else's")
    make_old(path)
    return path


@pytest.mark.parametrize("make, removed, held", [
    (old_leftover, True, False),
    (fresh_leftover, False, False),
    (old_leftover, False, True),
    pytest.param(leftover_of_another_user, False, False, marks=pytest.mark.skipif(
        os.geteuid() != 0, reason="giving a file another owner needs the superuser")),
    (link_named_like_a_leftover, False, False),
    (folder_named_like_a_leftover, False, False),
    (other_tool_file, False, False),
], ids=["old-dead-ours", "fresh", "locked", "another-user", "symbolic-link", "folder", "not-named-by-a-run"])
def test_a_leftover_is_removed_only_when_its_run_is_certainly_gone(project, dead_pid, make, removed, held):
    catalog = project / "catalog"
    path = make(catalog, dead_pid)
    with open(path, "rb") if held else open(os.devnull) as file:
        if held:  # a writer elsewhere holds its new file's lock
            fcntl.flock(file, fcntl.LOCK_EX)
        assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A}) == ["catalog/m00.py"]
    assert os.path.lexists(path) is not removed
    if path.is_symlink():
        assert pathlib.Path(os.readlink(path)).read_text() == "left behind"


def started(pid):
    """When the system started process `pid`, in clock ticks after it booted, as /proc tells."""
    text = pathlib.Path(f"/proc/{pid}/stat").read_text()
    return int(text[text.rindex(")") + 1:].split()[19])


@pytest.fixture
def running_pid():
    """The process id of a process that runs for the test's length."""
    alive = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"])
    yield alive.pid
    alive.kill()
    alive.wait()


@pytest.mark.skipif(not os.path.exists(f"/proc/{os.getpid()}/stat"), reason="the system tells no process's start")
@pytest.mark.parametrize("run, removed", [
    (lambda own, running, dead: (own, started(own)), False),
    (lambda own, running, dead: (own, started(own) + 1), True),
    (lambda own, running, dead: (running, started(running)), False),
    (lambda own, running, dead: (running, started(running) - 1), True),
    (lambda own, running, dead: (dead, started(own)), True),
], ids=["this-process", "this-process-id-another-start", "running", "running-id-another-start", "ended"])
def test_a_leftover_is_of_the_process_its_name_gives_the_id_and_start_of(project, running_pid, dead_pid, run,
                                                                         removed):
    pid, start = run(os.getpid(), running_pid, dead_pid)
    path = project / "catalog" / f".m01.py.quillmend-{pid}-{start}-abcdefgh.tmp"
    path.write_text("left behind")
    make_old(path)
    assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A}) == ["catalog/m00.py"]
    assert path.exists() is not removed


# A run as process 1 of a process namespace of its own, as in a container.
IN_A_CONTAINER = ("unshare", "--pid", "--fork", "--mount-proc")


def containers_available():
    try:
        return subprocess.run([*IN_A_CONTAINER, "true"], capture_output=True, timeout=60).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


needs_containers = pytest.mark.skipif(not containers_available(), reason="no process namespaces here")
TWO_FILES = {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}


@contextlib.contextmanager
def waiting_for_m00(project, **start):
    """A run of TWO_FILES (start_run's options `start`) that has written its new files and waits for m00.py, which
    the block holds locked."""
    with open(project / "catalog/m00.py") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        run = start_run(project, TWO_FILES, **start)
        wait_until(lambda: len(new_files(project / "catalog")) == 2)
        yield run


@needs_containers
def test_a_run_in_a_container_removes_what_an_earlier_run_there_left(project):
    catalog = project / "catalog"
    with waiting_for_m00(project, launcher=IN_A_CONTAINER) as killed:
        os.killpg(killed.pid, signal.SIGKILL)
        killed.wait()
    for name in new_files(catalog):
        make_old(catalog / name)
    # The next run in a container is process 1 as well.
    assert outcome(start_run(project, TWO_FILES, launcher=IN_A_CONTAINER)) == {"written": list(TWO_FILES)}
    assert new_files(catalog) == []


@needs_containers
def test_a_run_waiting_on_a_locked_file_keeps_its_new_files_from_runs_elsewhere(project):
    catalog = project / "catalog"
    with waiting_for_m00(project, prologue="transformer.LOCK_WAIT_SECONDS = 300") as waiting:
        for name in new_files(catalog):
            make_old(catalog / name)  # the run has waited for over an hour
        # A run in a container, where the waiting run's process is not to be seen, fixes another file there.
        elsewhere = start_run(project, {"catalog/m02.py": LINES_A}, launcher=IN_A_CONTAINER)
        assert outcome(elsewhere) == {"written": ["catalog/m02.py"]}
    assert outcome(waiting) == {"written": list(TWO_FILES)}
    assert new_files(catalog) == []


def test_the_leftover_of_a_process_still_running_here_is_kept(project):
    alive = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"])
    try:
        path = old_leftover(project / "catalog", alive.pid)
        assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A}) == ["catalog/m00.py"]
    finally:
        alive.kill()
        alive.wait()
    assert path.exists()


needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="giving a file another owner needs the superuser")


@pytest.mark.parametrize("mode, owner", [
    (0o4755, None),
    (0o2775, None),
    (0o640, None),
    pytest.param(0o6750, (12345, 23456), marks=needs_root),
], ids=["set-user-id", "set-group-id", "plain", "other-owner"])
def test_the_file_keeps_its_mode_bits_and_owner_exactly(project, mode, owner):
    models = project / "catalog/m00.py"
    if owner:
        os.chown(models, *owner)
    os.chmod(models, mode)
    before = os.stat(models)
    assert transformer.trasform_files_in_place(project, {"catalog/m00.py": LINES_A}) == ["catalog/m00.py"]
    after = os.stat(models)
    assert models.read_text() == fixed(FIX_A)
    assert (stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid) == (mode, before.st_uid, before.st_gid)


def test_a_file_with_other_names_is_left_with_a_warning(project, caplog):
    os.link(project / "catalog/m00.py", project / "catalog/alias.py")
    whitelist = {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}
    assert transformer.trasform_files_in_place(project, whitelist) == ["catalog/m01.py"]
    assert "Not writing 'catalog/m00.py': it has 2 names (hard links)" in caplog.text
    assert (project / "catalog/m00.py").read_text() == (project / "catalog/alias.py").read_text() == MODELS
    assert os.stat(project / "catalog/m00.py").st_nlink == 2


USER, GROUP, OTHER_USER = 34567, 23456, 12345

# The run computes its texts as the superuser, then goes on as USER, a member of GROUP only.
AS_ANOTHER_USER = f"""
import fcntl, re, stat, tempfile
computed = transformer._fixed_files_and_sources
def compute_then_become_another_user(project_root, whitelist):
    texts = list(computed(project_root, whitelist))
    os.setgroups([{GROUP}])
    os.setgid({GROUP})
    os.setuid({USER})
    return texts
transformer._fixed_files_and_sources = compute_then_become_another_user
"""


@pytest.fixture
def shared_project(write_tree):
    """A project in a folder the run's user may enter (the test's own temporary folder is the
    superuser's alone), its catalog folder that user's; each file given (owner, mode) by the test."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="quillmend-owner-"))
    os.chmod(root, 0o755)
    write_tree(root, {"catalog/__init__.py": "", "catalog/m00.py": MODELS, "catalog/m01.py": MODELS})
    os.chown(root / "catalog", USER, GROUP)

    def owned(name, owner, mode):
        os.chown(root / "catalog" / name, owner, GROUP)
        os.chmod(root / "catalog" / name, mode)

    yield root, owned
    shutil.rmtree(root)


def identity(path):
    status = os.stat(path)
    return status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)


@needs_root
def test_a_file_whose_owner_the_run_may_not_keep_is_left_with_a_warning(shared_project):
    root, owned = shared_project
    owned("m00.py", OTHER_USER, 0o664)  # another user's, the group may write it
    owned("m01.py", USER, 0o6754)  # the run's own, its set-id bits kept
    run = start_run(root, {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}, AS_ANOTHER_USER)
    out, err = run.communicate(timeout=300)
    assert json.loads(out) == {"written": ["catalog/m01.py"]}, err
    assert "Not writing 'catalog/m00.py': this process may not give a new file its owner" in err
    assert identity(root / "catalog/m00.py") == (OTHER_USER, GROUP, 0o664)
    assert (root / "catalog/m00.py").read_text() == MODELS
    assert identity(root / "catalog/m01.py") == (USER, GROUP, 0o6754)
    assert (root / "catalog/m01.py").read_text() == fixed(FIX_A)
    assert new_files(root / "catalog") == []


@needs_root
def test_a_file_the_run_may_not_write_stops_it_before_any_file_is_written(shared_project):
    root, owned = shared_project
    owned("m00.py", USER, 0o644)
    owned("m01.py", USER, 0o444)
    run = start_run(root, {"catalog/m00.py": LINES_A, "catalog/m01.py": LINES_A}, AS_ANOTHER_USER)
    assert outcome(run) == {"error": "PermissionError", "written": []}
    assert [(root / "catalog" / name).read_text() for name in ("m00.py", "m01.py")] == [MODELS, MODELS]
    assert new_files(root / "catalog") == []
