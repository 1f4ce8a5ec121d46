# make demo: a project run over the bundled example Django project.
# make test: the test suite against the installed package.
# Both set up .venv (Python 3.9+ with venv and pip, and a C++17 compiler needed) and build the extension
# modules incrementally under build/. CMake and Ninja come from PyPI into .venv, so the machine needs
# neither; the build finds them there even when others are on PATH.
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
TOOLS := $(VENV)/.build-tools
INSTALL_LOG := build/install.log
SHELL := /bin/bash

.PHONY: install test demo bench bench-wide bench-host bench-large clean

# pytest stays below 8.5: later releases need packaging 24+, and the analyser pins packaging 21.3.
# CMakeLists.txt wants CMake 3.18 or later.
$(TOOLS):
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet "scikit-build-core>=0.10,<0.11" "pybind11>=2.13,<3" "pytest>=7,<8.5" \
	  "cmake>=3.18,<5" "ninja>=1.10,<2"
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
# requirements file) at two sizes.
bench-large: install
	$(PY) benchmarks/large_inputs.py

clean:
	rm -rf build $(VENV)
