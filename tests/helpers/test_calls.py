"""Reading and editing calls for the rule modules' detectors and fixers."""
import astroid
import pytest
from asttokens import ASTTokens

from quillmend.staticanalysis import helpers


@pytest.mark.parametrize(
    "call, expected",
    [
        ("models.CharField(max_length=10)", "CharField"),
        ("CharField(max_length=10)", "CharField"),
        ("models.fields.CharField()", "CharField"),
        ("factory()(max_length=10)", None),
        ("fields[0](max_length=10)", None),
    ],
)
def test_get_function_name(call, expected):
    assert helpers.get_function_name(astroid.extract_node(call)) == expected


@pytest.mark.parametrize(
    "call, renamed",
    [
        ("models.NullBooleanField(null=True)", "models.BooleanField(null=True)"),
        ("NullBooleanField(null=True)", "BooleanField(null=True)"),
    ],
)
def test_set_function_name_renames_the_callee_only(call, renamed):
    node = astroid.extract_node(call)
    assert helpers.set_function_name(node=node, new_name="BooleanField") is None
    assert node.as_string() == renamed


@pytest.mark.parametrize("call", ["fields[0](null=True)", "factory()(null=True)"])
def test_set_function_name_refuses_other_callees_untouched(call):
    node = astroid.extract_node(call)
    with pytest.raises(NotImplementedError) as raised:
        helpers.set_function_name(node, "BooleanField")
    assert raised.value.args == ()
    assert node.as_string() == call


@pytest.mark.parametrize(
    "code, expected",
    [
        ("name = models.CharField(max_length=10) #@\n", "name"),
        ("a = b = models.CharField() #@\n", "a"),
        ("names = [models.CharField() #@\n]\n", "names"),
        ("self.name = models.CharField() #@\n", None),
        ("first, second = models.CharField(), 1 #@\n", None),
        ("name: str = models.CharField() #@\n", None),
        ("def save(self):\n    models.CharField() #@\n", None),
        ("def f(x=models.CharField()):\n    pass\n", None),
    ],
)
def test_get_member_name(code, expected):
    node = astroid.extract_node(code) if "#@" in code else astroid.parse(code).body[0].args.defaults[0]
    if isinstance(node, astroid.nodes.Assign):
        node = node.value
    call = node if isinstance(node, astroid.nodes.Call) else next(node.nodes_of_class(astroid.nodes.Call))
    assert helpers.get_member_name(call) == expected


def test_get_member_name_of_the_module_is_none():
    assert helpers.get_member_name(astroid.parse("x = 1")) is None


@pytest.mark.parametrize(
    "call, expected",
    [
        ("f()", "f(blank=True)"),
        ("f(null=True)", "f(null=True, blank=True)"),
        ("f(null=True, **options)", "f(null=True, blank=True, **options)"),
        ("f(**a, **b)", "f(**a, blank=True, **b)"),
    ],
)
def test_add_to_keywords_keeps_a_trailing_double_star_last(call, expected):
    node = astroid.extract_node(call)
    keywords = node.keywords or []
    keyword = astroid.nodes.Keyword(arg="blank", parent=node)
    keyword.postinit(helpers.const_factory(True))
    assert helpers.add_to_keywords(keywords=keywords, keyword=keyword) is None
    node.keywords = keywords
    assert node.as_string() == expected


def test_preserve_metadata_hands_the_old_place_to_the_new_node():
    source = "class Book:\n    title = models.NullBooleanField(null=True)\n"
    module = astroid.parse(source)
    atok = ASTTokens(source, tree=module)
    old = module.body[0].body[0].value
    new = astroid.extract_node("models.BooleanField(\n  null=True)")
    inner_columns = [(node, node.col_offset) for node in new.get_children()]

    assert helpers.preserve_metadata(new_node=new, old_node=old) is new
    lines = {node.lineno for node in [new, *new.get_children(), *new.keywords, new.keywords[0].value]}
    assert lines == {2}
    assert (new.first_token, new.last_token) == (old.first_token, old.last_token)
    assert (new.col_offset, new.parent) == (old.col_offset, old.parent)
    assert all(node.col_offset == column for node, column in inner_columns)
    assert atok.get_text(new) == "models.NullBooleanField(null=True)"
    assert old.lineno == 2 and old.parent.value is old


def test_const_factory_builds_constants():
    node = helpers.const_factory(True)
    assert isinstance(node, astroid.nodes.Const) and node.value is True
    assert helpers.const_factory is astroid.nodes.const_factory
