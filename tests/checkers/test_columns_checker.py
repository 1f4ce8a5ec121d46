"""The model field checker's declarations as the lint engine and the driver read them."""
from pylint.checkers import BaseChecker
from pylint.interfaces import IAstroidChecker

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import columns

MESSAGES = [
    ("C2000", "nullable-string-field", "Nullable"),
    ("C2001", "tall-model", "Too many fields"),
    ("C2002", "redundant-default-args", "Implicit false"),
    ("C2003", "field-null-not-blank", "Field not nullable"),
    ("C2004", "brittle-unique-for", "Brittle unique"),
    ("C2005", "missing-related-name", "ForeignKey missing"),
    ("C2006", "huge-max-length", "Huge charfield max_length"),
    ("C2008", "deprecated-nullboolean-field", "Nullable BooleanField"),
    ("C2011", "non-unique-primary", "Non-unique primary key"),
]


def test_codes_hold_their_own_names():
    ids = [message_id for message_id, _, _ in MESSAGES]
    assert [name for name in vars(columns.Codes) if not name.startswith("__")] == ids
    assert all(getattr(columns.Codes, message_id) == message_id for message_id in ids)
    assert columns.MAX_CHARFIELD_LENGTH == 512


def test_checker_declarations():
    checker = columns.Checker
    assert issubclass(checker, BaseChecker)
    assert checker.__implements__ is IAstroidChecker
    assert checker.name == "columns"
    assert list(checker.msgs) == [message_id for message_id, _, _ in MESSAGES]
    for message_id, symbol, description in MESSAGES:
        template, found_symbol, found_description = checker.msgs[message_id]
        assert isinstance(template, helpers.context_string) and template == ""
        assert (found_symbol, found_description) == (symbol, description)
    assert [name for name, _ in checker.options] == ["max-columns", "max-charfield-length"]
    for _, settings in checker.options:
        assert list(settings) == ["default", "type", "metavar", "help"]
    assert checker.options[0][1] == {
        "default": 20, "type": "int", "metavar": "<int>", "help": "Maximum number of fields for a model"}
    assert checker.options[1][1] == {
        "default": 512, "type": "int", "metavar": "<int>", "help": "Maximum size of max_length on a CharField"}
