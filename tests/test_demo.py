"""The README's demo: the example host over the example Django project under examples/."""
import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).parent.parent
EXAMPLE = ROOT / "examples" / "library"


def test_example_host_prints_records_suggestions_and_fixes():
    before = {path: path.read_bytes() for path in EXAMPLE.rglob("*") if path.is_file()}
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "host.py"), str(EXAMPLE)],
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
    # Every rule family finds something: model fields, QuerySets, model layout, admin placement,
    # migrations, URLs, settings and templates.
    assert {"C2008", "C9000", "C3002", "C5000", "C8001", "C6001", "C4008", "C7000", "C7001"} <= {
        record["message-id"] for record in records
    }
    assert "```suggestion\n    returned_late = models.BooleanField(null=True)" in suggestions
    assert """href='{% static "loans/site.css" %}'""" in suggestions
    assert "+    returned_late = models.BooleanField(null=True)" in fixes
    assert '+    "django.middleware.clickjacking.XFrameOptionsMiddleware",' in fixes
    assert "# expect" not in done.stdout
    assert {path: path.read_bytes() for path in EXAMPLE.rglob("*") if path.is_file()} == before
