"""The README's demo: the example host over the example Django project under examples/."""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).parent.parent
EXAMPLE = ROOT / "examples" / "library"
RECORD_LINE = re.compile(r"^(?P<path>[^\s:]+)(?::(?P<line>\d+))?: (?P<id>[CEF]\d{4}) (?:\((?P<symbol>[\w-]+)\) )?(?P<text>.+)$")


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
    # One record a line, "path:line: id (symbol) text"; the progress display shares the console with them.
    records = [match.groupdict() for match in map(RECORD_LINE.match, records_part.splitlines()) if match]
    assert records[-1] == {"path": "requirements.txt", "line": None, "id": "C1000", "symbol": None,
                           "text": "The project asks for Django 3.2."}
    # Every rule family finds something: model fields, QuerySets, model layout, admin placement,
    # migrations, URLs, settings and templates.
    assert {"C2008", "C9000", "C3002", "C5000", "C8001", "C6001", "C4008", "C7000", "C7001"} <= {
        record["id"] for record in records
    }
    # Every record reads as text, the template records (which carry no symbol) too.
    assert all(len(record["text"]) > 20 and "{" not in record["text"] for record in records)
    assert {"path": "loans/templates/loans/book_list.html", "line": "8", "id": "C7001", "symbol": None,
            "text": "A hard-coded static URL: use the static template tag."} in records
    assert "\nC7001\n" not in suggestions and "\nA hard-coded static URL: use the static template tag.\n" in suggestions
    assert "```suggestion\n    returned_late = models.BooleanField(null=True)" in suggestions
    assert """href='{% static "loans/site.css" %}'""" in suggestions
    assert "+    returned_late = models.BooleanField(null=True)" in fixes
    assert '+    "django.middleware.clickjacking.XFrameOptionsMiddleware",' in fixes
    assert "# expect" not in done.stdout
    assert {path: path.read_bytes() for path in EXAMPLE.rglob("*") if path.is_file()} == before
