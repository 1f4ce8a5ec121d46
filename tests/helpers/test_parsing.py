"""Parsing source into token-marked trees, placeholders for blank and comment lines, line lookups."""
import os
import pathlib
import subprocess
import sys
import textwrap

import astroid
import asttokens
import pytest

from quillmend.staticanalysis import helpers


def _placeholder_lines(body):
    return [node.lineno for node in body if isinstance(node, astroid.nodes.Call)]


def _kinds(body):
    return [(type(node).__name__, node.lineno) for node in body]


def test_build_atok_wraps_a_tree_with_token_positions(tmp_path):
    path = str(tmp_path / "settings.py")
    atok = helpers.build_atok(source="DEBUG = True\n", modname="project.settings", absolute_path=path)
    assert atok.text == "DEBUG = True\n"
    assert _kinds(atok.tree.body) == [("Assign", 1)]
    assert (atok.tree.name, atok.tree.file) == ("project.settings", path)
    assert atok.extra_line_map == {}
    assert atok.get_text(atok.tree.body[0].value) == "True"
    assert atok.tree.body[0].first_token.string == "DEBUG"


def test_build_atok_defaults():
    atok = helpers.build_atok("x = 1\n\n# note\n")
    assert atok.tree.name == ""
    assert atok.extra_line_map == {} and _kinds(atok.tree.body) == [("Assign", 1)]


def test_build_atok_keeps_its_tree_out_of_astroids_module_cache(tmp_path):
    """A tree parsed for a fix is the caller's own: no later import of its module finds it, whether or not
    the module was kept before. A shared tree (a lint of a text in memory) is kept when none was."""
    path = str(tmp_path / "own_tree_settings.py")
    cache = astroid.MANAGER.astroid_cache
    helpers.build_atok("DEBUG = True\n", modname="own_tree_settings", absolute_path=path, parse_non_code=True)
    assert "own_tree_settings" not in cache
    kept = astroid.parse("DEBUG = False\n", module_name="own_tree_settings", path=path)
    helpers.build_atok("DEBUG = True\n", modname="own_tree_settings", absolute_path=path)
    assert cache["own_tree_settings"] is kept
    del cache["own_tree_settings"]
    shared = helpers.build_atok("DEBUG = True\n", modname="own_tree_settings", absolute_path=path, shared=True)
    assert cache.pop("own_tree_settings") is shared.tree


def _marks(tree):
    # asttokens leaves the parts of a formatted string literal unmarked.
    return [(type(node).__name__, getattr(node, "first_token", None), getattr(node, "last_token", None))
            for node in tree.nodes_of_class(astroid.nodes.NodeNG)]


MANY_STATEMENTS = "".join(f"X{i} = ({i}, 'a')\n" for i in range(3000))


@pytest.mark.parametrize("source", [
    textwrap.dedent("""\
        import os  # the module


        class Book(models.Model):
            title = models.CharField(max_length=10)

            def __str__(self):
                return f"{self.title!r:>{10}}" if self.title else (
                    "untitled"
                )


        @decorated(
            1, [2, {3: 4}],
        )
        def run(*args, **kwargs):
            yield from (a for a in args if a)
        """),
    MANY_STATEMENTS,
    MANY_STATEMENTS.replace("\n", "\r\n"),
    MANY_STATEMENTS.rstrip("\n"),  # no final line break
    "VALUE = [" + ", ".join(f"'{i}'" for i in range(20000)) + "]",  # one long line
    "def f():\n" + "".join(f"    y{i} = {i}\n" for i in range(3000)),
], ids=["nested", "many statements", "line breaks of Windows", "no final line break", "one long line",
        "many statements in a function"])
def test_build_atok_marks_every_node_as_asttokens_does(source):
    atok = helpers.build_atok(source)
    reference = asttokens.ASTTokens(source, tree=astroid.parse(source))
    assert _marks(atok.tree) == _marks(reference.tree)
    assert atok.tree is atok.tree.body[0].parent


def test_build_atok_lets_syntax_errors_through():
    with pytest.raises(astroid.AstroidSyntaxError):
        helpers.build_atok("def broken(:\n")


def test_placeholders_for_empty_lines_and_lone_comments():
    atok = helpers.build_atok("a = 1\n\n# note\nb = 2  # trailing\n", parse_non_code=True)
    assert atok.extra_line_map == {2: "", 3: "# note"}
    assert list(atok.extra_line_map) == [2, 3]
    assert _kinds(atok.tree.body) == [("Assign", 1), ("Call", 2), ("Call", 3), ("Assign", 4)]
    for placeholder in atok.tree.body[1:3]:
        assert placeholder.func.name == "print" and placeholder.parent is atok.tree
        assert not hasattr(placeholder, "first_token")
        assert {node.lineno for node in placeholder.get_children()} == {1}
    assert atok.tree.body[1].args[0].value == ""
    assert atok.tree.body[2].args[0].value == "# note"


@pytest.mark.parametrize(
    "comment",
    [
        '# say "hello"',
        "# ends in a backslash \\",
        "# \\N{BULLET} and \\N",
        "# \\x4 \\u12 \\U0001 \\777",
        '# "\\" quoted backslash',
        "# '''triple''' and \"\"\"",
        "# {braces} %s \\t\\n",
        "# café — ✓ \\N{SNOWMAN}",
        "#",
    ],
)
def test_any_comment_text_makes_a_placeholder(comment):
    atok = helpers.build_atok("x = 1\n" + comment + "\n", parse_non_code=True)
    assert atok.extra_line_map == {2: comment}
    placeholder = atok.tree.body[1]
    assert placeholder.lineno == 2
    assert placeholder.args[0].value == comment.replace('"', "'")


@pytest.mark.parametrize("blank", ["    \n", "\t\n", "\r\n"])
def test_lines_that_are_not_exactly_a_line_feed_get_no_placeholder(blank):
    atok = helpers.build_atok("a = 1\n" + blank + "b = 2\n", parse_non_code=True)
    assert atok.extra_line_map == {}
    assert _kinds(atok.tree.body) == [("Assign", 1), ("Assign", 3)]


NESTED = textwrap.dedent(
    """\
    def f(x):
        # first
        if x:
            y = 1
            # inside the if
        return x

    z = call(
        1,
        # between arguments

        2,
    )
    """
)


def test_placeholders_go_to_the_scope_that_owns_the_line():
    atok = helpers.build_atok(NESTED, parse_non_code=True)
    function = atok.tree.body[0]
    assert _kinds(function.body) == [("Call", 2), ("If", 3), ("Call", 5), ("Return", 6), ("Call", 7)]
    assert _kinds(atok.tree.body) == [("FunctionDef", 1), ("Assign", 8), ("Call", 10), ("Call", 11)]
    assert _kinds(function.body[1].body) == [("Assign", 4)]
    assert atok.extra_line_map == {2: "# first", 5: "# inside the if", 7: "", 10: "# between arguments", 11: ""}


@pytest.mark.parametrize("first_line", ["# header", ""])
def test_a_first_line_placeholder_comes_first(first_line):
    atok = helpers.build_atok(first_line + "\nimport os\n", parse_non_code=True)
    assert _kinds(atok.tree.body) == [("Call", 1), ("Import", 2)]
    assert atok.extra_line_map == {1: first_line}


def test_an_empty_line_below_a_very_long_literal_finds_its_statement():
    source = 'TEXT = """\n' + "line\n" * 1500 + '"""\n\nafter = 1\n'
    atok = helpers.build_atok(source, parse_non_code=True)
    assert _kinds(atok.tree.body) == [("Assign", 1), ("Call", 1503), ("Assign", 1504)]


CALL = "value = call(\n    argument,\n)\n\n"


@pytest.mark.parametrize("line, expected_line", [(1, 1), (2, 1), (3, None), (4, None), (40, None)])
def test_find_node_by_position_gives_the_statement_of_a_line(line, expected_line):
    tree = helpers.build_atok(CALL).tree
    found = helpers.find_node_by_position(tree, line=line)
    assert (found.lineno if found is not None else None) == expected_line
    if found is not None:
        assert found is tree.body[0]


MODELS = textwrap.dedent(
    """\
    from django.db import models


    @decorated
    class Book(models.Model):
        title = models.CharField(max_length=10, null=True)  # note
        # alone
        subtitle = models.CharField(
            max_length=10,
            null=True,
        )

        class Meta:
            ordering = ["title"]

        @property
        def label(self):
            if self.title:
                return self.title
            else:
                return (
                    "none"
                )


    def count(): return len(Book.objects.all()); x = 1
    """
)


# Blocks of many statements, which the index goes through by their lines: a class of 40 fields (some over
# several lines, a comment among them) and 40 module-level statements after it.
LONG_MODELS = (
    "from django.db import models\n\n\nclass Shelf(models.Model):\n"
    + "".join(f"    field{i} = models.CharField(max_length=10, null=True)\n" if i % 7 else
              f"    # field {i}\n    field{i} = models.CharField(\n        max_length=10,\n        null=True,\n    )\n"
              for i in range(40))
    + "\n    def count(self): return len(Shelf.objects.all())\n\n\n"
    + "".join(f"VALUE{i} = [\n    {i},\n]\n" if i % 9 == 0 else f"VALUE{i} = {i}; OTHER{i} = {i}\n" for i in range(40))
)
# Settings whose fixes add a statement to the module's block and take one out of it.
LONG_SETTINGS = "".join(f"SETTING_{i} = {i}\n" for i in range(40)) + "SESSION_COOKIE_HTTPONLY = False\nDEBUG = False\n"


@pytest.mark.parametrize("source, modname, fixes", [
    (MODELS, "shelf.models", {}),
    (MODELS, "shelf.models", {6: {"C2000"}, 8: {"C2000"}, 26: {"C9000"}}),
    (LONG_MODELS, "shelf.models", {}),
    (LONG_MODELS, "shelf.models", {6: {"C2000"}, 13: {"C2000"}, 62: {"C2000"}, 66: {"C2000"}, 70: {"C9000"}}),
    (LONG_SETTINGS, "shelf.settings", {41: {"C4015"}, 42: {"C4010"}}),
], ids=["as-parsed", "after-fixes", "long blocks", "long blocks after fixes", "block changed by fixes"])
@pytest.mark.parametrize("parse_non_code", [False, True], ids=["", "placeholders"])
def test_statement_on_line_answers_as_find_node_by_position(source, modname, fixes, parse_non_code):
    """The statement index kept on the atok gives the statement astroid's own lookup gives for every line,
    also on a tree that carries the fixes of earlier lines (made after the index) and the placeholders of
    blank and comment lines."""
    from quillmend.staticanalysis import suggest

    atok = helpers.build_atok(source, modname=modname, absolute_path=modname.replace(".", "/") + ".py",
                              parse_non_code=parse_non_code)
    lines = range(-1, source.count("\n") + 3)
    assert helpers.statement_on_line(atok, 1) is atok.tree.body[0]
    for line, ids in fixes.items():
        assert suggest.get_suggestions_for_python(atok=atok, line=line, message_ids=ids, code_style={"line_length": 88},
                                                  settings_modpath=modname)
    assert [helpers.statement_on_line(atok, line=line) for line in lines] == [
        helpers.find_node_by_position(atok.tree, line) for line in lines]


@pytest.mark.parametrize("parse_non_code", [False, True], ids=["", "placeholders"])
def test_statement_on_line_answers_as_find_node_by_position_inside_long_fixed_statements(
        tmp_path, monkeypatch, write_tree, long_statements, parse_non_code):
    """A list and a call of many elements, one a line, whose fixes replaced every element: the index,
    asked for each of their lines after each fix, answers as astroid's lookup."""
    from quillmend.staticanalysis import suggest

    files, statements = long_statements
    write_tree(tmp_path, files)
    monkeypatch.syspath_prepend(str(tmp_path))
    source = files["app/report.py"]
    atok = helpers.build_atok(source, modname="app.report", absolute_path=str(tmp_path / "app/report.py"),
                              parse_non_code=parse_non_code)
    lines = range(-1, source.count("\n") + 3)
    for path, message_id, flagged in statements:
        if path != "app/report.py":
            continue
        for line in flagged:
            suggest.get_suggestions_for_python(atok=atok, line=line, message_ids={message_id},
                                               code_style={"line_length": 88}, settings_modpath=None)
            assert helpers.statement_on_line(atok, line) is helpers.find_node_by_position(atok.tree, line)
    assert "len(" not in atok.tree.as_string() and "reverse_lazy(" not in atok.tree.as_string()
    assert [helpers.statement_on_line(atok, line=line) for line in lines] == [
        helpers.find_node_by_position(atok.tree, line) for line in lines]


def _taken_out(body):
    del body[12]


def _put_in(body):
    made = astroid.extract_node("made = 1  #@")
    made.lineno = 20  # a line a recorded statement of the block is on
    body.insert(3, made)


def _put_in_place(body):
    made = astroid.extract_node("made = 1  #@")
    made.lineno = body[9].lineno
    body[8] = made


@pytest.mark.parametrize("change", [_taken_out, _put_in, _put_in_place], ids=["taken out", "put in", "put in place"])
def test_statement_index_follows_a_long_block_changed_after_it(change):
    """Statements taken out of a block of many, or put into it, after the index was made: its answers are
    still astroid's."""
    atok = helpers.build_atok(LONG_MODELS, modname="shelf.models", absolute_path="shelf/models.py")
    lines = range(-1, LONG_MODELS.count("\n") + 3)
    helpers.statement_on_line(atok, 1)
    change(atok.tree.body[1].body)
    assert [helpers.statement_on_line(atok, line=line) for line in lines] == [
        helpers.find_node_by_position(atok.tree, line) for line in lines]


def test_find_node_parent_of_line_zero_is_the_module():
    tree = helpers.build_atok(NESTED).tree
    assert helpers.find_node_parent(tree, 0) is tree
    assert helpers.find_node_parent(tree, line=4) is tree.body[0]
    assert helpers.find_node_parent(tree, -1) is tree  # below line 0 there is nothing to climb to


def test_add_node_orders_the_scope_body_by_line():
    tree = helpers.build_atok("a = 1\nb = 2\n").tree
    node = astroid.extract_node("marker()")
    assert helpers.add_node(tree=tree, node=node, line_number=1) is None
    assert tree.body[1] is node and node.parent is tree and node.lineno == 1
    assert [stmt.lineno for stmt in tree.body] == [1, 1, 2]


def test_build_atok_parses_with_its_own_registry():
    """A transform on astroid's process-wide manager does not reach trees parsed here, the shims do."""
    seen = []

    def mark(node):
        seen.append(node.name)

    source = "from django.db import models\nclass Item(models.Model):\n    pass\n"
    astroid.MANAGER.register_transform(astroid.nodes.ClassDef, mark)
    try:
        tree = helpers.build_atok(source).tree
        astroid.parse(source)
    finally:
        astroid.MANAGER.unregister_transform(astroid.nodes.ClassDef, mark)
    assert seen.count("Item") == 1
    assert tree["Item"].generic_foreign_key_field_names == []


@pytest.mark.parametrize(
    "content, expected",
    [("a\r\nb", ["a\n", "b"]), ("a\rb\n", ["a\n", "b\n"]), ("", []), ("one\n\n", ["one\n", "\n"])],
)
def test_read_code_from_file_translates_line_endings(tmp_path, content, expected):
    path = tmp_path / "module.py"
    path.write_bytes(content.encode())
    assert helpers.read_code_from_file(path) == expected
    assert helpers.read_code_from_file(path=str(path)) == expected


@pytest.mark.parametrize("make, error, text", [
    (lambda path: path, FileNotFoundError, "No such file"),
    (lambda path: os.mkfifo(path) or path, OSError, r"Not a regular file \(a named pipe\)"),
    (lambda path: os.mkdir(path) or path, IsADirectoryError, "Is a directory"),
    (lambda path: "/dev/null", OSError, r"Not a regular file \(a character device\)"),
], ids=["missing", "fifo", "directory", "device"])
def test_read_code_from_file_opens_regular_files_only(tmp_path, make, error, text, no_blocking):
    with pytest.raises(error, match=text):
        helpers.read_code_from_file(make(tmp_path / "module.py"))


def test_module_path_from_file(tmp_path, monkeypatch):
    root = tmp_path / "root"
    (root / "app").mkdir(parents=True)
    (root / "pkg").mkdir()
    (root / "app" / "views.py").write_text("")
    (root / "pkg" / "__init__.py").write_text("")
    monkeypatch.syspath_prepend(str(root))
    assert helpers.module_path_from_file(str(root / "app" / "views.py")) == "app.views"
    assert helpers.module_path_from_file(path=str(root / "pkg" / "__init__.py")) == "pkg.__init__"
    with pytest.raises(ImportError):
        helpers.module_path_from_file("/nowhere/at/all/module.py")


def _run_fresh(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=True
    ).stdout.split()


def test_helpers_loads_shims_only_when_it_first_parses():
    assert _run_fresh(
        """
        import sys
        from quillmend.staticanalysis import helpers
        print("quillmend.staticanalysis.shims" in sys.modules)
        helpers.build_atok("x = 1\\n")
        print("quillmend.staticanalysis.shims" in sys.modules)
        """
    ) == ["False", "True"]


def test_querysets_of_a_project_model_infer_to_model_instances(fixture_project):
    models = fixture_project / "catalog" / "models.py"
    assert _run_fresh(
        f"""
        from quillmend.staticanalysis import helpers
        path = {str(models)!r}
        source = "".join(helpers.read_code_from_file(path))
        source += "Book.objects.filter(x=1).exclude(y=2)[0]\\n"
        tree = helpers.build_atok(source, modname="catalog.models", absolute_path=path).tree
        (value,) = tree.body[-1].value.inferred()
        print(type(value).__name__, value.qname())
        """
    ) == ["Instance", "catalog.models.Book"]


def _reference_placeholders(source):
    """The placeholder pass done the straightforward way: for each blank line and lone comment, a lookup of
    its line and of each line above it with astroid's own lookup of a line, then the scope's body sorted."""
    import operator
    import token as kinds

    atok = helpers.build_atok(source)
    tree, tokens, extra_line_map = atok.tree, atok.tokens, {}

    def scope_of_line(line):
        for current in range(line, -1, -1):
            node = astroid.builder._find_statement_by_line(tree, current)
            if node is not None:
                while not isinstance(node, astroid.nodes.Module) and not node.is_statement:
                    node = node.parent
                return node.scope()
        return tree

    def alone(index):
        for earlier in reversed(tokens[:index]):
            if earlier.type not in (kinds.NL, kinds.COMMENT, kinds.ENCODING):
                return earlier.start[0] != tokens[index].start[0]
        return True

    for index, tok in enumerate(tokens):
        if tok.type == kinds.NL and tok.line == "\n":
            text = ""
        elif tok.type == kinds.COMMENT and alone(index):
            text = tok.string
        else:
            continue
        node = astroid.extract_node('print("' + text.replace("\\", "\\\\").replace('"', "'") + '")')
        line = tok.start[0]
        scope = scope_of_line(line)
        node.lineno = line
        scope.body.append(node)
        node.parent = scope
        scope.body.sort(key=operator.attrgetter("lineno"))
        extra_line_map[line] = text
    return tree, extra_line_map


def _whole_tree(tree, extra_line_map):
    """Every node with its fields and lines, whether each child's parent is the node that holds it, and the
    placeholder lines in the order they were recorded."""
    parents, stack = [], [tree]
    while stack:
        node = stack.pop()
        children = list(node.get_children())
        parents.append([child.parent is node for child in children])
        stack.extend(reversed(children))
    return tree.repr_tree(include_linenos=True, max_width=10**6), parents, list(extra_line_map.items())


PLACEHOLDER_SOURCES = {
    "module level": "# head\nimport os\n\n\n# between\nX = 1  # trailing\n# after the last statement\n\n",
    "class and methods": textwrap.dedent("""\
        class Book(models.Model):
            # first in the class
            title = models.CharField(max_length=10)

            def __str__(self):
                # first in the method
                return self.title

            # after the method, in the class
        # after the class
        """),
    "nested blocks": textwrap.dedent("""\
        def f(x):
            for item in x:
                if item:
                    # deep
                    pass

                else:
                    # in else
                    continue
                # after the if
            try:
                pass
            # before except
            except ValueError:

                raise
            finally:
                # in finally
                pass
            while x:
                class Inner:
                    # in an inner class
                    def g(self):
                        return lambda: (
                            # in a lambda's brackets
                            1)
        # module again
        """),
    "inside brackets": textwrap.dedent("""\
        VALUES = [
            # first
            1,

            2,  # trailing
            # last
        ]
        call(
            a,
            # between arguments
            b=[  # opening
                # nested
            ],
        )
        """),
    "blank-line runs": "a = 1\n\n\n\n\nb = 2\n\n\n\n\ndef f():\n    pass\n\n\n\n",
    "line breaks of Windows": "# head\r\na = 1\r\n\r\n# between\r\ndef f():\r\n    # in f\r\n    return 1\r\n",
    "no final line break": "a = 1\n\n# last, no line break",
    "decorators": textwrap.dedent("""\
        @first
        # between decorators

        @second(
            # inside a decorator call
            1,
        )
        # just above the def
        def decorated():
            # body
            pass


        @dataclass
        class Decorated:

            @property
            # between decorator and def
            def value(self): return 1
            # after a one-line method
        """),
    "comments only": "# one\n# two\n\n# three\n",
    "blank lines only": "\n\n\n",
    "docstrings": '"""Module docstring.\n\n# not a comment\n"""\n# after the docstring\n\nclass Documented:\n'
                  '    """Class docstring."""\n    # after the class docstring\n\n    def method(self):\n'
                  '        """Method docstring."""\n\n        # after the method docstring\n',
    "comment after a multi-line string": 'TEXT = """one\ntwo"""  # after the string\n\nX = (1,\n     2)  # code before\n',
    "statements on one line": "a = 1; b = 2\n# after\nif a: b = 3  # same line\n# below\n",
    "continuation lines": "total = 1 + \\\n    2\n# after a continuation\n",
    "async": textwrap.dedent("""\
        async def run(value):
            # in async
            async with lock:

                # in async with
                await value
        """),
    "match": textwrap.dedent("""\
        async def run(value):
            # in async
            async with lock:

                match value:
                    # before a case
                    case 1:
                        # in a case
                        pass

                    case _:
                        pass
        """),
    "first line blank": "\n# second line\nimport os\n",
    "only code": "x = 1\n",
    "empty": "",
}


# A source with a match statement parses from Python 3.10 on.
NEEDS_MATCH = pytest.mark.skipif(sys.version_info < (3, 10), reason="match statements need Python 3.10")


@pytest.mark.parametrize("source", [
    pytest.param(source, id=name, marks=NEEDS_MATCH if "match" in name else ())
    for name, source in PLACEHOLDER_SOURCES.items()
])
def test_placeholders_land_where_one_lookup_per_line_puts_them(source):
    """The placeholders, their scopes, places, order and lines are those of the line-by-line pass."""
    atok = helpers.build_atok(source, parse_non_code=True)
    assert _whole_tree(atok.tree, atok.extra_line_map) == _whole_tree(*_reference_placeholders(source))


@pytest.mark.parametrize("relative_path", ["db/models/fields/related.py", "conf/global_settings.py"])
def test_placeholders_of_a_large_module_land_where_one_lookup_per_line_puts_them(relative_path):
    import django

    source = "".join(helpers.read_code_from_file(pathlib.Path(django.__file__).parent / relative_path))
    source += "\n@property\ndef last(self): return 1\n# after a decorated one-liner\n\n"
    atok = helpers.build_atok(source, parse_non_code=True)
    assert _whole_tree(atok.tree, atok.extra_line_map) == _whole_tree(*_reference_placeholders(source))
