"""File names as the system gives them: a file or a project root whose name is not UTF-8 (a Latin-1 `café`)
is analysed like any other, and costs no later call of the process anything."""
import os
import shutil

import pytest

from quillmend.staticanalysis import checker, constants, meta, suggest, transformer

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)
"""

# The file name as the file system holds it (Latin-1), and as the interpreter hands it over.
ODD_NAME = b"odd_caf\xe9.py"
ODD_PATH = "shop/" + os.fsdecode(ODD_NAME)


def write_project(root, odd_file=False):
    """A project at root (a str, possibly with surrogate escapes): a settings module, and a models module
    with one fixable record (C2000 on line 5), and the same module again under the Latin-1 name."""
    os.makedirs(os.path.join(root, "shop"))
    files = {"manage.py": 'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "shop.settings")\n',
             "shop/__init__.py": "", "shop/settings.py": "DEBUG = False\n", "shop/models.py": MODELS}
    if odd_file:
        files[ODD_PATH] = MODELS
    for name, text in files.items():
        with open(os.path.join(root, name), "w") as file:
            file.write(text)
    return root


def every_answer(root):
    """What every entry function that takes a project root answers over the project, paths relative to it."""
    files = meta.get_files_to_check_in_project(["."], project_root=root)
    records = checker.get_messages(root, files)
    whitelist = {}
    for record in records:
        if record["message-id"] in constants.TRANSFORMABLE_RULES:
            whitelist.setdefault(record["path"], {}).setdefault(record["line"], []).append(record["message-id"])
    comments = [{"path": r["path"], "line": r["line"], "message-id": r["message-id"], "body": "b"} for r in records]
    return {
        "files": sorted(files),
        "records": sorted((r["path"], r["line"], r["message-id"], r["module"]) for r in records),
        "suggestions": sorted((c["path"], c["line"], c["body"]) for c in suggest.suggest_fixes(comments, root)),
        "fixed": sorted((path, text) for text, path in transformer.transform_files(root, whitelist)),
        "static": meta.get_static_url_setting(root),
        "written": sorted(transformer.trasform_files_in_place(root, whitelist)),
    }


@pytest.fixture
def odd_directory(tmp_path):
    """tmp_path/café (Latin-1 bytes), as the interpreter names it."""
    directory = os.path.join(os.fsencode(tmp_path), b"caf\xe9")
    try:
        os.mkdir(directory)
    except OSError:  # a file system that holds UTF-8 names only
        pytest.skip("the file system refuses a name that is not UTF-8")
    return os.fsdecode(directory)


def test_a_file_whose_name_is_not_utf8_is_analysed_and_later_calls_are_unaffected(tmp_path, odd_directory,
                                                                                    monkeypatch):
    odd = write_project(os.path.join(odd_directory, "odd"), odd_file=True)
    plain = write_project(str(tmp_path / "plain"))
    monkeypatch.chdir(odd)
    answers = every_answer(odd)
    assert ODD_PATH in answers["files"]
    assert (ODD_PATH, 5, "C2000", "shop.odd_caf\udce9") in answers["records"]
    assert any(path == ODD_PATH and line == 5 and "null=True" not in body
               for path, line, body in answers["suggestions"])
    assert ODD_PATH in answers["written"]
    with open(os.path.join(odd, ODD_PATH)) as file:
        assert "null=True" not in file.read()

    # Every later call of the process, on any project, answers as in a process of its own.
    monkeypatch.chdir(plain)
    assert [r["message-id"] for r in checker.get_messages(plain, {"shop/models.py": None})] == ["C2000"]
    monkeypatch.chdir(odd)
    assert checker.get_messages(odd, {ODD_PATH: None}) == []  # fixed in place above


def test_a_project_root_whose_path_is_not_utf8_is_answered_as_any_other(tmp_path, odd_directory, monkeypatch):
    answers = {}
    for root in (str(tmp_path / "plain"), os.path.join(odd_directory, "project")):
        write_project(root)
        monkeypatch.chdir(root)
        answers[root] = every_answer(root)
    plain, odd = answers.values()
    assert odd == plain
    assert "shop/models.py" in plain["written"]
