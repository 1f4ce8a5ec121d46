"""The test whether a directory holds a Django project."""
import ast

import pytest

from quillmend.staticanalysis import dependencies

REPOSITORY_CASES = {
    "empty directory": ({}, False),
    "manage.py in a subdirectory": ({"site/inner/manage.py": "print('hi')\n"}, True),
    "django requirement": ({"requirements.txt": "Django>=2.2\n", "app.py": "print 'not even python 3'\n"}, True),
    "requirement above supported series then scan": ({"requirements.txt": "Django>=4.0\n"}, False),
    "requirement above supported series, file imports django": (
        {"requirements.txt": "Django>=4.0\n", "app.py": "from django.conf import settings\n"}, True),
    "top-level import in a subdirectory": ({"a/b/views.py": "import os\nfrom django.conf import settings\n"}, True),
    "submodule import only": ({"x.py": "import django.db\n"}, False),
    "import inside a function": ({"x.py": "def f():\n    import django\n"}, False),
    # Files that cannot be read as Python 3 source are passed over; the scan goes on.
    "python 2 file then django file": ({"a/old.py": "print 'hello'\n", "b/new.py": "import django\n"}, True),
    "undecodable file then django file": ({"a/latin.py": b"# \xe9\xff\nx = 1\n", "b/new.py": "import django\n"},
                                          True),
    "null bytes": ({"a/nul.py": b"x = 1\x00\n"}, False),
    "directory named like a python file": ({"pkg.py/readme": "text"}, False),
}


@pytest.mark.parametrize("files, expected", REPOSITORY_CASES.values(), ids=REPOSITORY_CASES.keys())
def test_is_django_repository(tmp_path, write_tree, files, expected):
    write_tree(tmp_path, files)
    assert dependencies.is_django_repository(tmp_path) is expected
    assert dependencies.is_django_repository(str(tmp_path)) is expected


def test_fixture_project_is_a_django_project(fixture_project):
    assert dependencies.is_django_repository(fixture_project) is True


NODE_CASES = {
    "import django": ("import django\n", True),
    "aliased among others": ("import os, django as dj\n", True),
    "from django.db": ("from django.db import models\n", True),
    "from django": ("from django import forms\n", True),
    "relative from a module named django": ("from .django import x\n", True),
    "relative import of the name django": ("from . import django\n", False),
    "submodule import": ("import django.db\n", False),
    "similar package": ("import djangorestframework\nfrom django_filters import x\n", False),
    "nested in a compound statement": ("try:\n    import django\nexcept ImportError:\n    pass\n", False),
    "no imports": ("x = 1\n", False),
}


@pytest.mark.parametrize("source, expected", NODE_CASES.values(), ids=NODE_CASES.keys())
def test_is_django_node(source, expected):
    assert dependencies.is_django_node(ast.parse(source)) is expected
