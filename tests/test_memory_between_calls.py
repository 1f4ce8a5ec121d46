"""A host that calls the package for days: once the first calls have built what every later call shares
(Django's and the standard library's trees, the engine's tables), memory stays flat, whatever the call."""
import gc

import pytest
from pylint.lint import PyLinter
from pylint.message.message_definition_store import MessageDefinitionStore

from quillmend.staticanalysis import checker, transformer

MODELS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10, null=True)
"""

CALLS = {
    "check_code": lambda root: checker.check_code(MODELS, "shop/models.py", None),
    "transform_code": lambda root: transformer.transform_code(MODELS, "shop/models.py", None),
    "get_messages": lambda root: checker.get_messages(str(root), {str(root / "shop/models.py"): None}),
}


def tracked(kind):
    """The objects of exactly the class `kind` that the cyclic collector tracks, without collecting
    first (isinstance would set Django's lazy settings up)."""
    return [item for item in gc.get_objects() if isinstance(type(item), type) and issubclass(type(item), kind)]


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS)
def test_repeated_calls_keep_nothing_of_their_linters(tmp_path, write_tree, call):
    write_tree(tmp_path, {"shop/__init__.py": "", "shop/models.py": MODELS})
    call(tmp_path)  # the first call of the process builds what every later one shares
    gc.collect()
    for _ in range(30):
        call(tmp_path)
    # Each call's linter went with the call: a linter forms reference cycles, which the host's collector
    # would free only in a collection of all its objects, once they have grown by a quarter.
    assert tracked(PyLinter) == []
    # The engine's cache of message definitions keeps at most the last call's message store.
    gc.collect()
    assert len(tracked(MessageDefinitionStore)) <= 1
