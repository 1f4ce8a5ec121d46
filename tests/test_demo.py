"""The README's demo: the example host over the bundled example project."""
import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).parent.parent


def test_example_host_prints_records_suggestions_and_fixes(fixture_project):
    before = {path: path.read_bytes() for path in fixture_project.rglob("*.py")}
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "host.py"), str(fixture_project)],
        capture_output=True,
        text=True,
        cwd="/",
    )
    assert done.returncode == 0, done.stderr
    records_part, _, rest = done.stdout.partition("\n# Review suggestions\n")
    suggestions, _, fixes = rest.partition("\n# Fixes (not written)\n")
    # The progress display shares the console with the records.
    records = [json.loads(line) for line in records_part.splitlines() if line.startswith("{")]
    assert records[-1]["message-id"] == "C1000"
    assert {"C2008", "C9000", "C8001"} <= {record["message-id"] for record in records}
    assert "```suggestion\n    in_print = models.BooleanField(null=True)" in suggestions
    assert "+    in_print = models.BooleanField(null=True)" in fixes
    assert {path: path.read_bytes() for path in fixture_project.rglob("*.py")} == before
