import pytest

META_LOGGER = "quillmend.staticanalysis.meta"


def write_tree(root, files):
    """Write {relative path: text or bytes} under root, making folders as needed."""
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


@pytest.fixture
def meta_records(caplog):
    """The meta logger's records, captured from debug level up."""
    caplog.set_level("DEBUG", logger=META_LOGGER)

    def records(level=None):
        return [
            r for r in caplog.records if r.name == META_LOGGER and (level is None or r.levelname == level)
        ]

    return records
