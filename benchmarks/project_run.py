"""Times a project run over a directory of Python files against the cost of parsing them alone.

    python benchmarks/project_run.py DIRECTORY [--jobs N]

Three measurements over the same files (every .py file under DIRECTORY):
  floor    astroid builds each module tree through the process-wide manager, nothing else, as the
           lint engine's own tree-building step does: under the module names and with the extra
           import path the engine gives the files, and with the manager carrying what this package
           registers on it at load (the inference shims), as it does when a lint starts;
  run      checker.get_messages in one process (jobs=1), with the part of it spent building the
           trees of the files (the engine's get_ast) and the rest (rules, tokenising, reporting);
  run -jN  checker.get_messages with the lint engine's N parallel jobs.
The floor runs at the interpreter's collector thresholds; a project run raises the first-generation
threshold while the engine checks (see checker.get_python_messages), so part of the gap it closes
is garbage collection that the floor still pays. Each starts from an empty astroid module cache. Prints files per second, the run-to-floor ratio
and the process's peak resident memory after each step. A measurement, not a test: run it by hand.
"""
import argparse
import os
import pathlib
import resource
import sys
import time


def python_files(root):
    """Project-relative paths in normal form, as FileRanges keys."""
    return sorted(
        os.path.normpath(os.path.relpath(path, root))
        for path in pathlib.Path(root).rglob("*.py")
        if path.is_file()
    )


def peak_memory_mib(who=resource.RUSAGE_SELF):
    return resource.getrusage(who).ru_maxrss / 1024  # ru_maxrss is in KiB on Linux


def fresh_astroid_cache():
    """An empty module cache, and the manager's transforms as a lint in a new process finds them."""
    import astroid

    from quillmend.staticanalysis import shims

    # Clearing the cache also drops every transform but astroid's own: register the package's again.
    astroid.MANAGER.clear_cache()
    shims.register_transforms(astroid.MANAGER)


def engine_modules(files):
    """(path, module name) of each file as the lint engine names it, and the import path it adds."""
    from pylint.lint.expand_modules import discover_package_path, expand_modules
    from pylint.lint.utils import augmented_sys_path

    package_paths = sorted({discover_package_path(path, []) for path in files})
    with augmented_sys_path(package_paths):
        descriptors, _ = expand_modules(files, [], [], [], [])
    return [(item["path"], item["name"]) for item in descriptors.values()], package_paths


def time_floor(files):
    import astroid
    from pylint.lint.utils import augmented_sys_path

    import quillmend.staticanalysis.checker  # noqa: F401  (the package as loaded for a lint)

    modules, package_paths = engine_modules(files)
    fresh_astroid_cache()
    failed = 0
    started = time.perf_counter()
    with augmented_sys_path(package_paths):
        for path, modname in modules:
            try:
                astroid.MANAGER.ast_from_file(path, modname, source=True)
            except astroid.AstroidBuildingError:
                failed += 1
    return time.perf_counter() - started, failed


class TreeBuildingClock:
    """Adds up the time the lint engine spends building the module trees of the files it checks
    (in this process only): the rest of a run goes to the rules, tokenising and reporting."""

    def __init__(self):
        from pylint.lint import PyLinter

        self.seconds = 0.0
        self._owner = PyLinter
        self._get_ast = PyLinter.get_ast

    def __enter__(self):
        clock, get_ast = self, self._get_ast

        def timed_get_ast(linter, *args, **kwargs):
            started = time.perf_counter()
            try:
                return get_ast(linter, *args, **kwargs)
            finally:
                clock.seconds += time.perf_counter() - started

        self._owner.get_ast = timed_get_ast
        return self

    def __exit__(self, *exc):
        self._owner.get_ast = self._get_ast


def time_run(root, files, jobs):
    from quillmend.staticanalysis import checker

    fresh_astroid_cache()
    ranges = dict.fromkeys(files)
    with TreeBuildingClock() as trees:
        started = time.perf_counter()
        records = checker.get_messages(root, ranges, jobs=jobs)
        seconds = time.perf_counter() - started
    return seconds, records, trees.seconds


def report(label, seconds, count, floor=None, extra=""):
    rate = count / seconds if seconds else float("inf")
    ratio = f"  {seconds / floor:5.2f}x floor" if floor else ""
    print(f"{label:<10} {seconds:8.2f} s  {rate:8.1f} files/s{ratio}  peak {peak_memory_mib():7.1f} MiB{extra}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1),
                        help="parallel jobs of the second run (default: up to 4); 1 skips it")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.directory)
    # Files are opened relative to the working directory, and astroid must find the project's modules.
    os.chdir(root)
    sys.path.insert(0, root)
    files = python_files(root)
    print(f"{len(files)} Python files under {root}")

    floor, unparsable = time_floor(files)
    report("floor", floor, len(files), extra=f"  ({unparsable} did not parse)" if unparsable else "")

    seconds, records, trees = time_run(root, files, jobs=1)
    report("run", seconds, len(files), floor,
           extra=f"  {len(records)} records; trees {trees:.2f} s, the rest {seconds - trees:.2f} s")

    if args.jobs > 1:
        seconds, records, _ = time_run(root, files, jobs=args.jobs)
        children = peak_memory_mib(resource.RUSAGE_CHILDREN)
        report(f"run -j{args.jobs}", seconds, len(files), floor,
               extra=f"  {len(records)} records, workers' peak {children:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
