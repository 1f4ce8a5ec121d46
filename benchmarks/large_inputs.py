"""CPU against the size of one large input: a template, a module, requirements, comment lines, a whitelist.

    python benchmarks/large_inputs.py [--inputs template module requirements comments code whitelist statement
                                      lazy] [--template-mb 1 4] [--module-mb 1 4]
                                      [--requirement-lines 25000 100000] [--comment-lines 5000 20000]
                                      [--code-kb 100 400] [--whitelisted-lines 500 2000]
                                      [--statement-lines 500 2000] [--lazy-lines 500 2000] [--timeout 600]

Each measurement writes a small Django project into a temporary directory (manage.py, a settings module
with STATIC_URL, one application) with one large file, and times, in a fresh process started there, the
entry function that reads it; the same call on a small file first, in the same process, takes what every
call costs once (imports, the inference of Django's models) out of the figure. It prints the CPU seconds
of the call (this process and any it starts) and the seconds per MB or per thousand lines, which stay
about level from one size to the next when the cost grows linearly with the input:
    template      a template of N MB on one line, `<img src="/static/p<i>.png" alt="<i>">` over and over:
                  the project run over the project (checker.get_messages, C7001 on every image) and the
                  review suggestion for line 1 (suggest.suggest_fixes, the static tag for every image);
    module        a models module of N MB, short top-level statements after a function whose return
                  statement is flagged for the QuerySet length rule (C9000): the in-place fix of that one
                  line (transformer.trasform_files_in_place), and astroid's bare parse of the same text
                  for comparison;
    requirements  requirements.txt of N lines as pip-compile writes it with hashes (each requirement on
                  three lines and a comment), Django's halfway: the Django series it asks for
                  (dependencies.resolve_django_version).
    comments      a module of N comment lines after a model: the in-memory fix of the text
                  (transformer.transform_code), which keeps each comment and blank line in the tree it fixes;
    code          a module of N KB of ordinary functions (a docstring, a loop, comments, blank lines): the
                  in-memory fix of the text (transformer.transform_code);
    whitelist     a models module of one model with N nullable CharFields, each line whitelisted for C2000:
                  the fixed text of the file (transformer.transform_files);
    statement     a models module whose function returns a list of N lines, `len(Book.objects.all()),` on
                  each, every line flagged for C9000: the fixed text of the file with every line whitelisted
                  (transformer.transform_files) and the review suggestions for a comment on every line
                  (suggest.suggest_fixes), each the statement's whole fix given once;
    lazy          the same for a views module whose function returns a list of N lines,
                  `reverse_lazy("home"),` on each, every line flagged for the reverse_lazy misuse (C6002): the
                  statement's fix and that of the import statement given once each.
A call that runs past --timeout seconds is stopped and shown as such. Nothing outside the temporary
directory is written. A measurement, not a test: run it by hand, with the python of the build to measure.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# Files are written as the long-statement benchmark beside this file writes them.
from long_statement import write

SETTINGS = 'INSTALLED_APPS = ["app"]\nSTATIC_URL = "/static/"\n'
MODULE_HEAD = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10)


def titles():
    return len(Book.objects.all())
"""
FLAGGED_LINE = 9  # the return statement of MODULE_HEAD
FUNCTION = '''

def function_{i}(items, limit=10):
    """The first items, at most `limit` of them."""
    result = []
    for item in items:  # in their order
        if len(result) >= limit:
            break

        result.append(item)
    return result

'''
FIELDS_HEAD = "from django.db import models\n\n\nclass Shelf(models.Model):\n"
FIELD = "    field{i} = models.CharField(max_length=10, null=True)\n"
FIRST_FIELD_LINE = 5  # the first field of FIELDS_HEAD
STATEMENT_HEAD = MODULE_HEAD.replace("def titles():\n    return len(Book.objects.all())\n", "def counts():\n    return [\n")
ELEMENT = "        len(Book.objects.all()),\n"
FIRST_ELEMENT_LINE = 10  # the first element of the list STATEMENT_HEAD opens
LAZY_HEAD = "from django.urls import reverse_lazy\n\n\ndef links():\n    return [\n"
LAZY_ELEMENT = '        reverse_lazy("home"),\n'
FIRST_LAZY_LINE = 6  # the first element of the list LAZY_HEAD opens

CALL = r"""
import json, logging, os, resource, sys, time
logging.disable(logging.CRITICAL)
root = os.getcwd()
sys.path.insert(0, root)
from quillmend.staticanalysis import checker, dependencies, meta, suggest, transformer

KIND, SMALL, LARGE = sys.argv[1], sys.argv[2], sys.argv[3]


def cpu():
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def template(path):
    files = meta.get_files_to_check_in_project([os.path.dirname(path)], project_root=root)
    started = cpu()
    records = checker.get_messages(root, files)
    run = cpu() - started
    started = cpu()
    answered = suggest.suggest_fixes([{"path": path, "line": 1, "message-id": "C7001", "body": "."}], root)
    suggestion = cpu() - started
    done = sum(r["message-id"] == "C7001" for r in records) > 0 and "```suggestion" in answered[0]["body"]
    return {"project run": run, "suggestion": suggestion}, done


def module(path):
    import astroid
    with open(path) as f:
        text = f.read()
    started = cpu()
    astroid.builder.AstroidBuilder(astroid.manager.AstroidManager()).string_build(text)
    parse = cpu() - started
    started = cpu()
    written = transformer.trasform_files_in_place(root, {path: {%d: ["C9000"]}})
    fix = cpu() - started
    return {"in-place fix": fix, "astroid parse": parse}, written == [path]


def requirements(path):
    os.replace(path, "requirements.txt")
    started = cpu()
    details = dependencies.resolve_django_version(root)
    resolution = cpu() - started
    return {"resolution": resolution}, details is not None and details["specs"] == "==3.1.4"


def in_memory(path):
    with open(path) as f:
        text = f.read()
    started = cpu()
    result = transformer.transform_code(text, path, "proj.settings")
    fix = cpu() - started
    return {"in-memory fix": fix}, result.formatted.count("#") >= text.count("#")


def whitelisted(path):
    with open(path) as f:
        count = f.read().count("null=True")
    lines = {%d + i: ["C2000"] for i in range(count)}
    started = cpu()
    fixed = list(transformer.transform_files(root, {path: lines}))
    fix = cpu() - started
    return {"whole-file fix": fix}, len(fixed) == 1 and "null=True" not in fixed[0].text


# The whole-file fix and the suggestions of a statement whose lines from `first` on each hold `call`: done
# when the fix leaves no `call` and the suggestions hold `blocks` suggestion blocks (the statement's, and the
# import statement's where the fix changes it).
def every_line_flagged(path, call, first, rule, blocks):
    with open(path) as f:
        count = f.read().count(call)
    lines = range(first, first + count)
    started = cpu()
    fixed = list(transformer.transform_files(root, {path: {line: [rule] for line in lines}}))
    fix = cpu() - started
    comments = [{"path": path, "line": line, "message-id": rule, "body": "."} for line in lines]
    started = cpu()
    answered = suggest.suggest_fixes(comments, root)
    suggestions = cpu() - started
    done = len(fixed) == 1 and call not in fixed[0].text and sum("```suggestion" in c["body"] for c in answered) == blocks
    return {"whole-file fix": fix, "suggestions": suggestions}, done


def statement(path):
    return every_line_flagged(path, "len(", %d, "C9000", 1)


def lazy(path):
    return every_line_flagged(path, "reverse_lazy(", %d, "C6002", 2)


measure = {"template": template, "module": module, "requirements": requirements, "comments": in_memory,
           "code": in_memory, "whitelist": whitelisted, "statement": statement, "lazy": lazy}[KIND]
measure(SMALL)
seconds, done = measure(LARGE)
print(json.dumps({"seconds": seconds, "done": done}))
""" % (FLAGGED_LINE, FIRST_FIELD_LINE, FIRST_ELEMENT_LINE, FIRST_LAZY_LINE)


def repeated(piece, size):
    """`piece` formatted with 0, 1, 2 ... until the text holds `size` characters."""
    parts, length, i = [], 0, 0
    while length < size:
        parts.append(piece.format(i=i))
        length += len(parts[-1])
        i += 1
    return "".join(parts)


def compiled_requirements(count, first):
    return "".join(f"package{i}==1.0 \\\n    --hash=sha256:{i:064x} \\\n    --hash=sha256:{i + 1:064x}\n"
                   f"    # via app\n" for i in range(first, first + count))


def large_file(kind, size):
    """(path, text) of the large input of `kind` for `size` (MB, or lines for requirements)."""
    if kind == "template":
        return "app/templates/app/large.html", repeated('<img src="/static/p{i}.png" alt="{i}">', size * 10**6) + "\n"
    if kind == "module":
        return "app/models.py", MODULE_HEAD + repeated("\nX{i} = {i}", size * 10**6) + "\n"
    if kind == "comments":
        return "app/models.py", MODULE_HEAD + "".join(f"# comment line {i}\n" for i in range(size))
    if kind == "code":
        return "app/models.py", MODULE_HEAD + repeated(FUNCTION, size * 10**3)
    if kind == "whitelist":
        return "app/models.py", FIELDS_HEAD + "".join(FIELD.format(i=i) for i in range(size))
    if kind == "statement":
        return "app/models.py", STATEMENT_HEAD + ELEMENT * size + "    ]\n"
    if kind == "lazy":
        return "app/views.py", LAZY_HEAD + LAZY_ELEMENT * size + "    ]\n"
    half = size // 8  # four lines a requirement, Django's halfway
    return "large.txt", compiled_requirements(half, 0) + "Django==3.1.4\n" + compiled_requirements(half, half)


def small_file(kind):
    if kind == "template":
        return "app/templates/app/small.html", '<img src="/static/logo.png">\n'
    if kind == "module":
        return "app/small.py", MODULE_HEAD
    if kind in ("comments", "code"):
        return "app/small.py", MODULE_HEAD + "# a comment\n" + FUNCTION.format(i=0)
    if kind == "whitelist":
        return "app/small.py", FIELDS_HEAD + FIELD.format(i=0)
    if kind == "statement":
        return "app/small.py", STATEMENT_HEAD + ELEMENT * 2 + "    ]\n"
    if kind == "lazy":
        return "app/small.py", LAZY_HEAD + LAZY_ELEMENT * 2 + "    ]\n"
    return "small.txt", "Django==2.2.1\n"


def run(kind, size, timeout):
    with tempfile.TemporaryDirectory(prefix="large-inputs-") as root:
        write(root, "manage.py", 'import os\n\n\ndef main():\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", '
                                 '"proj.settings")\n\n\nif __name__ == "__main__":\n    main()\n')
        write(root, "proj/__init__.py", "")
        write(root, "proj/settings.py", SETTINGS)
        write(root, "app/__init__.py", "")
        small, small_text = small_file(kind)
        large, large_text = large_file(kind, size)
        write(root, small, small_text)
        write(root, large, large_text)
        try:
            done = subprocess.run([sys.executable, "-c", CALL, kind, small, large], cwd=root, capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
    if done.returncode:
        raise SystemExit(done.stderr[-2000:])
    return json.loads(done.stdout.strip().splitlines()[-1])


# Each input's size unit, the unit its cost is shown per, and how many of the first make one of the second.
UNITS = {
    "template": ("MB", "MB", 1),
    "module": ("MB", "MB", 1),
    "requirements": ("lines", "thousand lines", 1000),
    "comments": ("lines", "thousand lines", 1000),
    "code": ("KB", "MB", 1000),
    "whitelist": ("lines", "thousand lines", 1000),
    "statement": ("lines", "thousand lines", 1000),
    "lazy": ("lines", "thousand lines", 1000),
}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inputs", nargs="+", choices=list(UNITS), default=list(UNITS))
    parser.add_argument("--template-mb", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--module-mb", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--requirement-lines", type=int, nargs="+", default=[25000, 100000])
    parser.add_argument("--comment-lines", type=int, nargs="+", default=[5000, 20000])
    parser.add_argument("--code-kb", type=int, nargs="+", default=[100, 400])
    parser.add_argument("--whitelisted-lines", type=int, nargs="+", default=[500, 2000])
    parser.add_argument("--statement-lines", type=int, nargs="+", default=[500, 2000])
    parser.add_argument("--lazy-lines", type=int, nargs="+", default=[500, 2000])
    parser.add_argument("--timeout", type=float, default=600, help="seconds a measuring process may take")
    args = parser.parse_args(argv)
    sizes = {"template": args.template_mb, "module": args.module_mb, "requirements": args.requirement_lines,
             "comments": args.comment_lines, "code": args.code_kb, "whitelist": args.whitelisted_lines,
             "statement": args.statement_lines, "lazy": args.lazy_lines}
    for kind in args.inputs:
        size_unit, unit, units_per_size = UNITS[kind]
        for size in sizes[kind]:
            per = size / units_per_size
            label = f"{kind:12s} {size:7d} {size_unit:5s}"
            result = run(kind, size, args.timeout)
            if result is None:
                print(f"{label}  over {args.timeout:.0f} s", flush=True)
                continue
            cells = [f"{name} {seconds:7.2f} s ({seconds / per:.3g} per {unit})"
                     for name, seconds in result["seconds"].items()]
            print(f"{label}  " + "  ".join(cells) + f"  done {result['done']}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
