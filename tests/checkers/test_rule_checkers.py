"""The rule checker classes the lint driver registers: names, message tables, options and Codes."""
import subprocess
import sys
from html.parser import HTMLParser

import pytest
from pylint.checkers import BaseChecker
from pylint.interfaces import IAstroidChecker
from pylint.lint import PyLinter

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import admin, layout, migrations, templates, urls

CHECKERS = [
    (
        admin,
        "admin",
        [("C5000", "misplaced-admin-class", "Admin class should be in admin.py")],
        [],
    ),
    (
        layout,
        "models",
        [
            ("C3000", "tall-models", "To many models"),
            ("C3002", "model-method-order", "Wrong method order"),
            ("C3003", "model-common-prefix", "Common application prefix"),
        ],
        [
            ("max-models", 10, "Maximum number of models per module"),
            ("min-common-model-prefix-length", 4, "Minimum length of model prefixes"),
            ("max-common-model-prefix", 4, "Maximum number of models that can have the same prefix"),
        ],
    ),
    (
        migrations,
        "migrations",
        [
            ("C8000", "migration-model-import", "Detects importing model in migration"),
            ("C8001", "missing-reverse-migration", "Detects if migration has no backwards"),
        ],
        [],
    ),
    (
        urls,
        "urls",
        [
            ("C6001", "non-unique-url-name", "Non unique URL name"),
            ("C6002", "reverse-lazy-misuse", "Using reverse_lazy when reverse would be better"),
        ],
        [],
    ),
]


def assert_message_table(msgs, expected):
    assert [(msg_id, symbol, description) for msg_id, (_, symbol, description) in msgs.items()] == expected
    for template, _, _ in msgs.values():
        assert type(template) is helpers.context_string and template == ""
        args = {"name": "x"}
        assert template % args is args


def assert_codes(codes, expected):
    members = {name: value for name, value in vars(codes).items() if not name.startswith("__")}
    assert members == {msg_id: msg_id for msg_id, _, _ in expected}


@pytest.mark.parametrize("module, name, messages, options", CHECKERS, ids=lambda v: getattr(v, "__name__", None))
def test_rule_checker_classes(module, name, messages, options):
    checker_class = module.Checker
    assert issubclass(checker_class, BaseChecker)
    assert checker_class.__implements__ is IAstroidChecker
    assert checker_class.__module__ == module.__name__
    assert checker_class.name == name
    assert_message_table(checker_class.msgs, messages)
    assert_codes(module.Codes, messages)
    assert [(opt, settings["default"], settings["help"]) for opt, settings in checker_class.options] == options
    for _, settings in checker_class.options:
        assert settings["type"] == "int" and settings["metavar"] == "<int>"


def test_template_checker_class():
    expected = [
        ("C7000", "hard-coded-url", "Check if hard-coded url is used in template"),
        ("C7001", "hard-coded-static-url", "Check if hard-coded static url is used in template"),
    ]
    assert templates.Checker.__mro__[1:3] == (templates.BaseTemplateChecker, HTMLParser)
    assert_message_table(templates.Checker.msgs, expected)
    assert_codes(templates.Codes, expected)
    assert not hasattr(templates.Checker, "name")


def test_checkers_register_with_a_real_linter_and_expose_their_options():
    linter = PyLinter()
    for module, *_ in CHECKERS:
        linter.register_checker(module.Checker(linter))
    linter.set_option("max-models", 3)
    assert linter.config.max_models == 3
    assert linter.config.min_common_model_prefix_length == 4
    assert linter.config.max_common_model_prefix == 4
    for module, _, messages, _ in CHECKERS:
        for msg_id, symbol, _ in messages:
            assert linter.msgs_store.get_message_definitions(msg_id)[0].symbol == symbol


def test_urls_module_loads_django_url_resolver():
    code = (
        "import sys\n"
        "assert 'django.urls.resolvers' not in sys.modules\n"
        "from quillmend.staticanalysis.checkers import urls\n"
        "assert 'django.urls.resolvers' in sys.modules\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)
