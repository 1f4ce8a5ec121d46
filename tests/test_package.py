"""The package is installed with every extension module and loads in a fresh interpreter."""
import importlib
import importlib.machinery
import pathlib
import re
import subprocess
import sys

import pytest

import quillmend.staticanalysis as package

CPP = pathlib.Path(__file__).parent.parent / "cpp"


def declared_extension_modules():
    """The dotted name of every extension module the sources declare: each folder below cpp/ whose
    module.cpp holds a PYBIND11_MODULE."""
    names = []
    for source in sorted(CPP.rglob("module.cpp")):
        declared = re.search(r"PYBIND11_MODULE\((\w+),", source.read_text())
        if declared:
            folder = source.parent.relative_to(CPP)
            assert folder.name == declared.group(1), source
            names.append(".".join(folder.parts))
    return names


EXTENSION_MODULES = declared_extension_modules()


def test_the_declared_modules_are_read():
    """The reading above finds the modules (an empty list would pass every case below)."""
    assert {"helpers", "checker", "checkers.columns", "checkers.templates"} <= set(EXTENSION_MODULES)


def test_the_package_holds_exactly_the_declared_extension_modules():
    """A module folder left out of the build, or a built module without sources, shows here."""
    root = pathlib.Path(package.__file__).parent
    installed = {
        ".".join(path.relative_to(root).parts[:-1] + (path.name.split(".")[0],))
        for suffix in importlib.machinery.EXTENSION_SUFFIXES
        for path in root.rglob(f"*{suffix}")
    }
    assert installed == set(EXTENSION_MODULES)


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


PEERS_HEADER = pathlib.Path(__file__).parent.parent / "cpp" / "glue" / "include" / "qm" / "peers.hpp"


def peer_attributes():
    """(module, attribute) for every attribute the modules read of each other, as the header names them."""
    pairs, module = [], None
    for line in PEERS_HEADER.read_text().splitlines():
        named = re.match(r'QM_PEER_MODULE\("([\w.]+)"\)', line)
        if named:
            module = named.group(1)
        read = re.match(r'QM_PEER_(?:KEPT|LIVE)\(\w+, "(\w+)"\)', line)
        if read:
            pairs.append((module, read.group(1)))
    return pairs


def test_the_peer_header_is_read():
    """The reading below finds the header's accessors (an empty table would pass every case)."""
    modules = {module for module, _ in peer_attributes()}
    assert {"helpers", "meta", "checker", "suggest", "diff", "checkers.settings"} <= modules


@pytest.mark.parametrize("module, attribute", peer_attributes())
def test_every_attribute_a_module_reads_of_another_exists(module, attribute):
    assert hasattr(importlib.import_module(f"quillmend.staticanalysis.{module}"), attribute)


ROOT = pathlib.Path(__file__).parent.parent


def test_the_package_installs_on_the_interpreters_the_readme_names_and_no_others():
    """pip refuses an interpreter outside requires-python before it builds anything; 3.12 is refused, as
    the pinned lint engine cannot read its syntax."""
    from packaging.specifiers import SpecifierSet

    spec = re.search(r'^requires-python = "([^"]*)"', (ROOT / "pyproject.toml").read_text(), re.M).group(1)
    admitted = [f"3.{minor}" for minor in range(6, 15) if SpecifierSet(spec).contains(f"3.{minor}")]
    assert admitted == ["3.9", "3.10", "3.11"]
    assert "{}.{}".format(*sys.version_info[:2]) in admitted
    run_it = " ".join((ROOT / "README.md").read_text().split("\n## Run it\n", 1)[1].split("\n## ", 1)[0].split())
    assert "Python 3.9, 3.10 or 3.11" in run_it and "runs on Python 3.9, 3.10 and 3.11 only" in run_it
