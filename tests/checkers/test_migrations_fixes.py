"""The reverse-code fix: the fix registry of the requested ids run over parsed migration code, printed back."""
import astroid
import pytest
from astroid import nodes

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import migrations

HEAD = "from django.db import migrations\nimport django.db.migrations as ops\nforwards = backwards = None\n"
MIGRATION = "\n\nclass Migration(migrations.Migration):\n    operations = []\n"


def fix(statement, ids=("C8001",), head=HEAD, tail=MIGRATION):
    """`statement` (the line after `head`) after the registry of `ids` visited it, printed back."""
    tree = helpers.build_atok(head + statement + tail).tree
    node = tree.body[len(helpers.build_atok(head).tree.body)]
    migrations.build_transformer_visitor(ids).visit(node)
    return node.as_string()


@pytest.mark.parametrize("statement, expected", [
    ("step = migrations.RunPython(forwards)",
     "step = migrations.RunPython(forwards, migrations.RunPython.noop)"),
    ("step = migrations.RunPython(forwards, atomic=False)",
     "step = migrations.RunPython(forwards, atomic=False, reverse_code=migrations.RunPython.noop)"),
    ("step = migrations.RunPython(code=forwards)",
     "step = migrations.RunPython(code=forwards, reverse_code=migrations.RunPython.noop)"),
    ("step = migrations.RunPython(forwards, backwards)", "step = migrations.RunPython(forwards, backwards)"),
    ("step = migrations.RunPython(forwards, reverse_code=None)",
     "step = migrations.RunPython(forwards, reverse_code=None)"),
    ("step = RunPython(forwards)", "step = RunPython(forwards)"),
    # Whatever the call's object is named, the inserted text names `migrations`, which the module binds.
    ("step = ops.RunPython(forwards)", "step = ops.RunPython(forwards, migrations.RunPython.noop)"),
    # Every step of the visited statement is fixed.
    ("steps = [migrations.RunPython(forwards), migrations.RunPython(backwards)]",
     "steps = [migrations.RunPython(forwards, migrations.RunPython.noop), "
     "migrations.RunPython(backwards, migrations.RunPython.noop)]"),
])
def test_fix(statement, expected):
    assert fix(statement) == expected


@pytest.mark.parametrize("ids", [(), ("C8000",), ["C9000", "C6002"]])
def test_registry_without_the_fix_id_changes_nothing(ids):
    statement = "step = migrations.RunPython(forwards)"
    assert fix(statement, ids) == statement


def test_registry_takes_any_iterable_and_repeats():
    # The fix given twice: the second registration finds the reverse code there and does nothing.
    assert fix("step = migrations.RunPython(forwards)", ids=iter(["C8001", "C8001"])) == \
        "step = migrations.RunPython(forwards, migrations.RunPython.noop)"
    assert fix("step = migrations.RunPython(forwards)", ids={"C8000", "C8001"}) == \
        "step = migrations.RunPython(forwards, migrations.RunPython.noop)"


def test_nothing_changes_outside_migrations():
    statement = "step = migrations.RunPython(forwards)"
    assert fix(statement, tail="\n") == statement


@pytest.mark.parametrize("head, statement, expected", [
    # Without `migrations` bound, the inserted code goes through the call's own object name.
    ("from django.db import migrations as ops\nforwards = None\n",
     "step = ops.RunPython(forwards)", "step = ops.RunPython(forwards, ops.RunPython.noop)"),
    ("import django.db.migrations\nforwards = None\n",
     "step = django.db.migrations.RunPython(forwards)",
     "step = django.db.migrations.RunPython(forwards, django.db.migrations.RunPython.noop)"),
    # ...and when that object is no plain name either, the call is left alone.
    ("from django.db import migrations as ops\nforwards = None\n",
     "step = ops.__class__(ops).RunPython(forwards)", "step = ops.__class__(ops).RunPython(forwards)"),
])
def test_fix_refers_only_to_bound_names(head, statement, expected):
    tail = "\n\nclass Migration(ops.Migration):\n    operations = []\n"
    if "django.db.migrations\n" in head:
        tail = "\n\nclass Migration(django.db.migrations.Migration):\n    operations = []\n"
    assert fix(statement, head=head, tail=tail) == expected


def test_fixer_and_detector_called_directly():
    tree = helpers.build_atok(HEAD + "step = migrations.RunPython(forwards)" + MIGRATION).tree
    call = tree.body[3].value
    assert migrations.is_missing_reverse(call) is True
    assert migrations.add_reverse_code(call) is call
    assert migrations.is_missing_reverse(call) is None  # two positional arguments now
    added = call.args[1]
    assert (added.name, added.lineno, added.parent) == ("migrations.RunPython.noop", call.lineno, call.parent)

    keyword_call = helpers.build_atok(HEAD + "step = migrations.RunPython(code=forwards)" + MIGRATION).tree.body[3].value
    migrations.add_reverse_code(keyword_call)
    assert migrations.is_missing_reverse(keyword_call) is False
    keyword = keyword_call.keywords[-1]
    assert (keyword.arg, keyword.value.name, keyword.lineno) == ("reverse_code", "migrations.RunPython.noop", 4)


@pytest.mark.parametrize("node", [
    nodes.Const(1),
    nodes.Call(),
    astroid.extract_node("RunPython.RunPython(1)"),
])
def test_detector_answers_no_finding_on_unexpected_nodes(node):
    assert migrations.is_missing_reverse(node) is None
