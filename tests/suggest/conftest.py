"""Small Django modules parsed as the suggestion builder sees them."""
import pytest

MODELS = """\
from django.db import models
from django.db.models import NullBooleanField


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)  # the title
    flag = NullBooleanField()
    pages = models.CharField(
        max_length=10,
        null=True,
    )
    name = models.CharField(max_length=10)
"""

SETTINGS = """\
import os

SECRET_KEY = "not-so-secret"
SESSION_COOKIE_HTTPONLY = False
DEBUG = False
"""


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    """Writes {relative path: text} into tmp_path and makes it the working directory and a module root."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.syspath_prepend(str(tmp_path))

    def project(files):
        return write_tree(tmp_path, {"app/__init__.py": "", **files})

    return project


@pytest.fixture
def models_source():
    return MODELS


@pytest.fixture
def settings_source():
    return SETTINGS
