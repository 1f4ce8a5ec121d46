"""The field rule detectors asked directly, as the fix registries ask them."""
import textwrap

import astroid
import pytest
from astroid import nodes

from quillmend.staticanalysis import shims  # noqa: F401  (the model transforms: generic foreign key names)
from quillmend.staticanalysis.checkers import columns

MODULE = """
from django.contrib.contenttypes.fields import GenericForeignKey
from django.db import models

class Tagged(models.Model):
{body}
"""


def declaration(line, body=""):
    """The value node of the last statement of a model class body holding `body` and then `line`."""
    module = astroid.parse(MODULE.format(body=textwrap.indent(textwrap.dedent(body), "    ") + "    " + line))
    return module.body[-1].body[-1].value


@pytest.mark.parametrize("detector, line, expected", [
    (columns.is_null_stringfield, "f = models.CharField(null=True)", True),
    (columns.is_null_stringfield, "f = models.CharField()", False),
    (columns.is_null_stringfield, "f = models.IntegerField(null=True)", None),
    (columns.is_null_stringfield, "f = print(null=True)", False),
    (columns.is_missing_blank_true, "f = models.IntegerField(null=True)", True),
    (columns.is_missing_blank_true, "f = models.IntegerField()", None),
    (columns.is_missing_blank_true, "f = models.IntegerField(null=False)", False),
    (columns.is_missing_blank_true, "f = models.IntegerField(null=0)", 0),
    (columns.is_missing_blank_true, "f = models.CharField(null=True)", None),
    (columns.is_missing_blank_true, "f = models.BooleanField(null=True)", None),
    (columns.is_huge_char_field, "f = models.CharField(max_length=513)", True),
    (columns.is_huge_char_field, "f = models.CharField(max_length=512)", False),
    (columns.is_huge_char_field, "f = models.CharField(max_length=600.9)", True),
    (columns.is_huge_char_field, "f = models.CharField(max_length='lots')", False),
    (columns.is_huge_char_field, "f = models.TextField(max_length=1000)", None),
    (columns.is_huge_char_field, "f = len(max_length=1000)", False),
    # What C2006's fix replaces: any size, as the record was judged against the run's own limit.
    (columns.is_char_field_with_length, "f = models.CharField(max_length=10)", True),
    (columns.is_char_field_with_length, "f = models.CharField(max_length='lots')", False),
    (columns.is_char_field_with_length, "f = models.TextField(max_length=1000)", None),
    (columns.is_nullboolean, "f = models.NullBooleanField()", True),
    (columns.is_nullboolean, "f = models.BooleanField(null=True)", False),
    (columns.is_non_unique_fk, "f = models.IntegerField(primary_key=True, unique=False)", True),
    (columns.is_non_unique_fk, "f = models.IntegerField(primary_key=True)", False),
    (columns.is_non_unique_fk, "f = models.IntegerField(unique=False)", False),
    (columns.is_fk_mising_related_name, "f = models.ForeignKey('auth.User', models.CASCADE)", True),
    (columns.is_fk_mising_related_name, "f = models.ForeignKey('auth.User', models.CASCADE, related_name='x')", False),
    (columns.is_fk_mising_related_name, "f = models.OneToOneField('auth.User', models.CASCADE)", None),
    (columns.is_fk_mising_related_name, "f = unknown()", None),
    (columns.is_null_stringfield, "f = models.CharField(null=True, blank=True, unique=True)", False),
    (columns.has_redundant_kwargs, "f = models.ForeignKey('auth.User', models.CASCADE, db_index=False)", False),
    (columns.has_redundant_kwargs, "f = models.CharField(max_length=20, blank=False)", True),
    (columns.has_redundant_kwargs, "f = models.CharField(max_length=20)", False),
    (columns.has_redundant_kwargs, "f = models.CharField()", False),
])
def test_call_detector(detector, line, expected):
    result = detector(declaration(line))
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("line, expected", [
    ("f = models.CharField(null=False)", True),
    ("f = models.CharField(null=0)", True),
    ("f = models.CharField(max_length=None)", True),
    ("f = models.CharField(null=True)", False),
    ("f = models.CharField(default=None)", None),
    ("f = models.CharField(**options)", None),
    ("f = dict(null=False)", None),
])
def test_is_redundant_kwargs(line, expected):
    keyword = declaration(line).keywords[0]
    assert columns.is_redundant_kwargs(keyword) is expected


@pytest.mark.parametrize("line, expected", [
    ("f = models.DateField(unique_for_date='published')", True),
    ("f = models.DateField(unique_for_year=None)", True),
    ("f = models.DateField(unique=True)", None),
    ("f = models.DateField(**options)", None),
])
def test_is_fragile_unique_for(line, expected):
    assert columns.is_fragile_unique_for(declaration(line).keywords[0]) is expected


@pytest.mark.parametrize("body, expected", [
    ("target = GenericForeignKey('content_type', 'object_id')\n", False),
    ("target = GenericForeignKey(fk_field='object_id')\n", False),
    ("target = GenericForeignKey('content_type', 'other_id')\n", True),
    ("target = GenericForeignKey()\n", True),
])
def test_the_object_id_field_of_a_generic_foreign_key_is_exempt(body, expected):
    call = declaration("object_id = models.CharField(max_length=40, null=True)\n", body=body)
    assert columns.is_null_stringfield(call) is expected


@pytest.mark.parametrize("detector", [
    columns.is_null_stringfield, columns.is_missing_blank_true, columns.is_huge_char_field,
    columns.is_char_field_with_length, columns.is_nullboolean, columns.is_non_unique_fk,
    columns.is_fk_mising_related_name, columns.has_redundant_kwargs, columns.is_redundant_kwargs,
    columns.is_fragile_unique_for,
])
def test_unexpected_nodes_give_no_finding(detector):
    for node in (astroid.extract_node("x = 1"), nodes.Const(3), astroid.parse("")):
        assert not detector(node)
