"""A module that the project's module search roots reach through a symbolic link out of the project root
is taken as not found: no call reads its files, records and fixes never rest on them, and each call says
so once. Modules inside the root, and installed libraries, are found as before."""
import logging
import os
import shutil

import pytest

from quillmend.staticanalysis import checker, meta, suggest, transformer

VIEWS = "from shop.ext.z import Secret\n\n\ndef count():\n    return len(Secret.objects.all())\n"

# The linked directory: a model, and settings that a settings module of the project imports everything from.
EXTENSION = {
    "ext/__init__.py": "",
    "ext/z.py": "from django.db import models\n\n\nclass Secret(models.Model):\n    pass\n",
    "ext/base.py": "SESSION_COOKIE_SECURE = True\n",
}

PROJECT = {
    "manage.py": "import os\nos.environ.setdefault('DJANGO_SETTINGS_MODULE', 'conf.settings')\n",
    "conf/__init__.py": "",
    "conf/settings.py": "from shop.ext.base import *\n\nDEBUG = False\n",
    "shop/__init__.py": "",
    "shop/views.py": VIEWS,
}

COUNT = ("shop/views.py", 5, "C9000")
COUNT_FIX = "Secret.objects.all().count()"
# A setting neither module sets, reported on the settings module where its star import is followed: one that
# cannot be followed counts as setting every setting.
UNSET = ("conf/settings.py", 3, "C4010")
WARNING = "Not reading the module shop.ext from {}: it lies outside the project root."


@pytest.fixture(params=["linked", "inside"])
def project(request, tmp_path, write_tree, monkeypatch):
    """A project whose shop/ext is a link to a directory outside it ("linked"), or a copy of that directory
    ("inside"); the project root is the working directory. Returns (root, the outside directory, linked)."""
    outside = write_tree(tmp_path / "outside", EXTENSION) / "ext"
    root = write_tree(tmp_path / "project", PROJECT)
    if request.param == "linked":
        (root / "shop" / "ext").symlink_to(outside, target_is_directory=True)
    else:
        shutil.copytree(outside, root / "shop" / "ext")
    monkeypatch.chdir(root)
    return root, outside, request.param == "linked"


def project_calls(root):
    """What the calls that take a project root answer about the view and the settings module."""
    files = {"shop/views.py": None, "conf/settings.py": None}
    records = {(r["path"], r["line"], r["message-id"]) for r in checker.get_messages(str(root), files)}
    [answer] = suggest.suggest_fixes([{"path": "shop/views.py", "line": 5, "message-id": "C9000", "body": "b"}],
                                     str(root))
    [fixed] = [item.text for item in transformer.transform_files(str(root), {"shop/views.py": {5: ["C9000"]}})]
    return {"count reported": COUNT in records, "unset setting reported": UNSET in records,
            "suggested": COUNT_FIX in answer["body"], "fixed": COUNT_FIX in fixed}


def code_calls(root):
    """What the calls that take no project root answer about the view, from the project root."""
    ids = [record["message-id"] for record in checker.check_code(VIEWS, "shop/views.py", None)]
    return {"count reported": "C9000" in ids,
            "fixed": COUNT_FIX in transformer.transform_code(VIEWS, "shop/views.py", None).formatted}


@pytest.mark.parametrize("calls, followed, not_followed", [
    (project_calls, {"count reported": True, "unset setting reported": True, "suggested": True, "fixed": True},
     {"count reported": False, "unset setting reported": False, "suggested": False, "fixed": False}),
    (code_calls, {"count reported": True, "fixed": True}, {"count reported": False, "fixed": False}),
], ids=["with a project root", "without"])
def test_a_module_linked_from_outside_is_not_found_and_its_files_are_not_read(
        project, monkeypatch, caplog, opened_files, calls, followed, not_followed):
    root, outside, linked = project
    monkeypatch.syspath_prepend(str(root))  # as the README asks of a host for the calls without a root
    with caplog.at_level(logging.WARNING, logger="quillmend.staticanalysis.meta"):
        answers = calls(root)
    assert answers == (not_followed if linked else followed)
    warnings = [record.getMessage() for record in caplog.records if record.name == "quillmend.staticanalysis.meta"]
    if linked:
        assert not any(path.startswith(str(outside)) for path in opened_files)
        # Once for each call: the project run, the suggestions and the fixes of the file; the check and the
        # fix of the text.
        warning = WARNING.format(root / "shop" / "ext" / "__init__.py")
        assert warnings.count(warning) == (3 if calls is project_calls else 2)
    else:
        assert not warnings


def test_a_project_root_reached_through_a_link_reads_its_own_modules(tmp_path, write_tree, monkeypatch, caplog):
    root = write_tree(tmp_path / "real", {**PROJECT, **{f"shop/{path}": text for path, text in EXTENSION.items()}})
    (tmp_path / "link").symlink_to(root, target_is_directory=True)
    linked_root = tmp_path / "link"
    monkeypatch.chdir(linked_root)
    with caplog.at_level(logging.WARNING, logger="quillmend.staticanalysis.meta"):
        files = meta.get_files_to_check_in_project(["."], project_root=str(linked_root))
        records = {(r["path"], r["line"], r["message-id"]) for r in checker.get_messages(str(linked_root), files)}
    assert COUNT in records  # the model, and Django's QuerySet, are read
    assert "outside the project root" not in caplog.text
    assert os.path.realpath(linked_root) == str(root)
