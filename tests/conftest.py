import pathlib

import pytest

FIXTURES = pathlib.Path(__file__).parent / "fixtures"


@pytest.fixture
def fixture_project():
    """The bundled Django fixture project (read only: copy it to tmp_path before changing it)."""
    return FIXTURES / "project"


def expected_marks(path):
    """The (line, message id) pairs that a fixture file announces with `# expect: C2000, C2001` marks.

    A mark stands at the end of the line that must raise the message; the analyser treats it as an
    ordinary comment.
    """
    marks = set()
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), start=1):
        _, found, ids = line.partition("# expect:")
        if found:
            marks.update((number, message_id.strip()) for message_id in ids.split(",") if message_id.strip())
    return marks


@pytest.fixture(name="expected_marks")
def expected_marks_fixture():
    return expected_marks


def write_tree(root, files):
    """Write {relative path: text or bytes} under root, making folders as needed; returns root."""
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)
    return root


@pytest.fixture(name="write_tree")
def write_tree_fixture():
    return write_tree
