"""The QuerySet rule checker: its ids, message table and hooks run by a real linter."""
from pylint.checkers import BaseChecker
from pylint.interfaces import IAstroidChecker

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import retrieval

MESSAGES = [
    ("C9000", "queryset-length", "Detects using len(queryset) instead of queryset.count()"),
    ("C9001", "indirect-foreign-key", "Traversting foo.bar.pk instead of using foo.bar_pk"),
    ("C9002", "count-instead-exists", "Using count() where exists() could be better"),
    ("C9003", "truthy-instead-exists", "Using truthy/falsey check on queryset when exists could be better"),
]


def test_codes_name_their_own_ids():
    assert [retrieval.Codes.C9000, retrieval.Codes.C9001, retrieval.Codes.C9002, retrieval.Codes.C9003] == [
        "C9000",
        "C9001",
        "C9002",
        "C9003",
    ]


def test_checker_declares_its_messages_in_order():
    checker = retrieval.Checker
    assert issubclass(checker, BaseChecker)
    assert checker.__implements__ is IAstroidChecker
    assert checker.name == "retrieval"
    assert checker.options == BaseChecker.options
    assert [(key, symbol, text) for key, (_, symbol, text) in checker.msgs.items()] == MESSAGES
    for template, _, _ in checker.msgs.values():
        assert isinstance(template, helpers.context_string)
        assert template == ""
