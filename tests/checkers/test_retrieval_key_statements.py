"""Statements that read several primary keys through foreign keys (the fleet fixture project): its vehicles
stack twenty feature mixins, so inferring an attribute of one from a cold cache is a long way. The project
run reports every marked `.pk` / `.id`, and every fixer fixes them all at once, in the process of the run and
in a new one, so that a second run finds nothing left."""
import json
import re
import subprocess
import sys

import pytest
from astroid.context import InferenceContext

from quillmend.staticanalysis import checker, meta, transformer

VIEWS = "fleet/views.py"

# A fresh interpreter in the project root answers the records as review comments first, then fixes the module
# in memory, as a host asks after the project run.
LATER_HOST = """
import json, sys
from quillmend.staticanalysis import suggest, transformer
records = json.loads(sys.argv[1])
comments = [{"path": path, "line": line, "message-id": "C9001", "body": "host text"} for path, line in records]
answered = suggest.suggest_fixes(comments, ".")
fixed = transformer.transform_code(open(sys.argv[2]).read(), sys.argv[2], None)
print(json.dumps({"comments": answered, "formatted": fixed.formatted}))
"""


def key_column_reads(text):
    """`text` with every `<object>.<key>.pk` and `.id` read from the key column, `<object>.<key>_id`."""
    return re.sub(r"\b(\w+)\.(\w+)\.(?:pk|id)\b", r"\1.\2_id", text)


def run_project(root):
    files = meta.get_files_to_check_in_project(["."], project_root=str(root))
    return [r for r in checker.get_messages(str(root), files) if r["message-id"] == "C9001"]


@pytest.fixture
def fleet(lint_fixture_copy, expected_marks):
    """A copy of the fleet project as the working directory, its C9001 records, and the marked lines."""
    run = lint_fixture_copy("fleet")
    marks = {line for line, message_id in expected_marks(run.root / VIEWS) if message_id == "C9001"}
    return run.root, [r for r in run.records if r["message-id"] == "C9001"], marks


def test_the_project_run_reports_every_key_read_of_a_statement(fleet):
    root, records, marks = fleet
    assert {(r["path"], r["line"]) for r in records} == {(VIEWS, line) for line in marks}
    # Two on one line are two records.
    assert sum(r["line"] == max(marks) for r in records) == 2
    # The detectors' larger inference budget ends with them: the host's astroid keeps its own.
    assert InferenceContext.max_inferred == 100


def test_whole_file_fixes_fix_every_record_of_a_statement_once(fleet):
    root, records, _ = fleet
    source = (root / VIEWS).read_text()
    whitelist = {}
    for record in records:
        whitelist.setdefault(record["path"], {}).setdefault(record["line"], []).append("C9001")

    [handed_back] = transformer.transform_files(str(root), whitelist)
    assert handed_back.text == key_column_reads(source)  # the marks (comments) and layout kept
    assert transformer.trasform_files_in_place(str(root), whitelist) == [VIEWS]
    assert (root / VIEWS).read_text() == handed_back.text

    assert run_project(root) == []
    assert transformer.trasform_files_in_place(str(root), whitelist) == []
    assert (root / VIEWS).read_text() == handed_back.text


def test_a_later_host_gets_every_fix_in_a_new_process(fleet):
    root, records, marks = fleet
    source = (root / VIEWS).read_text()
    fixed_lines = key_column_reads(source).splitlines()
    done = subprocess.run(
        [sys.executable, "-c", LATER_HOST, json.dumps([[r["path"], r["line"]] for r in records]), VIEWS],
        capture_output=True, text=True, cwd=root, check=True,
    )
    answer = json.loads(done.stdout.splitlines()[-1])

    assert answer["formatted"].strip("\n") == key_column_reads(source).strip("\n")
    # A comment inside a statement keeps the host's text; the statement's suggestion comes on its own.
    covered = set()
    for comment in answer["comments"]:
        first, last = comment.get("start_line", comment["line"]), comment["line"]
        block = re.search(r"```suggestion\n(.*?)```", comment["body"], re.S)
        if block:
            # Its lines as the fixed module has them: every key read of the statement fixed.
            assert block.group(1).rstrip("\n").splitlines() == fixed_lines[first - 1:last]
            covered.update(range(first, last + 1))
    assert marks <= covered
