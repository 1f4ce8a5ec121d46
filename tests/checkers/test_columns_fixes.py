"""The model field fixes on parsed calls, printed back, and the fix registry that runs them."""
import itertools
import textwrap

import astroid
import pytest
from astroid import nodes

from quillmend.staticanalysis.checkers import columns

PRELUDE = """
from django.db import models

CHOICES = [('', 'None'), ('a', 'A')]

class Book(models.Model):
"""


def parse_field(declaration, prelude=PRELUDE):
    """The module and the call of `f = <declaration>` in a model class body."""
    module = astroid.parse(textwrap.dedent(prelude) + f"    f = {declaration}\n")
    call = module.body[-1].body[-1].value
    assert isinstance(call, nodes.Call)
    return module, call


FIX_CASES = [
    # C2000: blank is added at the end first, then null becomes default where it stood.
    (columns.transform_null_to_default_str, "models.CharField(max_length=20, null=True)",
     "models.CharField(max_length=20, default='', blank=True)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, blank=False, default=None)",
     "models.CharField(blank=True, default='')"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, **kwargs)",
     "models.CharField(default='', blank=True, **kwargs)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, unique=True)",
     "models.CharField(null=True, unique=True)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, unique=1)",
     "models.CharField(default='', unique=1, blank=True)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=[('a', 'A'), ('b', 'B')])",
     "models.CharField(null=True, choices=[('a', 'A'), ('b', 'B')])"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=[('', 'None'), ('a', 'A')])",
     "models.CharField(default='', choices=[('', 'None'), ('a', 'A')], blank=True)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=CHOICES)",
     "models.CharField(default='', choices=CHOICES, blank=True)"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=make_choices())",
     "models.CharField(null=True, choices=make_choices())"),
    # Choices that are no pairs are not understood: the call is left as it was, without an error.
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=['a', 'b'])",
     "models.CharField(null=True, choices=['a', 'b'])"),
    (columns.transform_null_to_default_str, "models.CharField(null=True, choices=[('', 'x', 'y')])",
     "models.CharField(null=True, choices=[('', 'x', 'y')])"),
    (columns.transform_null_to_default_str, "models.CharField(max_length=9)",
     "models.CharField(max_length=9, blank=True, default='')"),
    (columns.transform_null_to_default_str, "models.CharField()",
     "models.CharField(blank=True, default='')"),
    # C2003
    (columns.transform_add_blank_true, "models.IntegerField(null=True)", "models.IntegerField(null=True, blank=True)"),
    (columns.transform_add_blank_true, "models.IntegerField(null=True, blank=False)",
     "models.IntegerField(null=True, blank=True)"),
    (columns.transform_add_blank_true, "models.IntegerField(blank=False, null=True)",
     "models.IntegerField(blank=True, null=True)"),
    (columns.transform_add_blank_true, "models.EmailField(null=True)", "models.EmailField(null=True)"),
    (columns.transform_add_blank_true, "models.IntegerField()", "models.IntegerField(blank=True)"),
    # C2006
    (columns.transform_huge_char_field, "models.CharField(max_length=600, null=True)", "models.TextField(null=True)"),
    (columns.transform_huge_char_field, "models.CharField(null=True)", "models.TextField(null=True)"),
    (columns.transform_huge_char_field, "models.CharField()", "models.TextField()"),
    # C2008
    (columns.transform_nullboolean, "models.NullBooleanField()", "models.BooleanField(null=True)"),
    (columns.transform_nullboolean, "models.NullBooleanField(null=False, default=None)",
     "models.BooleanField(null=True, default=None)"),
    (columns.transform_nullboolean, "models.NullBooleanField(**kwargs)", "models.BooleanField(null=True, **kwargs)"),
    # C2002
    (columns.transform_redundant_kwargs, "models.CharField(max_length=10, blank=False, null=False)",
     "models.CharField(max_length=10)"),
    (columns.transform_redundant_kwargs, "models.CharField('title', max_length=None, null=0, unique=True)",
     "models.CharField('title', unique=True)"),
    (columns.transform_redundant_kwargs, "models.CharField(max_length=10, null=flag(), **kwargs)",
     "models.CharField(max_length=10, null=flag(), **kwargs)"),
    (columns.transform_redundant_kwargs, "models.IntegerField()", "models.IntegerField()"),
    # Options the field class's constructor sets to another value itself stay: removing db_index=False
    # from a ForeignKey would add an index, removing editable=True would make a BinaryField read-only.
    (columns.transform_redundant_kwargs, "models.ForeignKey('Author', models.CASCADE, db_index=False, null=False)",
     "models.ForeignKey('Author', models.CASCADE, db_index=False)"),
    (columns.transform_redundant_kwargs, "models.BinaryField(editable=True, blank=False)",
     "models.BinaryField(editable=True)"),
    # blank=False on a field the blank rule asks blank=True of is left for that rule's fix.
    (columns.transform_redundant_kwargs, "models.IntegerField(null=True, blank=False, unique=False)",
     "models.IntegerField(null=True, blank=False)"),
]


@pytest.mark.parametrize("fixer, declaration, expected", FIX_CASES,
                         ids=[f"{fixer.__name__}:{declaration}" for fixer, declaration, _ in FIX_CASES])
def test_fixer(fixer, declaration, expected):
    _, call = parse_field(declaration)
    assert fixer(call) is call
    assert call.as_string() == expected


def test_fixers_accept_the_node_by_keyword_and_a_call_without_keyword_list():
    _, call = parse_field("models.NullBooleanField()")
    call.keywords = None
    assert columns.transform_nullboolean(node=call) is call
    assert call.as_string() == "models.BooleanField(null=True)"
    _, call = parse_field("models.CharField()")
    call.keywords = None
    assert columns.transform_redundant_kwargs(call) is call and call.keywords is None
    assert columns.transform_add_blank_true(call).as_string() == "models.CharField()"


def test_renaming_a_callee_of_another_shape_is_not_implemented():
    _, call = parse_field("FIELDS['char'](max_length=600)")
    with pytest.raises(NotImplementedError):
        columns.transform_huge_char_field(call)
    assert call.as_string() == "FIELDS['char'](max_length=600)"


BARE_IMPORT = """
from django.db.models import {names}, Model

class Book(Model):
"""


@pytest.mark.parametrize("fixer, names, declaration, expected_call, expected_import", [
    (columns.transform_huge_char_field, "CharField", "CharField(max_length=600)", "TextField()",
     "from django.db.models import CharField, Model, TextField"),
    (columns.transform_huge_char_field, "CharField, TextField", "CharField(max_length=600)", "TextField()",
     "from django.db.models import CharField, TextField, Model"),
    (columns.transform_huge_char_field, "CharField as Char", "Char(max_length=600)", "TextField()",
     "from django.db.models import CharField as Char, Model, TextField"),
    (columns.transform_nullboolean, "NullBooleanField", "NullBooleanField()", "BooleanField(null=True)",
     "from django.db.models import NullBooleanField, Model, BooleanField"),
])
def test_renaming_a_bare_name_extends_its_django_import(fixer, names, declaration, expected_call, expected_import):
    module, call = parse_field(declaration, prelude=BARE_IMPORT.format(names=names))
    module.replace_other_nodes = []
    fixer(call)
    assert call.as_string() == expected_call
    assert module.body[0].as_string() == expected_import
    changed = module.body[0].as_string() != "from django.db.models import " + names + ", Model"
    assert module.replace_other_nodes == ([module.body[0]] if changed else [])


def test_a_second_rename_in_a_module_does_not_import_twice():
    prelude = BARE_IMPORT.format(names="CharField") + "    g = CharField(max_length=900)\n"
    module, call = parse_field("CharField(max_length=600)", prelude=prelude)
    first = module.body[-1].body[0].value
    columns.transform_huge_char_field(first)
    columns.transform_huge_char_field(call)
    assert (first.as_string(), call.as_string()) == ("TextField()", "TextField()")
    assert module.body[0].as_string() == "from django.db.models import CharField, Model, TextField"


def test_a_rename_that_would_leave_an_undefined_name_is_not_made():
    prelude = """
    from django.db import models

    class CharField(models.CharField):
        pass

    class NullBooleanField(models.NullBooleanField):
        pass

    class Book(models.Model):
        g = NullBooleanField()
    """
    module, call = parse_field("CharField(max_length=600)", prelude=prelude)
    assert columns.is_huge_char_field(call)
    assert columns.transform_huge_char_field(call).as_string() == "CharField(max_length=600)"
    nullboolean = module.body[-1].body[0].value
    assert columns.is_nullboolean(nullboolean)
    assert columns.transform_nullboolean(nullboolean).as_string() == "NullBooleanField()"


def registrations(visitor):
    return [(fixer.__name__, detector.__name__) for fixer, detector in visitor.transforms[nodes.Call]]


def test_registry_registrations():
    assert registrations(columns.build_transformer_visitor(["C2001", "C9000", "C2004"])) == []
    assert registrations(columns.build_transformer_visitor(message_ids=[])) == []
    expected = [
        ("transform_null_to_default_str", "is_null_stringfield"),
        ("transform_redundant_kwargs", "has_redundant_kwargs"),
        ("transform_add_blank_true", "is_missing_blank_true"),
        ("transform_huge_char_field", "is_char_field_with_length"),
        ("transform_nullboolean", "is_nullboolean"),
    ]
    # The same ids in any order, list or set, give the same registrations: sorted by id.
    for ids in itertools.permutations(["C2008", "C2006", "C2003", "C2002", "C2000"]):
        assert registrations(columns.build_transformer_visitor(list(ids))) == expected
    assert registrations(columns.build_transformer_visitor({"C2008", "C2006", "C2003", "C2002", "C2000"})) == expected
    assert registrations(columns.build_transformer_visitor(("C2002", "C9000", "C2002"))) == [expected[1]] * 2


@pytest.mark.parametrize("ids, declaration, expected", [
    ({"C2000", "C2006"}, "models.CharField(max_length=600, null=True)", "models.TextField(default='', blank=True)"),
    (["C2006", "C2000"], "models.CharField(max_length=600, null=True)", "models.TextField(default='', blank=True)"),
    ({"C2002", "C2000"}, "models.CharField(max_length=20, null=True, blank=False)",
     "models.CharField(max_length=20, default='', blank=True)"),
    (["C2002", "C2002"], "models.CharField(max_length=20, blank=False, null=False)", "models.CharField(max_length=20)"),
    ({"C2002", "C2008"}, "models.NullBooleanField(null=False)", "models.BooleanField(null=True)"),
    ({"C2003"}, "models.IntegerField(null=True)", "models.IntegerField(null=True, blank=True)"),
    ({"C2003", "C2000"}, "models.IntegerField(null=True)", "models.IntegerField(null=True, blank=True)"),
    ({"C2001", "C2004", "C2005", "C2011", "C9000"}, "models.CharField(max_length=600, null=True)",
     "models.CharField(max_length=600, null=True)"),
    # The detectors decide: a field the rule does not concern is left alone.
    ({"C2000", "C2006", "C2008"}, "models.IntegerField(null=True)", "models.IntegerField(null=True)"),
    ({"C2003", "C2002"}, "make_field(null=True, blank=False)", "make_field(null=True, blank=False)"),
    # A unique string field that may be blank keeps its NULL.
    ({"C2000"}, "models.CharField(max_length=20, null=True, blank=True, unique=True)",
     "models.CharField(max_length=20, null=True, blank=True, unique=True)"),
])
def test_registry_on_a_statement(ids, declaration, expected):
    module, _ = parse_field(declaration)
    statement = module.body[-1].body[-1]
    assert columns.build_transformer_visitor(ids).visit(statement) is statement
    assert statement.as_string() == f"f = {expected}"


def test_registry_fixes_nested_calls_children_first():
    module, _ = parse_field(
        "ArrayField(models.CharField(max_length=600, null=True), null=True)",
        prelude="from django.contrib.postgres.fields import ArrayField\n" + PRELUDE)
    statement = module.body[-1].body[-1]
    columns.build_transformer_visitor(["C2000", "C2006", "C2003"]).visit(statement)
    assert statement.as_string() == "f = ArrayField(models.TextField(default='', blank=True), null=True, blank=True)"
