"""A small host application: runs the analyser over a Django project and prints the records.

    python examples/host.py PROJECT_DIR
"""
import json
import logging
import os
import sys

from quillmend.staticanalysis import checker, meta


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    logging.basicConfig(level=logging.WARNING, format="%(levelname)s %(name)s: %(message)s")
    project_root = os.path.abspath(argv[1])
    # The analyser reads project files relative to the working directory, and astroid must be able
    # to import the project's own modules.
    os.chdir(project_root)
    sys.path.insert(0, project_root)
    files = meta.get_files_to_check_in_project(["."], project_root=project_root)
    files["META"] = None
    for record in checker.get_messages(project_root, files):
        print(json.dumps(record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
