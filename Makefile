# make demo: a project run over the bundled example Django project.
# make test: the test suite against the installed package.
# Both set up .venv (Python 3.9+ with pip and a C++17 compiler needed) and build the extension
# modules incrementally under build/.
PYTHON ?= python3
VENV ?= .venv
PY := $(VENV)/bin/python
TOOLS := $(VENV)/.build-tools

.PHONY: install test demo bench clean

# pytest stays below 8.5: later releases need packaging 24+, and the analyser pins packaging 21.3.
$(TOOLS):
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet "scikit-build-core>=0.10,<0.11" "pybind11>=2.13,<3" "pytest>=7,<8.5"
	touch $@

install: $(TOOLS)
	$(PY) -m pip install --quiet --no-build-isolation .

test: install
	$(PY) -m pytest -q tests

demo: install
	$(PY) examples/host.py tests/fixtures/project

# make bench [BENCH_DIR=...]: times a project run against astroid's parse alone (default: the
# installed Django's admin application).
BENCH_DIR ?= $(shell $(PY) -c "import django, os; print(os.path.join(os.path.dirname(django.__file__), 'contrib', 'admin'))" 2>/dev/null)
bench: install
	$(PY) benchmarks/project_run.py $(BENCH_DIR)

clean:
	rm -rf build $(VENV)
