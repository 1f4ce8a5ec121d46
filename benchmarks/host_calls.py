"""What a long-running host pays for a project run after the first, and what parallel jobs buy.

    python benchmarks/host_calls.py PROJECT_DIR [--rounds 3] [--jobs 4] [--skip-second-runs] [--skip-jobs]

Second runs: one fresh process, started in a copy of PROJECT_DIR (file times kept, as in a checkout), makes
the README's project run (jobs=1) three times: over the project as it is (first), again unchanged (second),
and after one file changed (third: a model with a nullable CharField is appended to the first models.py the
run selects, which must bring a C2000 record on that file). Prints the CPU seconds of each run, their
ratios to the first, and whether the third run reported the edit.

Jobs: the README's project run in fresh processes started in PROJECT_DIR, with jobs=1 and with jobs=N,
alternating, for --rounds rounds; prints the wall seconds of each, the least of each and their ratio, and
whether both gave the same records. Wall time is what parallel jobs are for; on a busy machine it varies
with the load, so compare the figures of one round with each other.

Nothing is written to PROJECT_DIR. A measurement, not a test: run it by hand (make bench-host BENCH_DIR=...).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SECOND_RUNS = """
import json, logging, os, time
logging.basicConfig(level=logging.ERROR)
from quillmend.staticanalysis import checker, meta
root = os.getcwd()
files = meta.get_files_to_check_in_project(["."], project_root=root)
models = sorted(path for path in files if path.endswith("models.py"))[0]

def run():
    started = time.process_time()
    records = checker.get_messages(root, files, jobs=1)
    return round(time.process_time() - started, 2), records

first, before = run()
second, again = run()
with open(models, "a") as file:
    file.write("\\n\\nclass HostCallsProbe(models.Model):\\n    probe = models.CharField(max_length=5, null=True)\\n")
third, after = run()
seen = any(r["path"] == models and r["message-id"] == "C2000" and "probe" in json.dumps(r["message"]) for r in after)
print(json.dumps({"models": models, "first": first, "second": second, "third": third,
                  "second_same_records": again == before, "edit_seen": seen}))
"""

JOBS_RUN = """
import json, logging, os, sys
logging.basicConfig(level=logging.ERROR)
from quillmend.staticanalysis import checker, meta
root = os.getcwd()
files = meta.get_files_to_check_in_project(["."], project_root=root)
records = checker.get_messages(root, files, jobs=int(sys.argv[1]))
print(json.dumps(sorted(json.dumps([r["path"], r.get("line"), r.get("column"), r["message-id"], r["message"]])
                        for r in records)))
"""


def second_runs(root):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "project")
        shutil.copytree(root, copy, symlinks=True)
        done = subprocess.run([sys.executable, "-c", SECOND_RUNS], cwd=copy, capture_output=True, text=True)
    if done.returncode:
        print(done.stderr[-2000:])
        return 1
    figures = json.loads(done.stdout.strip().splitlines()[-1])
    print(f"second runs ({figures['models']} edited): first {figures['first']:.2f} s CPU, "
          f"second unchanged {figures['second']:.2f} s ({figures['second'] / figures['first']:.2f}), "
          f"third with one file changed {figures['third']:.2f} s ({figures['third'] / figures['first']:.2f}); "
          f"same records the second time: {figures['second_same_records']}; edit seen: {figures['edit_seen']}",
          flush=True)
    return 0


def wall_of_run(root, jobs):
    started = time.perf_counter()
    done = subprocess.run([sys.executable, "-c", JOBS_RUN, str(jobs)], cwd=root, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if done.returncode:
        raise RuntimeError(done.stderr[-2000:])
    return seconds, json.loads(done.stdout.strip().splitlines()[-1])


def jobs_rounds(root, rounds, jobs):
    walls = {1: [], jobs: []}
    records = {}
    for round_number in range(rounds):
        order = [1, jobs] if round_number % 2 == 0 else [jobs, 1]
        for count in order:
            seconds, found = wall_of_run(root, count)
            walls[count].append(seconds)
            records.setdefault(count, found)
            print(f"round {round_number + 1}  jobs={count:<2} {seconds:7.2f} s wall  {len(found)} records"
                  f"  load {os.getloadavg()[0]:.1f}", flush=True)
    best = {count: min(values) for count, values in walls.items()}
    print(f"least wall: jobs=1 {best[1]:.2f} s, jobs={jobs} {best[jobs]:.2f} s, "
          f"jobs={jobs}/jobs=1 {best[jobs] / best[1]:.2f}; same records: {records[1] == records[jobs]}")
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=4, help="the parallel run's jobs (default 4)")
    parser.add_argument("--skip-second-runs", action="store_true")
    parser.add_argument("--skip-jobs", action="store_true")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.directory)
    status = 0
    if not args.skip_second_runs:
        status |= second_runs(root)
    if not args.skip_jobs:
        status |= jobs_rounds(root, args.rounds, args.jobs)
    return status


if __name__ == "__main__":
    sys.exit(main())
