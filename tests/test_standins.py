"""The stand-ins for the modules outside the analyser answer as their callers expect."""
import importlib
import pkgutil

import pytest

from quillmend.staticanalysis import checker, constants, message_templates, render
from quillmend.staticanalysis import checkers as rule_package
from quillmend.staticanalysis.checkers import columns, migrations, retrieval, settings, templates, urls

SERIES = ["1_11", "2_0", "2_1", "2_2", "3_0", "3_1", "3_2"]


def test_constants_sets():
    sets = [
        constants.TRANSFORMABLE_MODEL_FIELD_RULES,
        constants.TRANSFORMABLE_URL_RULES,
        constants.TRANSFORMABLE_MIGRATION_RULES,
        constants.TRANSFORMABLE_QUERYSET_RULES,
        constants.TRANSFORMABLE_SETTINGS_RULES,
    ]
    for ids in sets:
        assert ids and ids <= constants.TRANSFORMABLE_RULES
    assert {"C2000", "C2002", "C2003", "C2006", "C2008"} == constants.TRANSFORMABLE_MODEL_FIELD_RULES
    assert {"C9000", "C9001", "C9002", "C9003"} == constants.TRANSFORMABLE_QUERYSET_RULES
    assert "C7001" in constants.TRANSFORMABLE_RULES
    assert constants.SKIP_LINE_ID in constants.TRANSFORMABLE_RULES
    assert not hasattr(message_templates, constants.SKIP_LINE_ID)


def registered_fixers(visitor):
    """The fixers a fix registry holds, in order: a node visitor's registrations, a template Visitor's mutators."""
    if hasattr(visitor, "mutators"):
        return [mutator.__name__ for mutator in visitor.mutators]
    return [fixer.__name__ for registrations in visitor.transforms.values() for fixer, *_ in registrations]


def build_registry(module, message_ids):
    extra = {"settings": {}} if module is templates else {}
    return module.build_transformer_visitor(message_ids, **extra)


FIXABLE_ID_SETS = [
    (columns, constants.TRANSFORMABLE_MODEL_FIELD_RULES),
    (retrieval, constants.TRANSFORMABLE_QUERYSET_RULES),
    (urls, constants.TRANSFORMABLE_URL_RULES),
    (migrations, constants.TRANSFORMABLE_MIGRATION_RULES),
    # C4005 is answered by the settings module's remove_node, not by a registered fix.
    (settings, constants.TRANSFORMABLE_SETTINGS_RULES - {"C4005"}),
    (templates, constants.TRANSFORMABLE_TEMPLATE_RULES),
]


def test_every_rule_module_with_a_fix_registry_has_a_fixable_id_set():
    modules = [importlib.import_module(f"{rule_package.__name__}.{info.name}")
               for info in pkgutil.iter_modules(rule_package.__path__)]
    with_registry = {module.__name__ for module in modules if hasattr(module, "build_transformer_visitor")}
    assert with_registry == {module.__name__ for module, _ in FIXABLE_ID_SETS}


@pytest.mark.parametrize("module, fixable", FIXABLE_ID_SETS, ids=lambda value: getattr(value, "__name__", ""))
def test_the_fixable_id_sets_name_the_ids_the_fix_registries_fix(module, fixable):
    # The suggestion builder asks a rule module for fixes only of the ids in its set: an id with a
    # fix missing from the set would never be fixed, an id in the set without one never changes.
    ids = [value for name, value in vars(module.Codes).items() if not name.startswith("__")]
    registered = {code for code in ids if registered_fixers(build_registry(module, [code]))}
    assert registered == fixable


@pytest.mark.parametrize("module, message_ids, expected", [
    # Ids of other types sort among the texts instead of failing (the retrieval, URL and migration
    # registries refuse them: see their tests).
    (columns, ["C2000", 5, None], ["transform_null_to_default_str"]),
    (templates, [5, "C7001"], ["hard_coded_static_url_to_static_tag"]),
    (settings, [5, "C4007"], ["add_security_middlware"]),
    # An id given twice puts its fix on twice; a settings fix goes on once, in the order of its table.
    (columns, ["C2000", "C2000"], ["transform_null_to_default_str"] * 2),
    (templates, ["C7001", "C7001"], ["hard_coded_static_url_to_static_tag"] * 2),
    (settings, ["C4010", "C4007", "C4010"], ["add_security_middlware", "add_hsts_seconds"]),
], ids=["columns-mixed", "templates-mixed", "settings-mixed", "columns-twice", "templates-twice", "settings-twice"])
def test_what_each_fix_registry_makes_of_the_ids_it_is_given(module, message_ids, expected):
    assert registered_fixers(build_registry(module, message_ids)) == expected


# Records the project run passes on beside the rules': the engine's syntax error and its two fatal
# records, and the Django-version record.
ENGINE_AND_META_IDS = {"E0001", "F0001", "F0002", "C1000"}


def test_message_templates_cover_every_reported_id():
    # A rule id without a text would have its records dropped from every project run.
    known = {name for name in vars(message_templates) if not name.startswith("__")}
    registered = set(checker.message_id_symbol_store)
    assert len(registered) > 30
    assert registered | ENGINE_AND_META_IDS <= known
    assert all(isinstance(getattr(message_templates, name), str) for name in known)


ARGUMENTS = {"E0001": {"message": "Syntax Error"}, "F0001": {"message": "No module named a.py"},
             "F0002": {"message": "crash"}, "C1000": {"specs": ">=3.2", "minor": "3.2", "matching_versions": []}}


@pytest.mark.parametrize("message_id", sorted(name for name in vars(message_templates) if not name.startswith("__")))
def test_every_message_text_renders_with_str_format(message_id):
    # A host formats the text with the record's arguments: a stray brace would raise or be eaten.
    template = getattr(message_templates, message_id)
    text = template.format_map(ARGUMENTS.get(message_id, {"name": "x"}))
    assert "{" not in text and "}" not in text


@pytest.mark.parametrize("series", SERIES)
def test_default_settings_modules_hold_upper_case_settings(series):
    module = importlib.import_module(f"quillmend.staticanalysis.library_default_settings.django_{series}")
    names = [name for name in dir(module) if not name.startswith("_")]
    assert names and all(name.isupper() for name in names)
    assert module.SESSION_COOKIE_HTTPONLY is True
    assert module.SECURE_HSTS_SECONDS == 0


def test_django_3_2_defaults_are_django_s_own():
    from django.conf import global_settings

    from quillmend.staticanalysis.library_default_settings import django_3_2

    for name in dir(global_settings):
        if name.isupper():
            assert getattr(django_3_2, name) == getattr(global_settings, name), name


def test_render_gives_one_advice_entry_per_record():
    code = "import os\nx = len(Book.objects.all())\n"
    records = [
        {"message-id": "C9000", "symbol": "queryset-length", "path": "a.py", "line": 2, "column": 4,
         "message": ""},
        {"message-id": "X9999", "symbol": "unknown", "path": "a.py", "line": 7, "column": 0,
         "message": "own text"},
    ]
    read = []

    def reader(path):
        read.append(path)
        return code

    advice = render.render_message_centric_advice(
        messages=records, settings={}, settings_modpath=None, code_style={}, code_reader=reader
    )
    assert [entry["message-id"] for entry in advice] == ["C9000", "X9999"]
    assert advice[0]["advice"] == message_templates.C9000
    assert advice[0]["code"] == "x = len(Book.objects.all())"
    assert advice[1]["advice"] == "own text" and advice[1]["code"] == ""
    assert read == ["a.py", "a.py"]


MODEL = """\
from django.db import models


class Book(models.Model):
{}
"""


@pytest.mark.parametrize("message_id, path, source, remedy", [
    ("C2003", "shelf/c2003.py", MODEL.format("    pages = models.IntegerField(null=True)"), "blank=True"),
    ("C2006", "shelf/c2006.py", MODEL.format("    summary = models.CharField(max_length=1000)"), "TextField"),
    ("C2008", "shelf/c2008.py", MODEL.format("    done = models.NullBooleanField()"), "BooleanField(null=True)"),
    ("C9002", "shelf/c9002.py",
     MODEL.format("    title = models.TextField()\n\n\ndef any_books():\n    return Book.objects.all().count() > 0"),
     "exists()"),
    ("C4010", "shop/settings.py", "DEBUG = False\n", "SECURE_HSTS_SECONDS"),
], ids=["C2003", "C2006", "C2008", "C9002", "C4010"])
def test_message_text_recommends_what_the_fix_writes(message_id, path, source, remedy):
    # One module path per case: the syntax-tree library keeps the modules it built by name.
    from quillmend.staticanalysis import transformer

    formatted, reasons = transformer.transform_code(source, path, "shop.settings")
    assert message_id in reasons
    assert remedy in formatted and remedy not in source
    assert remedy in getattr(message_templates, message_id)
