"""The Django-version record of a project run."""
import pytest

from quillmend.staticanalysis import checker


def grid(major, minor):
    return [f"{major}.{minor}.{patch}" for patch in range(30)]


ALL = [version for major in (2, 3) for minor in (0, 1, 2) for version in grid(major, minor)]

CASES = {
    "from 3.0 below 3.2": ("Django>=3.0,<3.2", "3.0", ">=3.0,<3.2", grid(3, 0) + grid(3, 1)),
    "a single release": ("Django==2.2.5", "2.2", "==2.2.5", ["2.2.5"]),
    "the 1.11 series only": ("Django>=1.11,<2.0", "1.11", ">=1.11,<2.0", []),
    "3.2 and later": ("Django>=3.2", "3.2", ">=3.2", grid(3, 2)),
    "no version clause": ("Django", "1.11", "", ALL),
}


@pytest.mark.parametrize("requirement, minor, specs, matching", CASES.values(), ids=CASES.keys())
def test_meta_message(tmp_path, requirement, minor, specs, matching):
    (tmp_path / "requirements.txt").write_text(requirement + "\n")
    [message] = checker.get_meta_messages(tmp_path)
    assert message == {
        "message-id": "C1000",
        "path": "requirements.txt",
        "message_type": "meta",
        "body": {"specs": specs, "minor": minor, "matching_versions": matching},
    }
    assert list(message) == ["message-id", "path", "message_type", "body"]
    assert list(message["body"]) == ["specs", "minor", "matching_versions"]


def test_meta_message_path_names_the_declaring_file(tmp_path):
    (tmp_path / "setup.py").write_text('setup(install_requires=["django>=2.0,<2.1"])\n')
    [message] = checker.get_meta_messages(str(tmp_path))
    assert message["path"] == "setup.py"
    assert message["body"]["matching_versions"] == grid(2, 0)


def test_a_run_reads_the_requirement_files_requirements_txt_includes(tmp_path, monkeypatch, caplog):
    (tmp_path / "requirements").mkdir()
    (tmp_path / "requirements.txt").write_text("-r requirements/production.txt\n")
    (tmp_path / "requirements" / "production.txt").write_text("gunicorn\n-r base.txt\n")
    (tmp_path / "requirements" / "base.txt").write_text("Django>=2.2,<3.0\n")
    monkeypatch.chdir(tmp_path)
    with caplog.at_level("WARNING"):
        [message] = checker.get_messages(str(tmp_path), {"META": None}, default_django_version="3.2")
    assert message["path"] == "requirements/base.txt"
    assert message["body"]["minor"] == "2.2"
    assert not caplog.records


@pytest.mark.parametrize("files", [{}, {"requirements.txt": "requests\n"}, {"requirements.txt": "django>=4.0\n"}])
def test_no_meta_message_without_a_supported_django_requirement(tmp_path, files):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    assert checker.get_meta_messages(tmp_path) == []


SETUP = 'setup(install_requires=["{}"])\n'
OUTSIDE = "The project's {} asks for Django {}, outside the series with default settings (1.11 to 3.2): " \
          "the project is checked as Django {}."
NO_DJANGO = "No Django requirement found in the project's dependency files: the project is checked as Django {}."


@pytest.mark.parametrize("files, default, warning", [
    ({"requirements.txt": "Django>=6.0\n"}, "3.2", OUTSIDE.format("requirements.txt", ">=6.0", "3.2")),
    ({"requirements.txt": "requests\nDjango==4.2.1  # LTS\n"}, "2.2", OUTSIDE.format("requirements.txt", "==4.2.1", "2.2")),
    ({"setup.py": SETUP.format("django>3.2.29")}, "3.2", OUTSIDE.format("setup.py", ">3.2.29", "3.2")),
    # The first Django requirement met in the search order is named.
    ({"requirements.txt": "Django>=6.0\n", "setup.py": SETUP.format("django==5.0")}, "3.2",
     OUTSIDE.format("requirements.txt", ">=6.0", "3.2")),
    # A later file that asks for a supported series decides the run: nothing to warn about.
    ({"requirements.txt": "Django>=6.0\n", "setup.py": SETUP.format("django>=3.0,<3.1")}, "3.2", None),
    ({"requirements.txt": "Django>=3.1,<3.3\n"}, "3.2", None),
    ({"requirements.txt": "-r base.txt\n", "base.txt": "Django>=6.0\n"}, "3.2", OUTSIDE.format("base.txt", ">=6.0", "3.2")),
    # Without a Django requirement the series assumed is named.
    ({"requirements.txt": "requests\n"}, "3.2", NO_DJANGO.format("3.2")),
    ({}, "2.2", NO_DJANGO.format("2.2")),
    # A requirement the dependency-file parser cannot read names nothing either.
    ({"requirements.txt": "Django==3.2.5 --hash=sha256:abcd\n"}, "3.2", NO_DJANGO.format("3.2")),
], ids=["later-major", "pinned-release", "setup-py", "first-named", "later-file-supported", "supported",
        "included-file", "no-django", "no-file", "unreadable-requirement"])
def test_the_series_of_a_run_without_a_supported_django_requirement_is_named(tmp_path, monkeypatch, caplog, files,
                                                                             default, warning):
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    monkeypatch.chdir(tmp_path)
    with caplog.at_level("WARNING", logger="quillmend.staticanalysis.checker"):
        assert checker.get_messages(str(tmp_path), {}, default_django_version=default) == []
    logged = [record.getMessage() for record in caplog.records if record.name == "quillmend.staticanalysis.checker"]
    assert logged == ([warning] if warning else [])


DEEP_SETUP = "x = " + "1 + " * 20000 + "1\n"  # too deeply nested for the parser: passed over with a warning


@pytest.mark.parametrize("files, warnings", [
    # No supported series: the run's resolution, its search for a requirement outside the series and the
    # Django-version record each read every file.
    ({"requirements.txt": "-r missing.txt\n-r ../outside.txt\n-r base.txt\n", "base.txt": "requests\n",
      "setup.py": DEEP_SETUP}, 3),
    # A supported series: the resolution and the record.
    ({"requirements.txt": "-r missing.txt\n-r base.txt\n", "base.txt": "Django==3.1\n"}, 1),
], ids=["no-series", "series"])
def test_each_dependency_warning_is_given_once_per_run(tmp_path, monkeypatch, caplog, files, warnings):
    root = tmp_path / "project"
    root.mkdir()
    (tmp_path / "outside.txt").write_text("Django==2.0\n")
    for name, text in files.items():
        (root / name).write_text(text)
    monkeypatch.chdir(root)
    runs = []
    for _ in range(2):
        caplog.clear()
        with caplog.at_level("WARNING", logger="quillmend.staticanalysis.dependencies"):
            checker.get_messages(str(root), {"META": None})
        runs.append([r.getMessage() for r in caplog.records if r.name == "quillmend.staticanalysis.dependencies"])
    assert len(runs[0]) == len(set(runs[0])) == warnings
    assert runs[1] == runs[0]  # the next run says it all again
