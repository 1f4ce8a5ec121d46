"""The README's Python code runs as it stands, in order, against a small Django project."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).parent.parent
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```$", re.DOTALL | re.MULTILINE)


def test_readme_code_runs_against_a_django_project(tmp_path):
    blocks = PYTHON_BLOCK.findall((ROOT / "README.md").read_text())
    assert len(blocks) >= 3
    project = shutil.copytree(ROOT / "examples" / "library", tmp_path / "project")
    # The host script lives elsewhere, so that neither its folder nor the working directory it starts
    # in puts the project on the module search path.
    host = tmp_path / "host"
    host.mkdir()
    script = host / "readme.py"
    script.write_text("import sys\n\nproject_root = sys.argv[1]\n\n" + "\n".join(blocks))
    env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    done = subprocess.run([sys.executable, str(script), str(project)], capture_output=True, text=True, cwd=host,
                          env=env)
    assert done.returncode == 0, done.stderr
    assert "```suggestion\n    returned_late = models.BooleanField(null=True)\n```" in done.stdout
    assert "loans/views.py has fixes" in done.stdout
    # Nothing was passed over: every commented file was found, read and named.
    assert "No suggestions for" not in done.stderr
    assert "No settings file found" not in done.stderr
    assert "returned_late = models.BooleanField(null=True)" in (project / "loans" / "models.py").read_text()
