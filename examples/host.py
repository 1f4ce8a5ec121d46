"""A small host application: runs the analyser over a Django project and prints what it finds.

    python examples/host.py PROJECT_DIR

It prints the project run's records (one a line: where, the message id and the readable text), then the
review suggestions for the fixable ones, then the fixes of those lines as a unified diff of each file.
Nothing is written.
"""
import difflib
import logging
import os
import sys

from quillmend.staticanalysis import checker, constants, message_templates, meta, suggest, transformer


def project_run(project_root):
    files = meta.get_files_to_check_in_project(["."], project_root=project_root)
    files["META"] = None
    return checker.get_messages(project_root, files)


def record_text(record):
    """The readable text of a record: its message text formatted with the record's arguments."""
    template = getattr(message_templates, record["message-id"])
    if record.get("message_type") == "meta":  # the Django-version record
        return template.format_map(record["body"])
    if isinstance(record["message"], str):  # E0001, F0001, F0002: the lint engine's own text
        return template.format(message=record["message"])
    return template.format_map(record["message"])  # rule and template records: the rule's arguments


def print_record(record):
    where = f'{record["path"]}:{record["line"]}' if "line" in record else record["path"]
    symbol = f' ({record["symbol"]})' if record.get("symbol") else ""
    print(f'{where}: {record["message-id"]}{symbol} {record_text(record)}')


def fixable(records):
    return [r for r in records if "line" in r and r["message-id"] in constants.TRANSFORMABLE_RULES]


def print_suggestions(project_root, records):
    comments = [
        {"path": r["path"], "line": r["line"], "message-id": r["message-id"], "body": record_text(r)}
        for r in records
    ]
    for comment in suggest.suggest_fixes(comments, project_root):
        lines = f'{comment["start_line"]}-{comment["line"]}' if "start_line" in comment else comment["line"]
        print(f'--- comment on {comment["path"]}:{lines}')
        print(comment["body"])


def print_fixes(project_root, records):
    whitelist = {}
    for r in records:
        if r["path"].endswith(".py"):
            whitelist.setdefault(r["path"], {}).setdefault(r["line"], []).append(r["message-id"])
    for new_text, path in transformer.transform_files(project_root, whitelist):
        with open(path) as source:
            old_text = source.read()
        sys.stdout.writelines(difflib.unified_diff(old_text.splitlines(True), new_text.splitlines(True), path, path))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    logging.basicConfig(level=logging.WARNING, format="%(levelname)s %(name)s: %(message)s")
    project_root = os.path.abspath(argv[1])
    # The analyser reads project files relative to the working directory; the project's imports of its
    # own modules resolve without the host's help.
    os.chdir(project_root)

    records = project_run(project_root)
    for record in records:
        print_record(record)
    print("\n# Review suggestions")
    print_suggestions(project_root, fixable(records))
    print("\n# Fixes (not written)")
    print_fixes(project_root, fixable(records))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
