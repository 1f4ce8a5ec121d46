"""The configuration and requirement files the package looks for in the project root are read only when
they lie inside it: one that is a symbolic link out of the root is passed over with a warning, and the
file it leads to is never opened."""
import logging
import os

import pytest

from quillmend.staticanalysis import dependencies, meta

SETTINGS_NAMED = "DJANGO_SETTINGS_MODULE = site.conf\n"


def code_style_and_config(root):
    return meta.get_code_style(root)["line_length"], meta.get_toml_config(root)


def django_series(root):
    return (dependencies.resolve_django_version(root) or {}).get("version")


def settings_modules(root):
    return list(meta.get_settings_files(root))


# (the file, its text outside the root, what the package makes of the project, the answer when the file is
# read, the answer when it is not)
CASES = {
    "pyproject.toml, code style and own table": (
        "pyproject.toml", '[tool.black]\nline-length = 20\n[tool.quillmend]\ndisable = ["C2008"]\n',
        code_style_and_config, (20, {"disable": ["C2008"]}), (88, {})),
    "pyproject.toml, settings module": (
        "pyproject.toml", '[tool.pytest.ini_options]\nDJANGO_SETTINGS_MODULE = "site.conf"\n', settings_modules,
        ["site.conf"], []),
    "requirements.txt": ("requirements.txt", "Django==2.0\n", django_series, "2.0", None),
    "setup.cfg, requirements": (
        "setup.cfg", "[options]\ninstall_requires =\n    Django==2.1\n", django_series, "2.1", None),
    "setup.cfg, settings module": ("setup.cfg", "[tool:pytest]\n" + SETTINGS_NAMED, settings_modules, ["site.conf"], []),
    "Pipfile": ("Pipfile", '[packages]\ndjango = "==2.2"\n', django_series, "2.2", None),
    "setup.py": ("setup.py", 'setup(install_requires=["Django==3.0"])\n', django_series, "3.0", None),
    "pytest.ini": ("pytest.ini", "[pytest]\n" + SETTINGS_NAMED, settings_modules, ["site.conf"], []),
    "tox.ini": ("tox.ini", "[pytest]\n" + SETTINGS_NAMED, settings_modules, ["site.conf"], []),
}


@pytest.mark.parametrize("name, text, answer, when_read, when_passed_over", CASES.values(), ids=CASES)
def test_a_file_linked_from_outside_the_root_is_passed_over_with_a_warning(
        tmp_path, write_tree, monkeypatch, caplog, opened_files, name, text, answer, when_read, when_passed_over):
    outside = write_tree(tmp_path / "outside", {name: text}) / name
    root = write_tree(tmp_path / "project", {"site/__init__.py": "", "site/conf.py": "DEBUG = False\n"})
    monkeypatch.chdir(root)
    (root / name).symlink_to(outside)
    opened_files.clear()
    with caplog.at_level(logging.WARNING):
        assert answer(str(root)) == when_passed_over
    assert str(outside) not in opened_files
    assert f"{root / name}: it lies outside the project root." in caplog.text

    # The same file inside the root is read.
    (root / name).unlink()
    (root / name).write_text(text)
    assert answer(str(root)) == when_read
