import pytest


def write_tree(root, files):
    """Write {relative path: text or bytes} under root, making folders as needed."""
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)


@pytest.fixture(name="write_tree")
def write_tree_fixture():
    return write_tree
