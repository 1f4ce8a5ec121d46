"""The README's Python code runs as it stands, in order, against a small Django project."""
import ast
import json
import logging
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).parent.parent
README = ROOT / "README.md"
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```$", re.DOTALL | re.MULTILINE)
# Appended to the README's code: the key lists of the run's records and of the README's record examples.
SHAPES = """
import ast
import json
import logging
print("RECORD KEYS", json.dumps(sorted({tuple(r) for r in records})))
print("EXAMPLE KEYS", json.dumps([list(e) for e in examples]))
"""


class Run:
    def __init__(self, project, done):
        self.project = project
        self.done = done
        self.lines = done.stdout.splitlines()

    def json_after(self, marker):
        return json.loads(next(line for line in self.lines if line.startswith(marker + " "))[len(marker) + 1:])


def run_readme(tmp_path, project_name, root_argument, working_directory):
    """The README's code blocks run as one script over a copy of the example project (tmp_path/project_name),
    with project_root set to root_argument, from working_directory (a folder of tmp_path)."""
    blocks = PYTHON_BLOCK.findall(README.read_text())
    assert len(blocks) >= 4
    project = shutil.copytree(ROOT / "examples" / "library", tmp_path / project_name)
    # The host script lives elsewhere, so that neither its folder nor the working directory it starts
    # in puts the project on the module search path.
    host = tmp_path / "host"
    host.mkdir()
    script = host / "readme.py"
    script.write_text("import sys\n\nproject_root = sys.argv[1]\n\n" + "\n".join(blocks) + SHAPES)
    env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    done = subprocess.run([sys.executable, str(script), root_argument], capture_output=True, text=True,
                          cwd=tmp_path / working_directory, env=env)
    return Run(project, done)


@pytest.fixture(scope="module")
def readme_run(tmp_path_factory):
    tmp_path = tmp_path_factory.mktemp("readme")
    return run_readme(tmp_path, "project", str(tmp_path / "project"), "host")


def test_readme_code_runs_against_a_django_project(readme_run):
    done, project = readme_run.done, readme_run.project
    assert done.returncode == 0, done.stderr
    assert "```suggestion\n    returned_late = models.BooleanField(null=True)\n```" in done.stdout
    assert "loans/views.py has fixes" in done.stdout
    # Nothing was passed over: every commented file was found, read and named.
    assert "No suggestions for" not in done.stderr
    assert "No settings file found" not in done.stderr
    assert "returned_late = models.BooleanField(null=True)" in (project / "loans" / "models.py").read_text()


def test_readme_code_runs_with_a_root_named_relative(tmp_path, readme_run):
    """The example project holds a folder of its own name (library/library, its settings package): the
    relative name read again below the root after the change of directory named that folder, whose
    records hold no C2000, and the first block ended in StopIteration."""
    done = run_readme(tmp_path, "library", "library", ".").done
    assert done.returncode == 0, done.stderr
    assert "is not the project root" not in done.stderr
    first = lambda lines: next(line for line in lines if line.startswith("{'type': "))
    assert first(done.stdout.splitlines()) == first(readme_run.lines)


def test_readme_records_show_the_shapes_a_run_returns_and_render_to_text(readme_run):
    assert readme_run.done.returncode == 0, readme_run.done.stderr
    records_section = README.read_text().split("\n## Records\n", 1)[1].split("\n## ", 1)[0]
    [block] = PYTHON_BLOCK.findall(records_section)
    # The examples render to the texts the README shows after "# prints:".
    shown = block.split("# prints:\n", 1)[1].split("\n\n", 1)[0].splitlines()
    assert len(shown) == 4 and all(text[2:] in readme_run.lines for text in shown)
    # Each example has the keys of a record the run returns (the engine record has those of a rule record).
    record_keys = {tuple(keys) for keys in readme_run.json_after("RECORD KEYS")}
    example_keys = [tuple(keys) for keys in readme_run.json_after("EXAMPLE KEYS")]
    assert len(example_keys) == 4 and set(example_keys) <= record_keys
    # Every record of the run renders to readable text: no bare id, no placeholder left.
    rendered = [line for line in readme_run.lines if re.match(r"^\S+:\d*: [CEF]\d{4} ", line)]
    assert len(rendered) > 20 and any(line.startswith("requirements.txt:: C1000 ") for line in rendered)
    for line in rendered:
        text = line.split(" ", 2)[2]
        assert len(text) > 10 and "{" not in text, line


def entry_functions():
    """(module, function, argument names or None) for every function of the README's entry-function table;
    a row that names several functions of one module names the module once."""
    table = README.read_text().split("## Entry functions", 1)[1].split("\n\n## ", 1)[0]
    rows = [line.split("|")[1] for line in table.splitlines() if line.startswith("| `")]
    functions, module = [], None
    for row in rows:
        for text in re.findall(r"`([^`]+)`", row):
            named = re.fullmatch(r"(?:(\w+)\.)?(\w+)(?:\((.*)\))?", text)
            module = named.group(1) or module
            arguments = named.group(3)
            names = None if arguments is None else [a.split("=")[0].strip() for a in arguments.split(", ")]
            functions.append((module, named.group(2), names))
    return functions


def test_the_entry_function_table_is_read():
    functions = entry_functions()
    assert ("checker", "get_messages", ["project_root", "files", "default_django_version", "config", "jobs"]) \
        in functions
    assert ("transformer", "trasform_files_in_place", ["project_root", "whitelist"]) in functions
    assert len(functions) == 13


@pytest.mark.parametrize("module, function, names", entry_functions(), ids=lambda value: str(value))
def test_help_shows_each_entry_function_with_named_typed_arguments_and_what_it_does(module, function, names):
    import importlib

    entry = getattr(importlib.import_module(f"quillmend.staticanalysis.{module}"), function)
    signature, _, description = entry.__doc__.partition("\n")
    arguments = re.fullmatch(rf"{function}\((.*)\) -> (.+)", signature)
    assert arguments, signature
    shown = [argument.partition(": ") for argument in re.split(r", (?=\w+: )", arguments.group(1))]
    if names is not None:
        assert [name for name, _, _ in shown] == names
    # Every argument and the result carry a type, and one that says more than the catch-all.
    types = [annotation.split(" = ")[0] for _, _, annotation in shown] + [arguments.group(2)]
    assert all(types) and "object" not in types, signature
    assert description.strip(), f"{module}.{function} has no docstring"


def test_the_record_shown_first_is_the_one_the_host_example_prints(readme_run):
    assert readme_run.done.returncode == 0, readme_run.done.stderr
    first_screen = README.read_text().split("## A host in a few lines\n", 1)[1].split("\n## ", 1)[0]
    shown = first_screen.split("prints a rule's finding", 1)[1].split("\n\n", 2)[1]
    printed = next(line for line in readme_run.lines if line.startswith("{'type': "))
    assert ast.literal_eval(" ".join(shown.split())) == ast.literal_eval(printed)


def configuration_table():
    """{key: (type, default, where)} of the README's configuration table."""
    section = README.read_text().split("\n## Configuration\n", 1)[1].split("\n## ", 1)[0]
    rows = [[cell.strip() for cell in line.split("|")[1:-1]] for line in section.splitlines()
            if line.startswith("| `")]
    return {key.strip("`"): (kind, default.strip("`"), where) for key, kind, default, _, where in rows}


def registered_options():
    """{name: settings} of the options the package registers: the rule checkers' and the driver's own."""
    from pylint.lint import PyLinter

    from quillmend.staticanalysis import checker

    options = {name: settings for cls in checker.python_checker_classes for name, settings in cls.options}
    engine_own = {name for name, _ in PyLinter().options}
    driver = checker.create_linter(linter_class=checker.Linter)
    options.update((name, settings) for name, settings in driver.options if name not in engine_own)
    return options


def test_the_configuration_table_lists_every_option_the_package_registers():
    table = configuration_table()
    options = registered_options()
    assert {"max-columns", "settings-files", "django-version"} <= set(options)
    for name, settings in options.items():
        assert name in table, f"{name} is missing from the README's configuration table"
        kind, default, _ = table[name]
        if settings["type"] == "int":
            assert kind == "int" and int(default) == settings["default"], name
    # Every other row is a key of the project's own table.
    assert set(table) - set(options) == {key for key, (_, _, where) in table.items() if "[tool.quillmend]" in where}


def test_the_keys_the_table_places_in_pyproject_are_the_ones_read_there(tmp_path, caplog):
    from quillmend.staticanalysis import meta

    table = configuration_table()
    in_pyproject = {key for key, (_, _, where) in table.items() if "[tool.quillmend]" in where}
    keys = sorted(table) + ["not-a-setting"]
    (tmp_path / "pyproject.toml").write_text(
        "[tool.quillmend]\n" + "".join(f'{key} = ["x"]\n' for key in keys))
    with caplog.at_level(logging.WARNING):
        read = meta.get_toml_config(str(tmp_path))
    assert set(read) == in_pyproject
