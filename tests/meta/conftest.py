import pytest

META_LOGGER = "quillmend.staticanalysis.meta"


@pytest.fixture
def meta_records(caplog):
    """The meta logger's records, captured from debug level up."""
    caplog.set_level("DEBUG", logger=META_LOGGER)

    def records(level=None):
        return [
            r for r in caplog.records if r.name == META_LOGGER and (level is None or r.levelname == level)
        ]

    return records



@pytest.fixture
def django_project(tmp_path, monkeypatch, write_tree):
    """Make a Django project in tmp_path/project whose package has a name of its own (astroid caches
    modules by name for the whole process), and work from its root as a project run does.

    Returns (root, package name, write): write(files) adds files to the project.
    """
    package = "site_" + tmp_path.name.replace("-", "_").lower()[-40:]
    root = tmp_path / "project"
    root.mkdir()
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))

    def fill(text):
        return text.replace("{package}", package) if isinstance(text, str) else text

    def write(files):
        return write_tree(root, {fill(name): fill(text) for name, text in files.items()})

    return root, package, write
