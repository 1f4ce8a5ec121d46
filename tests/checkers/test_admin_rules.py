"""The admin placement rule as a lint run reports it: which classes, in which modules, with what arguments."""
import warnings

import astroid
import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import admin

ADMIN_CLASSES = """
from django.contrib import admin
from django.contrib.admin import ModelAdmin
from django.db import models


class Shelf(models.Model):
    label = models.CharField(max_length=20)


class ShelfInline(admin.TabularInline):
    model = Shelf


class ShelfAdmin(ModelAdmin):
    inlines = [ShelfInline]

    class Nested(admin.StackedInline):
        model = Shelf


class Helper:
    pass


class Looping(Looping):
    pass
"""

ALL_ADMIN_CLASSES = [(11, "ShelfInline"), (18, "Nested"), (15, "ShelfAdmin")]


@pytest.fixture
def lint(lint_snippet):
    """(line, args) of every C5000 a lint of `source` as the module file `path` reports, in order."""

    def lint(path, source):
        return [(r["line"], r["message"]) for r in lint_snippet(source, path) if r["message-id"] == "C5000"]

    return lint


@pytest.mark.parametrize("path, expected", [
    ("shop/admin.py", []),
    ("shop/admin/inlines.py", []),
    ("shop/administration.py", []),
    ("shop/admins.py", []),
    ("shop/views.py", ALL_ADMIN_CLASSES),
    ("shop/models.py", ALL_ADMIN_CLASSES),
    ("shop/myadmin.py", ALL_ADMIN_CLASSES),
    # A top-level module named admin has no dot before the word.
    ("admin.py", ALL_ADMIN_CLASSES),
])
def test_admin_classes_by_module(lint, path, expected):
    # Nested classes are left before the class around them; plain, model and broken classes never count.
    assert lint(path, ADMIN_CLASSES) == [(line, {"name": name}) for line, name in expected]


def test_module_of_the_class_being_left_decides(tmp_path):
    """One linter over two modules: each class is judged by its own module."""
    (tmp_path / "admin.py").write_text("from django.contrib import admin\n\nclass A(admin.ModelAdmin):\n    pass\n")
    shop = tmp_path / "shop"
    shop.mkdir()
    (shop / "__init__.py").write_text("")
    (shop / "admin.py").write_text("from django.contrib import admin\n\nclass B(admin.ModelAdmin):\n    pass\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.check([str(shop / "admin.py"), str(tmp_path / "admin.py")])
    found = [(r["module"], r["line"], r["message"]) for r in linter.reporter.messages if r["message-id"] == "C5000"]
    assert found == [("admin", 3, {"name": "A"})]


def test_hooks_called_directly():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        rule = admin.Checker(checker.create_linter(linter_class=checker.CodeLinter))
    reported = []
    rule.add_message = lambda message_id, node=None, args=None: reported.append((message_id, node, args))
    module = astroid.parse("from django.contrib import admin\nclass A(admin.ModelAdmin):\n    pass\n", "shop.admin")
    views = astroid.parse("from django.contrib import admin\nclass A(admin.ModelAdmin):\n    pass\n", "shop.views")

    # Before any module was entered, the class's own module decides.
    rule.leave_classdef(module.body[1])
    rule.leave_classdef(views.body[1])
    assert reported == [("C5000", views.body[1], {"name": "A"})]

    # Once entered, the stored module decides.
    reported.clear()
    assert rule.visit_module(views) is None and rule.module is views
    assert rule.leave_classdef(module.body[1]) is None
    assert reported == [("C5000", module.body[1], {"name": "A"})]
    # A module of an unexpected shape gives no message and no error.
    rule.module = object()
    reported.clear()
    rule.leave_classdef(views.body[1])
    assert reported == []
