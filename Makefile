# make demo: a project run over the bundled example Django project.
# make test: the test suite against the installed package.
# Both set up .venv (Python 3.9 to 3.11 with venv and pip, and a C++17 compiler needed) and build the extension
# modules incrementally under build/. CMake and Ninja come from PyPI into .venv, so the machine needs
# neither; the build finds them there even when others are on PATH.
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
TOOLS := $(VENV)/.build-tools
INSTALL_LOG := build/install.log
SHELL := /bin/bash

.PHONY: install test demo bench bench-wide bench-host bench-large clean

# The build tools and the test runner, as pyproject.toml pins them ([build-system] requires and the
# "test" extra), so that `make` and `pip install .` build with the same tools. Read with a pattern rather
# than a TOML parser: Python before 3.11 has none before the install.
define REQUIREMENTS_OF_PYPROJECT
import re
text = open("pyproject.toml").read()
for key in ("requires", "test"):
    listed = re.search(r"^" + key + r" = \[(.*?)\]", text, re.M | re.S).group(1)
    print(" ".join(re.findall(r'"([^"]+)"', listed)))
endef
export REQUIREMENTS_OF_PYPROJECT

# The interpreter against pyproject.toml's requires-python (">=3.9,<3.12"), before anything is made: one
# outside it is named at once, as `pip install .` would refuse it after setting up the environment.
define SUPPORTED_INTERPRETER
import re, sys
spec = re.search(r'^requires-python = "([^"]*)"', open("pyproject.toml").read(), re.M).group(1)
here = sys.version_info[:2]
for op, major, minor in re.findall(r"(>=|<)\s*(\d+)\.(\d+)", spec):
    bound = (int(major), int(minor))
    if (here < bound) if op == ">=" else (here >= bound):
        sys.exit(f"The package runs on Python {spec} (requires-python in pyproject.toml): {sys.executable} is {here[0]}.{here[1]}.")
endef
export SUPPORTED_INTERPRETER

$(TOOLS): pyproject.toml
	@$(PYTHON) -c "$$SUPPORTED_INTERPRETER"
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet $$($(PY) -c "$$REQUIREMENTS_OF_PYPROJECT")
	touch $@

# The build's own progress lines ([n/N] per compiled module) are shown; the whole output goes to
# build/install.log, whose tail is shown when the install fails.
install: $(TOOLS)
	@mkdir -p build
	@echo "Building the extension modules and installing the package into $(VENV) (log: $(INSTALL_LOG))"
	@$(PY) -m pip install -v --no-build-isolation . > $(INSTALL_LOG) 2>&1 & pid=$$!; \
	  tail -n +1 --pid=$$pid -f $(INSTALL_LOG) | grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] '; \
	  wait $$pid || { tail -n 60 $(INSTALL_LOG); exit 1; }

test: install
	$(PY) -m pytest -q tests

demo: install
	$(PY) examples/host.py examples/library

# make bench [BENCH_DIR=...] [PEER=...]: CPU of a project run against astroid's parse alone (default: the
# installed Django's admin application), and against pylint-django when PEER names the python of a
# virtual environment holding it.
BENCH_DIR ?= $(shell $(PY) -c "import django, os; print(os.path.join(os.path.dirname(django.__file__), 'contrib', 'admin'))" 2>/dev/null)
bench: install
	$(PY) benchmarks/project_run.py $(BENCH_DIR) $(if $(PEER),--peer $(PEER))

# make bench-wide: CPU of a project run over a generated models module of 1000 to 8000 fields.
bench-wide: install
	$(PY) benchmarks/wide_model.py

# make bench-host [BENCH_DIR=...]: CPU of a second project run in one process (unchanged, one file
# changed) against the first, and wall time of jobs=1 against jobs=4.
bench-host: install
	$(PY) benchmarks/host_calls.py $(BENCH_DIR)

# make bench-large: CPU of the calls that read one large input (a one-line template, a module, a
# requirements file, comment lines, a whitelist of many lines of one file) at two sizes.
bench-large: install
	$(PY) benchmarks/large_inputs.py

clean:
	rm -rf build $(VENV)
