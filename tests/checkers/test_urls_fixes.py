"""The reverse_lazy fix: calls renamed and the `from django.urls import` statement repaired, printed back."""
import astroid
import pytest
from astroid import nodes

from quillmend.staticanalysis import helpers
from quillmend.staticanalysis.checkers import urls

VIEWS = """\
{imports}

FORM_URL = {correct}


def view(request):
    return reverse_lazy("a")
"""


def parse(source, suggestion_lists=False):
    tree = helpers.build_atok(source).tree
    if suggestion_lists:
        tree.new_nodes = []
        tree.replace_other_nodes = []
    return tree


def fix_module(source, ids=("C6002",), suggestion_lists=False):
    tree = parse(source, suggestion_lists)
    urls.build_transformer_visitor(ids).visit(tree)
    return tree


def first_import_entries(tree):
    return next(tree.nodes_of_class(nodes.ImportFrom)).names


@pytest.mark.parametrize("imports, correct_use, entries", [
    ("from django.urls import path, reverse_lazy", False, [("path", None), ("reverse", None)]),
    ("from django.urls import path, reverse_lazy", True,
     [("path", None), ("reverse", None), ("reverse_lazy", None)]),
    ("from django.urls import reverse_lazy, path", False, [("path", None), ("reverse", None)]),
    ("from django.urls import reverse, reverse_lazy", False, [("reverse", None)]),
    ("from django.urls import reverse_lazy, reverse", True, [("reverse_lazy", None), ("reverse", None)]),
    ("from django.urls import include, path\nfrom django.urls import reverse_lazy", False,
     [("include", None), ("path", None), ("reverse", None)]),
    # `reverse` under another name counts as present: nothing is added, the call takes that name.
    ("from django.urls import reverse as rev, reverse_lazy", False, [("reverse", "rev")]),
    # Sorted by name, then alias (none first); the first `reverse_lazy` entry after that goes.
    ("from django.urls import reverse_lazy as rl, reverse_lazy, path", False,
     [("path", None), ("reverse", None), ("reverse_lazy", "rl")]),
])
def test_import_repair(imports, correct_use, entries):
    source = VIEWS.format(imports=imports, correct=("reverse_lazy('form')" if correct_use else "None"))
    tree = fix_module(source)
    assert first_import_entries(tree) == entries
    call = tree.body[-1].body[0].value
    assert call.func.name == ("rev" if "as rev" in imports else "reverse")
    assert call.as_string().endswith("('a')")


def test_only_misused_calls_change_and_the_step_runs_once():
    source = """\
from django.urls import path, reverse_lazy

SUCCESS = reverse_lazy("done")


def one():
    return reverse_lazy("a"), reverse_lazy("b")


def two(url=reverse_lazy("c")):
    return reverse_lazy("d")
"""
    tree = fix_module(source)
    assert tree.as_string().count("reverse(") == 3
    assert "from django.urls import path, reverse, reverse_lazy" in tree.as_string()
    assert "SUCCESS = reverse_lazy('done')" in tree.as_string()
    assert "def two(url=reverse_lazy('c'))" in tree.as_string()
    assert tree.skip_reverse is True


def test_calls_that_run_while_url_patterns_are_built_stay_lazy():
    source = """\
from django.contrib import admin
from django.urls import path, reverse_lazy


def staff_required(view):
    return user_passes_test(lambda user: user.is_staff, login_url=reverse_lazy("login"))(view)


class BookAdmin(admin.ModelAdmin):
    def get_urls(self):
        return [path("old/", RedirectView.as_view(url=reverse_lazy("admin:index")))]

    def changelist_view(self, request):
        return redirect(reverse_lazy("a"))
"""
    printed = fix_module(source).as_string()
    assert printed.count("reverse_lazy(") == 2 and "redirect(reverse('a'))" in printed
    assert "from django.urls import path, reverse, reverse_lazy" in printed


def test_other_misused_calls_keep_the_import_until_they_are_fixed():
    """Fixing one flagged statement must not drop the import the other flagged lines still use."""
    source = "from django.urls import reverse_lazy\n\ndef a():\n    return reverse_lazy('a')\n\ndef b():\n    return reverse_lazy('b')\n"
    tree = parse(source, suggestion_lists=True)
    urls.build_transformer_visitor(["C6002"]).visit(tree.body[1])
    assert tree.replace_other_nodes[0].as_string() == "from django.urls import reverse, reverse_lazy"
    assert tree.body[1].body[0].value.as_string() == "reverse('a')"
    assert tree.body[2].body[0].value.as_string() == "reverse_lazy('b')"
    # A read other than a call keeps it too.
    tree = fix_module("from django.urls import reverse_lazy\nLAZY = reverse_lazy\n\ndef a():\n    return reverse_lazy('a')\n")
    assert first_import_entries(tree) == [("reverse", None), ("reverse_lazy", None)]


def test_suggestion_path_lists_the_edited_statement_once():
    source = VIEWS.format(imports="from django.urls import path, reverse_lazy", correct="None") + \
        "\n\ndef other(request):\n    return reverse_lazy('b')\n"
    tree = parse(source, suggestion_lists=True)
    urls.build_transformer_visitor(["C6002"]).visit(tree.body[-2])
    # `other` still reads reverse_lazy until its own line is fixed.
    assert [node.as_string() for node in tree.replace_other_nodes] == [
        "from django.urls import path, reverse, reverse_lazy"]
    # The builder empties its list for the next flagged line; the marker on the tree stays.
    tree.replace_other_nodes = []
    urls.build_transformer_visitor(["C6002"]).visit(tree.body[-1])
    # The last misuse fixed, nothing reads reverse_lazy: its entry goes, and the statement is listed again.
    assert [node.as_string() for node in tree.replace_other_nodes] == ["from django.urls import path, reverse"]
    assert tree.new_nodes == []
    assert tree.body[-1].body[0].value.as_string() == "reverse('b')"


@pytest.mark.parametrize("suggestion_lists, call, new_nodes", [
    # No `from django.urls import`: the suggestion builder gets the import as a new node...
    (True, "reverse('a')", ["from django.urls import reverse"]),
    # ...and a whole-module fix, which has no place for it, leaves the call alone.
    (False, "reverse_lazy('a')", None),
])
def test_module_without_django_urls_import(suggestion_lists, call, new_nodes):
    tree = fix_module("import os\n\n\ndef view():\n    return reverse_lazy('a')\n", suggestion_lists=suggestion_lists)
    assert tree.body[-1].body[0].value.as_string() == call
    assert [n.as_string() for n in getattr(tree, "new_nodes", [])] == (new_nodes or [])


def test_reverse_imported_elsewhere_is_used():
    tree = fix_module("from django.core.urlresolvers import reverse\n\ndef view():\n    return reverse_lazy('a')\n")
    assert tree.body[-1].body[0].value.as_string() == "reverse('a')"


def test_star_import_is_left_as_it_is():
    tree = fix_module("from django.urls import *\n\ndef view():\n    return reverse_lazy('a')\n")
    assert first_import_entries(tree) == [("*", None)]
    assert tree.body[-1].body[0].value.as_string() == "reverse('a')"


@pytest.mark.parametrize("ids, changed", [
    ((), False), (["C6001"], False), ({"C8001", "C9000"}, False), (["C6002", "C6002"], True), ({"C6001", "C6002"}, True)])
def test_registry(ids, changed):
    source = VIEWS.format(imports="from django.urls import path, reverse_lazy", correct="None")
    tree = fix_module(source, ids=ids)
    assert (tree.as_string() != parse(source).as_string()) is changed
    if changed:
        assert tree.body[-1].body[0].value.as_string() == "reverse('a')"


def test_fixer_returns_the_call_and_leaves_correct_uses():
    tree = parse("from django.urls import reverse_lazy\nURL = reverse_lazy('x')\n")
    call = tree.body[1].value
    assert urls.is_misusing_reverse_lazy(call) is False
    tree = parse("from django.urls import reverse_lazy\n\ndef f():\n    return reverse_lazy('x')\n")
    call = tree.body[1].body[0].value
    assert urls.is_misusing_reverse_lazy(call) is True
    assert urls.transform_reverse_lazy_to_reverse(call) is call
    assert urls.is_misusing_reverse_lazy(call) is None
    assert urls.is_urls_module(tree) is False


def test_ensure_import_called_directly():
    tree = parse("from django.urls import path, reverse_lazy\n\ndef f():\n    return reverse_lazy('x')\n")
    assert urls.ensure_import(module_node=tree, modname="reverse", import_string="from django.urls import reverse") is None
    # The misused call still reads reverse_lazy until it is renamed.
    assert tree.body[0].names == [("path", None), ("reverse", None), ("reverse_lazy", None)]
    assert tree.skip_reverse is True
    tree.body[0].names = [("path", None)]
    urls.ensure_import(module_node=tree, modname="reverse", import_string="")
    assert tree.body[0].names == [("path", None)]


@pytest.mark.parametrize("node", [
    nodes.Const(1),
    astroid.extract_node("reverse_lazy.x()"),
    nodes.Call(),
])
def test_detectors_answer_no_finding_on_unexpected_nodes(node):
    assert not urls.is_misusing_reverse_lazy(node)
    assert urls.is_urls_module(node) is False


@pytest.mark.parametrize("source, call, entries", [
    # The module's own `reverse`: Django's comes in under a free name.
    ("from django.urls import path, reverse_lazy\n\ndef reverse(v):\n    return v\n\n"
     "def view():\n    return reverse_lazy('a')\n",
     "django_reverse('a')", [("path", None), ("reverse", "django_reverse")]),
    ("from django.urls import reverse_lazy\nfrom app import reverse\ndjango_reverse = 1\n\n"
     "def view():\n    return reverse_lazy('a')\n",
     "django_reverse_2('a')", [("reverse", "django_reverse_2")]),
    # A local `reverse` where the call stands.
    ("from django.urls import reverse_lazy\n\ndef view(reverse):\n    return reverse_lazy('a')\n",
     "django_reverse('a')", [("reverse", "django_reverse")]),
])
def test_the_call_never_takes_a_name_bound_to_something_else(source, call, entries):
    tree = fix_module(source)
    assert tree.body[-1].body[0].value.as_string() == call
    # Nothing reads reverse_lazy any more: its entry is gone.
    assert first_import_entries(tree) == entries


def test_a_call_whose_scope_binds_the_chosen_name_keeps_reverse_lazy():
    source = ("from django.urls import reverse_lazy\n\ndef a():\n    return reverse_lazy('a')\n\n"
              "def b(reverse):\n    return reverse_lazy('b')\n")
    tree = fix_module(source)
    assert tree.body[1].body[0].value.as_string() == "reverse('a')"
    assert tree.body[2].body[0].value.as_string() == "reverse_lazy('b')"
    assert first_import_entries(tree) == [("reverse", None), ("reverse_lazy", None)]
