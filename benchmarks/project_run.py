"""CPU cost of a project run against astroid's bare parse of the same files (and, optionally, pylint-django).

    python benchmarks/project_run.py PROJECT_DIR [--rounds 3] [--peer PEER_PYTHON] [--jobs 1]

Every measurement is a fresh process started in PROJECT_DIR; its cost is the CPU time (user + system) and the
peak resident memory the kernel reports for that process when it ends. The files are the ones a project run
selects (meta.get_files_to_check_in_project(["."])), chosen once beforehand.
  floor  `astroid.MANAGER.ast_from_file` on every selected .py file, nothing else (no package import, so none
         of the package's inference shims): what building the trees costs at the least;
  run    the README's project run: discovery, the Django-version record, checker.get_messages(..., jobs=N);
  peer   with --peer PEER_PYTHON (a virtual environment with pylint and pylint-django, never the package's
         own): pylint with pylint-django loaded and only pylint-django's own messages enabled, on the same
         .py files, in one process.
Rounds alternate the order (floor, run, peer; then reversed). Prints one line per measurement, then the
minimum CPU of each and the ratios run/floor and run/peer (min over min). Nothing is written to the project.
A measurement, not a test: run it by hand (make bench BENCH_DIR=...).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

SELECT = """
import json, logging, os, sys
logging.basicConfig(level=logging.ERROR)
sys.path.insert(0, os.getcwd())
from quillmend.staticanalysis import meta
print(json.dumps(sorted(meta.get_files_to_check_in_project(["."], project_root=os.getcwd()))))
"""

FLOOR = """
import sys
import astroid
for path in open(sys.argv[1]).read().splitlines():
    try:
        astroid.MANAGER.ast_from_file(path)
    except Exception:
        pass
"""

RUN = """
import json, logging, os, sys
logging.basicConfig(level=logging.ERROR)
root = os.getcwd()
sys.path.insert(0, root)
from quillmend.staticanalysis import checker, meta
files = meta.get_files_to_check_in_project(["."], project_root=root)
files["META"] = None
records = checker.get_messages(root, files, jobs=int(sys.argv[1]))
print(len(records))
"""

# The message ids of pylint-django's own checkers, read from the peer environment.
PEER_IDS = """
from pylint.lint import PyLinter
linter = PyLinter()
linter.load_default_plugins()
linter.load_plugin_modules(["pylint_django"])
ids = sorted({msgid for checker in linter.get_checkers() if checker.__module__.startswith("pylint_django")
              for msgid in checker.msgs})
print(",".join(ids))
"""


def measure(command, cwd):
    """(CPU seconds, peak MiB, stdout) of one fresh process."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode(errors="replace")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, process.returncode, text


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=1, help="the project run's jobs (default 1)")
    parser.add_argument("--peer", help="python of a virtual environment with pylint and pylint-django")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.directory)
    python = sys.executable
    selected = json.loads(subprocess.check_output([python, "-c", SELECT], cwd=root))
    py_files = [path for path in selected if path.endswith(".py")]
    print(f"{root}: {len(py_files)} Python files, {len(selected) - len(py_files)} templates", flush=True)

    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as listing:
        listing.write("\n".join(py_files))
    commands = {
        "floor": [python, "-c", FLOOR, listing.name],
        "run": [python, "-c", RUN, str(args.jobs)],
    }
    if args.peer:
        ids = subprocess.check_output([args.peer, "-c", PEER_IDS], text=True).strip()
        commands["peer"] = [args.peer, "-m", "pylint", "--rcfile=/dev/null", "--persistent=n", "-j", "1",
                            "--load-plugins=pylint_django", "--disable=all", f"--enable={ids}", *py_files]

    cpu = {name: [] for name in commands}
    try:
        for round_number in range(args.rounds):
            order = list(commands) if round_number % 2 == 0 else list(reversed(commands))
            for name in order:
                seconds, peak, code, out = measure(commands[name], root)
                cpu[name].append(seconds)
                extra = f"  {(out.strip().splitlines() or ['?'])[-1]} records" if name == "run" else ""
                print(f"round {round_number + 1}  {name:<5} {seconds:7.2f} s CPU  peak {peak:7.1f} MiB"
                      f"  exit {code}{extra}", flush=True)
    finally:
        os.unlink(listing.name)

    best = {name: min(values) for name, values in cpu.items()}
    print("min CPU: " + ", ".join(f"{name} {value:.2f} s" for name, value in best.items()))
    print(f"run/floor {best['run'] / best['floor']:.2f}")
    if "peer" in best:
        print(f"run/peer  {best['run'] / best['peer']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
