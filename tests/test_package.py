"""The package is installed with every extension module and loads in a fresh interpreter."""
import importlib.machinery
import pathlib
import subprocess
import sys

import pytest

import quillmend.staticanalysis as package

EXTENSION_MODULES = [
    "helpers",
    "shims",
    "meta",
    "checker",
    "suggest",
    "transformer",
    "diff",
    "dependencies",
    "render",
    "checkers.columns",
    "checkers.retrieval",
    "checkers.layout",
    "checkers.admin",
    "checkers.migrations",
    "checkers.urls",
    "checkers.templates",
    "checkers.settings",
]


def test_tests_use_the_installed_package():
    assert "site-packages" in pathlib.Path(package.__file__).parts


@pytest.mark.parametrize("module", EXTENSION_MODULES)
def test_module_is_an_extension_that_imports_in_a_fresh_interpreter(module):
    name = f"quillmend.staticanalysis.{module}"
    code = f"import {name} as m, sys; sys.stdout.write(m.__file__)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd="/")
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))


def test_no_python_module_of_the_system():
    """Python files in the package are package markers and data modules only."""
    root = pathlib.Path(package.__file__).parent
    data_modules = {"constants.py", "message_templates.py"}
    for path in root.rglob("*.py"):
        if path.name == "__init__.py" or path.name in data_modules:
            continue
        assert path.parent.name == "library_default_settings", path
