"""The model layout rules as a lint run reports them: member order, fields below Meta, model counts and
shared name prefixes, with their arguments, their order and the options honoured."""
import textwrap
import warnings

import astroid
import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import layout

RULE_IDS = set(layout.Checker.msgs)


@pytest.fixture
def lint(lint_snippet):
    """(line, id, obj, args) of every layout message a lint of `source` as `path` reports, in order."""

    def lint(source, path="shop/models.py", **options):
        return [(r["line"], r["message-id"], r["obj"], r["message"])
                for r in lint_snippet(source, path, **options) if r["message-id"] in RULE_IDS]

    return lint


MODEL = """\
from django.db import models


class Shelf(models.Model):
{body}
"""
BODY_START = 5  # line of the first body line in MODEL


@pytest.fixture
def model_messages(lint):
    def model_messages(body):
        return [(line - BODY_START + 1, obj, args)
                for line, _, obj, args in lint(MODEL.format(body=textwrap.indent(textwrap.dedent(body).lstrip("\n"), "    ")))]

    return model_messages


def order(before, after):
    return {"before": before, "after": after}


# Member order: (class body, [(body line, reported object, args)]).
ORDER_CASES = {
    "Meta after __str__": ("""
        def __str__(self):
            return ""
        class Meta:
            pass
        """, [(3, "Shelf.Meta", order("Meta", "__str__"))]),
    "Meta after a method that is not standard": ("""
        def custom(self):
            pass
        class Meta:
            pass
        """, [(1, "Shelf.custom", order("Meta", "custom"))]),
    "__str__ after save": ("""
        def save(self):
            pass
        def __str__(self):
            return ""
        """, [(3, "Shelf.__str__", order("__str__", "save"))]),
    "standard members in order": ("""
        label = models.CharField(max_length=20)
        class Meta:
            pass
        def __str__(self):
            return ""
        def save(self):
            pass
        def save(self):
            pass
        def get_absolute_url(self):
            return "/"
        def custom(self):
            pass
        """, []),
    "save after Meta": ("""
        class Meta:
            pass
        def save(self):
            pass
        """, []),
    "save after a field": ("""
        label = models.CharField(max_length=20)
        def save(self):
            pass
        """, []),
    "only the directly preceding statement counts": ("""
        def custom(self):
            pass
        objects = models.Manager()
        def __str__(self):
            return ""
        """, []),
    "an async save is never checked itself": ("""
        def custom(self):
            pass
        async def save(self):
            pass
        """, []),
    "an async save still precedes": ("""
        async def save(self):
            pass
        def __str__(self):
            return ""
        """, [(3, "Shelf.__str__", order("__str__", "save"))]),
    "members in an if block of the body": ("""
        if True:
            def get_absolute_url(self):
                return "/"
            def save(self):
                pass
        """, [(4, "Shelf.save", order("save", "get_absolute_url"))]),
    "a nested model named Meta is a model of its own": ("""
        def custom(self):
            pass
        class Meta(models.Model):
            pass
        """, []),
    "members of a method's local class": ("""
        def custom(self):
            class Local:
                def custom(self):
                    pass
                def __str__(self):
                    return ""
            return Local
        """, []),
}


@pytest.mark.parametrize("body, expected", ORDER_CASES.values(), ids=ORDER_CASES.keys())
def test_member_order(model_messages, body, expected):
    assert model_messages(body) == expected


def below(name):
    return {"before": name, "after": "Meta"}


# Fields below Meta: (class body, [(body line, args)]); all reported on the field call.
FIELD_CASES = {
    "fields above Meta": ("""
        a = models.IntegerField()
        b = models.IntegerField()
        class Meta:
            pass
        """, []),
    "only the first of a run of fields": ("""
        class Meta:
            pass
        a = models.IntegerField()
        b = models.IntegerField()
        """, [(3, below("a"))]),
    "after a method and after a manager": ("""
        class Meta:
            pass
        a = models.IntegerField()
        def custom(self):
            pass
        b = models.IntegerField()
        objects = models.Manager()
        c = models.IntegerField()
        d = models.IntegerField()
        """, [(3, below("a")), (6, below("b")), (8, below("c"))]),
    "a field call in the arguments of another": ("""
        class Meta:
            pass
        a = models.IntegerField(default=models.IntegerField())
        """, [(3, below("a")), (3, below("a"))]),
    "annotated assignments are no declarations": ("""
        class Meta:
            pass
        a: int = models.IntegerField()
        b = models.IntegerField()
        """, [(3, below(None)), (4, below("b"))]),
    "in an if block of the body": ("""
        class Meta:
            pass
        if True:
            pass
            a = models.IntegerField()
        """, [(5, below("a"))]),
    "in the blocks of a try statement": ("""
        class Meta:
            pass
        try:
            a = models.IntegerField()
            x = 1
            b = models.IntegerField()
        except ImportError:
            c = models.IntegerField()
            y = 2
            d = models.IntegerField()
        else:
            z = 3
            e = models.IntegerField()
        finally:
            f = models.IntegerField()
        """, [(6, below("b")), (10, below("d")), (13, below("e"))]),
    "in a loop and its else block": ("""
        class Meta:
            pass
        for n in range(2):
            x = n
            a = models.IntegerField()
        else:
            b = models.IntegerField()
            y = 2
            c = models.IntegerField()
        """, [(5, below("a")), (9, below("c"))]),
    "in a method": ("""
        class Meta:
            pass
        def custom(self):
            pass
            a = models.IntegerField()
        """, []),
    "not bound to a name": ("""
        class Meta:
            pass
        models.IntegerField()
        """, [(3, below(None))]),
    "other calls": ("""
        class Meta:
            pass
        a = len("")
        """, []),
}


@pytest.mark.parametrize("body, expected", FIELD_CASES.values(), ids=FIELD_CASES.keys())
def test_fields_below_meta(model_messages, body, expected):
    assert model_messages(body) == [(line, "Shelf", args) for line, args in expected]


# Models without a Meta of their own: the name resolves in the enclosing scopes, or not at all.
@pytest.mark.parametrize("prelude, expected", [
    ("class Meta:\n    pass\n", [below("a")]),
    ("Meta = 'options'\n", [below("a")]),
    ("", []),
    # Values without a usable line: uninferable, and a class built from the interpreter's own.
    ("Meta = make_meta()\n", []),
    ("Meta = object\n", []),
])
def test_meta_of_enclosing_scopes(lint, prelude, expected):
    source = prelude + MODEL.format(body="    def custom(self):\n        pass\n    a = models.IntegerField()\n")
    assert [args for *_, args in lint(source)] == expected


def test_meta_bound_later_in_the_module_is_not_above(lint):
    source = MODEL.format(body="    def custom(self):\n        pass\n    a = models.IntegerField()\n") + \
        "\n\nclass Meta:\n    pass\n"
    assert lint(source) == []


def models_module(*names, prelude=""):
    classes = "".join(f"\n\nclass {name}(models.Model):\n    pass\n" for name in names)
    return "from django.db import models\n" + prelude + classes


def counted(count, maximum):
    return ("C3000", {"count": count, "maximum": maximum})


def prefixed(count, prefix):
    return ("C3003", {"count": count, "prefix": prefix})


NINE = ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India"]

# (model names, options, module messages in order).
MODULE_CASES = {
    "nine models": (NINE, {}, []),
    "ten models": (NINE + ["Juliet"], {}, [counted(10, 10)]),
    "max-models 0 without models": ([], {"max-models": 0}, [counted(0, 0)]),
    "max-models honoured": (["Alpha", "Bravo"], {"max-models": 2}, [counted(2, 2)]),
    "three shared prefixes": (["ShopOrder", "ShopItem", "ShopCart"], {}, []),
    "four shared prefixes": (["ShopOrder", "ShopItem", "ShopCart", "ShopPayment"], {}, [prefixed(4, "Shop")]),
    "names one longer than the prefix": (["ShopA", "ShopB", "ShopC", "ShopD"], {}, [prefixed(4, "Sho")]),
    "base is no prefix, but Bas is": (["BaseOne", "BaseTwo", "BaseSix", "BaseTen"], {}, [prefixed(4, "Bas")]),
    "abstract is no prefix": (["AbstractOne", "AbstractTwo", "AbstractSix", "AbstractTen"], {},
                              [prefixed(4, "Abstrac")]),
    "longer prefixes beginning with base stay": (["BasementOne", "BasementTwo", "BasementSix", "BasementTen"], {},
                                                 [prefixed(4, "Basement")]),
    "ties go to the prefix counted first": (["ShopA", "CartA", "ShopB", "CartB", "ShopC", "CartC", "CartD", "ShopD"],
                                            {}, [prefixed(4, "Sho")]),
    "ties go to the prefix counted first, reversed": (
        ["CartA", "ShopA", "ShopB", "CartB", "ShopC", "CartC", "CartD", "ShopD"], {}, [prefixed(4, "Car")]),
    "max-common-model-prefix honoured": (["ShopOrder", "ShopItem", "ShopCart"], {"max-common-model-prefix": 3},
                                         [prefixed(3, "Shop")]),
    "min-common-model-prefix-length honoured": (["ShopOrder", "ShopItem", "ShopCart", "ShopPayment"],
                                                {"min-common-model-prefix-length": 6}, []),
    "the empty prefix is never reported": (["Ab", "Cd", "Ef", "Gh"], {"min-common-model-prefix-length": 1}, []),
    "both, count first": (["ShopA", "ShopB", "ShopC", "ShopD"], {"max-models": 4},
                          [counted(4, 4), prefixed(4, "Sho")]),
}


@pytest.mark.parametrize("names, options, expected", MODULE_CASES.values(), ids=MODULE_CASES.keys())
def test_models_of_a_module(lint, names, options, expected):
    found = lint(models_module(*names), **options)
    # Both are reported on the module.
    assert {(line, obj) for line, _, obj, _ in found} <= {(1, "")}
    assert [(message_id, args) for _, message_id, _, args in found] == expected


def test_every_model_class_counts(lint):
    """Abstract models, models nested in classes and functions, and repeated names all count."""
    source = """\
        from django.db import models


        class Holder:
            class ShopA(models.Model):
                pass


        def make():
            class ShopA(models.Model):
                pass
            return ShopA


        class ShopA(models.Model):
            class Meta:
                abstract = True

            class ShopA(models.Model):
                pass


        class Plain:
            pass
        """
    assert [(message_id, args) for _, message_id, _, args in lint(source, **{"max-models": 4})] == [
        counted(4, 4), prefixed(4, "Sho")]


def test_member_messages_come_before_the_module_ones(lint):
    source = models_module("ShopA", "ShopB", "ShopC") + (
        "\n\nclass ShopD(models.Model):\n    def save(self):\n        pass\n\n"
        "    def __str__(self):\n        return ''\n")
    assert [message_id for _, message_id, _, _ in lint(source, **{"max-models": 4})] == ["C3002", "C3000", "C3003"]


def test_each_module_is_counted_on_its_own(tmp_path):
    shop = tmp_path / "shop"
    shop.mkdir()
    (shop / "__init__.py").write_text("")
    (shop / "first.py").write_text(models_module("ShopA", "ShopB", "ShopC"))
    (shop / "second.py").write_text(models_module("ShopD", "ShopE", "ShopF"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.Linter)
        linter.set_option("max-models", 4)
        linter.check([str(shop / "first.py"), str(shop / "second.py")])
    assert [r["message-id"] for r in linter.reporter.messages if r["message-id"] in RULE_IDS] == []


def reference_prefixes(values, min_length):
    counts = {}
    for value in values:
        for i in range(min_length, len(value)):
            counts[value[:i - 1]] = counts.get(value[:i - 1], 0) + 1
    return list(counts.items())


@pytest.mark.parametrize("values, min_length", [
    (["ShopOrder", "ShopItem", "ShopCart", "ShopPayment"], 4),
    (["ShopA", "Shop"], 5),
    (["abc", "", "x"], -4),
    (["abc", "ab"], 1),
    (["abcdef"], -2),
    ([], 3),
])
def test_get_longest_common_prefix(values, min_length):
    counter = layout.get_longest_common_prefix(values=values, min_length=min_length)
    assert list(counter.items()) == reference_prefixes(values, min_length)
    assert counter["absent"] == 0


def test_get_longest_common_prefix_far_below_zero():
    # Every prefix taken at minus the name's length or below is empty, and so is the one taken at 1.
    counter = layout.get_longest_common_prefix(values=["abc"], min_length=-10**12)
    assert list(counter.items()) == [("", (10**12 - 2 + 1) + 1), ("a", 2), ("ab", 1)]


def test_standard_layout():
    assert layout.STANDARD_LAYOUT == ("Meta", "__str__", "save", "get_absolute_url")


def test_hooks_meet_unexpected_shapes_without_failing():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.CodeLinter)
        rule = layout.Checker(linter)
    reported = []
    rule.add_message = lambda message_id, node=None, args=None: reported.append((message_id, args))
    module = astroid.parse("from django.db import models\nclass A(models.Model):\n    pass\n")

    # Hooks called without the module having been entered.
    rule.visit_classdef(module.body[1])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # astroid warns of the missing parent
        rule.visit_call(astroid.nodes.Call())  # no parent, no frame
    rule.visit_functiondef(astroid.nodes.FunctionDef("save"))
    linter.set_option("max-models", 1)
    rule.leave_module(module)
    assert reported == [counted(1, 1)]

    # An option of the wrong kind gives no message for its rule only.
    reported.clear()
    rule.visit_module(module)
    rule.visit_classdef(module.body[1])
    rule.linter.config.max_models = None
    rule.leave_module(module)
    assert reported == [] and rule.model_names == ["A"]


def test_leaving_a_module_counts_prefixes_through_the_module_function(lint, monkeypatch):
    calls = []
    real = layout.get_longest_common_prefix

    def counting(*, values, min_length):
        calls.append((list(values), min_length))
        return real(values=values, min_length=min_length)

    monkeypatch.setattr(layout, "get_longest_common_prefix", counting)
    lint(models_module("ShopA", "ShopB"), **{"min-common-model-prefix-length": 2})
    assert calls == [(["ShopA", "ShopB"], 2)]
