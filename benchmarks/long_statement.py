"""CPU of the fixes of one long statement against its length: does the cost grow linearly with it?

    python benchmarks/long_statement.py [--literals 1000 8000] [--shapes concatenation one-line choices] [--rounds 1]

For each shape and literal count N it writes a small Django project into a temporary directory (manage.py, a
settings module, one application whose models module holds a model and a function whose return statement is
flagged for the QuerySet length rule, C9000) and, in a fresh process started there, fixes that statement three
ways: the review suggestion (suggest.suggest_fixes on the flagged line), the whole-file fix
(transformer.trasform_files_in_place) and the in-memory fix (transformer.transform_code). Each is timed on its
own (CPU of the process while the call runs), after the same three calls on the statement with one literal, so
that what every fix costs once (imports, the inference of Django's models) is not counted. The statement is
    concatenation  return len(Book.objects.all()), ("part 0 " "part 1 " ... ), one literal a line;
    one-line       the same concatenation on the statement's one line;
    choices        return len(Book.objects.all()), [("k0", "Label 0"), ...], one pair a line.
It prints the seconds of each fix and the seconds per thousand literals, which stay about level from one N to
the next when the cost grows linearly with the statement. Nothing outside the temporary directory is written.
A measurement, not a test: run it by hand.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

MODELS_HEAD = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10)


def titles():
"""

# The flagged statement's first line is line 9 of the models module.
FLAGGED_LINE = 9

SHAPES = {
    "concatenation": ("    return len(Book.objects.all()), (\n", '        "part {i} "\n', "    )\n"),
    "one-line": ("    return len(Book.objects.all()), (", '"part {i} " ', ")\n"),
    "choices": ("    return len(Book.objects.all()), [\n", '        ("k{i}", "Label {i}"),\n', "    ]\n"),
}

FIX = r"""
import json, logging, os, sys, time
logging.basicConfig(level=logging.ERROR)
root = os.getcwd()
sys.path.insert(0, root)
from quillmend.staticanalysis import suggest, transformer

LINE = int(sys.argv[1])


def fixes(path):
    with open(path) as f:
        text = f.read()
    seconds = {}
    started = time.process_time()
    answered = suggest.suggest_fixes([{"path": path, "line": LINE, "message-id": "C9000", "body": "."}], root)
    seconds["suggestion"] = time.process_time() - started
    started = time.process_time()
    written = transformer.trasform_files_in_place(root, {path: {LINE: ["C9000"]}})
    seconds["whole file"] = time.process_time() - started
    started = time.process_time()
    transformer.transform_code(text, path, "proj.settings")
    seconds["in memory"] = time.process_time() - started
    fixed = "```suggestion" in answered[0]["body"] and written == [path]
    return seconds, fixed


fixes("app/short.py")  # what every fix costs once
seconds, fixed = fixes("app/models.py")
print(json.dumps({"seconds": seconds, "fixed": fixed}))
"""


def write(root, path, text):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def statement(shape, literals):
    first, each, last = SHAPES[shape]
    # A pair holds two literals.
    count = literals // 2 if shape == "choices" else literals
    return first + "".join(each.format(i=i) for i in range(count)) + last


def write_project(root, shape, literals):
    write(root, "manage.py", 'import os\n\n\ndef main():\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", '
                             '"proj.settings")\n\n\nif __name__ == "__main__":\n    main()\n')
    write(root, "proj/__init__.py", "")
    write(root, "proj/settings.py", 'INSTALLED_APPS = ["app"]\n')
    write(root, "app/__init__.py", "")
    write(root, "app/models.py", MODELS_HEAD + statement(shape, literals))
    write(root, "app/short.py", MODELS_HEAD + statement(shape, 2))


def run(shape, literals):
    with tempfile.TemporaryDirectory(prefix="long-statement-") as root:
        write_project(root, shape, literals)
        done = subprocess.run([sys.executable, "-c", FIX, str(FLAGGED_LINE)], cwd=root, capture_output=True, text=True)
    if done.returncode:
        raise SystemExit(done.stderr[-2000:])
    return json.loads(done.stdout.strip().splitlines()[-1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--literals", type=int, nargs="+", default=[1000, 8000])
    parser.add_argument("--shapes", nargs="+", choices=sorted(SHAPES), default=["concatenation", "one-line", "choices"])
    parser.add_argument("--rounds", type=int, default=1, help="runs per size; the least CPU of each fix is kept")
    args = parser.parse_args(argv)
    for shape in args.shapes:
        for literals in args.literals:
            results = [run(shape, literals) for _ in range(args.rounds)]
            fixed = all(result["fixed"] for result in results)
            cells = []
            for fix in ("suggestion", "whole file", "in memory"):
                seconds = min(result["seconds"][fix] for result in results)
                cells.append(f"{fix} {seconds:6.2f} s ({1000 * seconds / literals:5.2f} per 1000)")
            print(f"{shape:13s} {literals:6d} literals  " + "  ".join(cells) + f"  fixed {fixed}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
