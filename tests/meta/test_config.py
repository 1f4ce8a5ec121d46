"""The project's [tool.quillmend] configuration and the formatter's code style from pyproject.toml."""
import sys

import black
import click
import pytest
import toml

from quillmend.staticanalysis import meta


def write_pyproject(directory, text):
    path = directory / "pyproject.toml"
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path


# --- finding the file --------------------------------------------------------------------------


def test_find_pyproject_toml_gives_the_joined_text_of_an_existing_file(tmp_path, monkeypatch):
    write_pyproject(tmp_path, "")
    assert meta.find_pyproject_toml(tmp_path) == str(tmp_path / "pyproject.toml")
    monkeypatch.chdir(tmp_path)
    assert meta.find_pyproject_toml(".") == "./pyproject.toml"  # not made absolute


def test_find_pyproject_toml_follows_a_symbolic_link_to_a_file(tmp_path):
    (tmp_path / "real.toml").write_text("")
    (tmp_path / "pyproject.toml").symlink_to(tmp_path / "real.toml")
    assert meta.find_pyproject_toml(str(tmp_path)) == str(tmp_path / "pyproject.toml")


@pytest.mark.parametrize("layout", ["absent", "directory", "parent only", "dangling link"])
def test_find_pyproject_toml_finds_nothing(tmp_path, layout):
    project = tmp_path / "project"
    project.mkdir()
    if layout == "directory":
        (project / "pyproject.toml").mkdir()
    elif layout == "parent only":
        write_pyproject(tmp_path, "[tool.quillmend]\ndisable = ['C2000']\n")
    elif layout == "dangling link":
        (project / "pyproject.toml").symlink_to(tmp_path / "missing.toml")
    assert meta.find_pyproject_toml(project) is None
    assert meta.get_toml_config(project) == {}
    assert meta.get_code_style(project) == {
        "line_length": black.DEFAULT_LINE_LENGTH,
        "target_versions": [black.TargetVersion.PY36],
    }


# --- the system table ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "table, expected",
    [
        ({"--a-b": 1, "---c": 2, "x--y": 3, "plain": 4}, {"a_b": 1, "_c": 2, "xy": 3, "plain": 4}),
        # a double-hyphen key and its plain form name one setting: the later one wins
        ({"ignore": ["a"], "--ignore": ["b"]}, {"ignore": ["b"]}),
        ({"--ignore": ["b"], "ignore": ["a"]}, {"ignore": ["a"]}),
        ({}, {}),
    ],
)
def test_parse_pyproject_toml_normalises_keys(tmp_path, table, expected):
    path = write_pyproject(tmp_path, toml.dumps({"tool": {"quillmend": table}}))
    assert meta.parse_pyproject_toml(str(path)) == expected


def test_parse_pyproject_toml_reads_only_the_system_table(tmp_path):
    path = write_pyproject(tmp_path, "[tool.black]\nline-length = 70\n[quillmend]\ndisable = ['x']\n")
    assert meta.parse_pyproject_toml(str(path)) == {}


def test_project_config_keeps_the_four_keys_in_their_order(tmp_path, meta_records):
    path = write_pyproject(
        tmp_path,
        """
[tool.quillmend]
directories = ["src"]
other = "dropped"
ignore = ["migrations"]
dis-able = ["C9000"]
disable = ["C2000", "C2001"]
""",
    )
    config = meta.get_toml_config(tmp_path)
    assert list(config.items()) == [
        ("disable", ["C2000", "C2001"]),
        ("ignore", ["migrations"]),
        ("directories", ["src"]),
    ]
    # The keys it leaves out are named as written, in one warning.
    assert [r.getMessage() for r in meta_records("WARNING")] == [
        f"Ignoring keys of [tool.quillmend] in {path} that name no setting: 'other', 'dis-able' "
        "(it takes disable, enable, ignore, directories)."
    ]


def test_project_config_reads_keys_written_with_leading_hyphens(tmp_path):
    write_pyproject(tmp_path, '[tool.quillmend]\n"--enable" = ["C2000"]\n"---ignore" = ["x"]\n')
    assert meta.get_toml_config(tmp_path) == {"enable": ["C2000"]}


@pytest.mark.parametrize(
    "content",
    [
        "[tool.quillmend\ndisable = []\n",  # the reader's own decode error
        "[tool.quillmend]\ndisable = {a=1\n",  # the reader fails with an IndexError here
        b"[tool.quillmend]\ndisable = ['\xff']\n",  # not UTF-8
    ],
    ids=["unclosed table header", "unclosed inline table", "not utf-8"],
)
def test_a_file_that_is_not_valid_toml_gives_an_empty_config_and_one_error(tmp_path, meta_records, content):
    path = write_pyproject(tmp_path, content)
    with pytest.raises(toml.TomlDecodeError):
        meta.parse_pyproject_toml(str(path))

    assert meta.get_toml_config(tmp_path) == {}
    errors = meta_records("ERROR")
    assert [r.getMessage() for r in errors] == ["Failed to parse toml config file."]
    assert errors[0].exc_info[0] is toml.TomlDecodeError


@pytest.mark.parametrize(
    "content, expected",
    [
        ('[tool.quillmend]\nignore = "migrations"\ndisable = ["C2000"]\n', {"disable": ["C2000"]}),
        ("[tool.quillmend]\ndirectories = 5\n", {}),
        ("[tool.quillmend]\ndisable = 3\nenable = [[\"C2000\"]]\n", {}),
        ('[tool.quillmend]\nignore = [1, 2]\ndirectories = ["src"]\n', {"directories": ["src"]}),
    ],
)
def test_a_setting_that_is_not_a_list_of_texts_is_dropped_with_a_warning(tmp_path, meta_records, content, expected):
    write_pyproject(tmp_path, content)
    config = meta.get_toml_config(tmp_path)
    assert config == expected
    warnings = meta_records("WARNING")
    assert warnings and all("expected a list of texts" in r.getMessage() for r in warnings)
    assert not meta_records("ERROR")


@pytest.mark.parametrize(
    "content",
    ["tool = 5\n", '[tool]\nquillmend = "x"\n', "[tool]\nquillmend = [1]\n"],
)
def test_a_tool_entry_that_is_not_a_table_reads_as_empty(tmp_path, meta_records, content):
    write_pyproject(tmp_path, content)
    assert meta.get_toml_config(tmp_path) == {}
    assert [r.levelname for r in meta_records()] == ["WARNING"]
    assert "not a table" in meta_records()[0].getMessage()


# --- code style ---------------------------------------------------------------------------------


def test_black_facts_the_code_style_relies_on(tmp_path):
    """black 22.12 has no FileError of its own: its reader raises click's, and leaves the line
    length in the context's default_map as text."""
    assert not hasattr(black, "FileError")
    good = write_pyproject(tmp_path, "[tool.black]\nline-length = 100\n")
    context = meta.FakeContext()
    black.read_pyproject_toml(ctx=context, param=meta.FakeParameter(), value=str(good))
    assert context.default_map == {"line_length": "100"}
    bad = tmp_path / "bad.toml"
    bad.write_text("[tool.black\n")
    with pytest.raises(click.FileError):
        black.read_pyproject_toml(ctx=meta.FakeContext(), param=meta.FakeParameter(), value=str(bad))


@pytest.mark.parametrize(
    "table, expected_length, expected_versions",
    [
        ("line-length = 100\n", 100, ["PY36"]),
        ('target-version = ["py38", "py37", "py39"]\n', black.DEFAULT_LINE_LENGTH, ["PY38", "PY37", "PY39"]),
        ('target-version = ["PY38", "py38"]\n', black.DEFAULT_LINE_LENGTH, ["PY38", "PY38"]),
        ("target-version = []\n", black.DEFAULT_LINE_LENGTH, []),
        ('line_length = 72\ntarget_version = ["py311"]\n', 72, ["PY311"]),
        ("skip-string-normalization = true\n", black.DEFAULT_LINE_LENGTH, ["PY36"]),
    ],
)
def test_code_style_from_the_formatter_table(tmp_path, meta_records, table, expected_length, expected_versions):
    write_pyproject(tmp_path, "[tool.black]\n" + table)
    style = meta.get_code_style(str(tmp_path))
    assert list(style) == ["line_length", "target_versions"]
    assert style["line_length"] == expected_length and type(style["line_length"]) is int
    assert style["target_versions"] == [black.TargetVersion[name] for name in expected_versions]
    assert not meta_records()


@pytest.mark.parametrize(
    "content",
    ["[tool.black\nline-length = 100\n", b"[tool.black]\nline-length = '\xff'\n", "[tool.quillmend]\n"],
    ids=["invalid toml", "not utf-8", "no formatter table"],
)
def test_code_style_defaults_when_the_formatter_table_cannot_be_read(tmp_path, meta_records, content):
    write_pyproject(tmp_path, content)
    assert meta.get_code_style(tmp_path) == {
        "line_length": black.DEFAULT_LINE_LENGTH,
        "target_versions": [black.TargetVersion.PY36],
    }
    assert not meta_records()


@pytest.mark.parametrize(
    "table, expected_length, expected_versions",
    [
        ('line-length = "wide"\n', black.DEFAULT_LINE_LENGTH, ["PY36"]),
        ("line-length = 79.5\n", black.DEFAULT_LINE_LENGTH, ["PY36"]),
        ("line-length = [79]\n", black.DEFAULT_LINE_LENGTH, ["PY36"]),
        ('target-version = ["py38", "py2", "py39"]\n', black.DEFAULT_LINE_LENGTH, ["PY38", "PY39"]),
        ('target-version = ["py38", 3]\n', black.DEFAULT_LINE_LENGTH, ["PY38"]),
    ],
)
def test_code_style_skips_values_it_cannot_use_with_a_warning(
    tmp_path, meta_records, table, expected_length, expected_versions
):
    write_pyproject(tmp_path, "[tool.black]\n" + table)
    style = meta.get_code_style(tmp_path)
    assert style == {
        "line_length": expected_length,
        "target_versions": [black.TargetVersion[name] for name in expected_versions],
    }
    assert [r.levelname for r in meta_records()] == ["WARNING"]


@pytest.mark.parametrize("content, reason", [
    ('[tool.black]\ntarget-version = "py38"\n', "BadOptionUsage"),
    ("tool = [1]\n", "AttributeError"),
    ("[tool.black]\nline-length = 100\nexclude = " + "[" * 5000 + "]" * 5000 + "\n", "RecursionError"),
], ids=["version that is no list", "tool that is no table", "very deep array"])
def test_code_style_defaults_with_a_warning_when_the_formatter_fails_on_its_file(tmp_path, meta_records, content,
                                                                                  reason):
    """The formatter's own reader fails on these files in ways of its own; each file must cost no fix."""
    write_pyproject(tmp_path, content)
    limit = sys.getrecursionlimit()
    assert meta.get_code_style(tmp_path) == {
        "line_length": black.DEFAULT_LINE_LENGTH,
        "target_versions": [black.TargetVersion.PY36],
    }
    assert sys.getrecursionlimit() == limit
    [warning] = meta_records("WARNING")
    assert "pyproject.toml" in warning.getMessage() and reason in warning.getMessage()


def test_code_style_feeds_the_formatter_mode(tmp_path):
    """The installed black is compiled: its mode takes the target versions only as a set, so the
    code style's list has to be turned into one on the way in."""
    write_pyproject(tmp_path, '[tool.black]\nline-length = 20\ntarget-version = ["py38"]\n')
    style = meta.get_code_style(tmp_path)
    with pytest.raises(TypeError, match="set object expected"):
        black.FileMode(**style)
    mode = black.FileMode(line_length=style["line_length"], target_versions=set(style["target_versions"]))
    assert black.format_str("x = [aaaaaaa, bbbbbbb, ccccccc]\n", mode=mode).count("\n") > 1


def test_fake_click_objects_are_bare_substitutes():
    context = meta.FakeContext()
    assert isinstance(context, click.Context) and meta.FakeContext.__bases__ == (click.Context,)
    assert vars(context) == {"default_map": {}}
    assert meta.FakeContext().default_map is not context.default_map
    assert meta.FakeContext.__doc__ == "A fake click Context for when calling functions that need it."
    parameter = meta.FakeParameter()
    assert isinstance(parameter, click.Parameter) and meta.FakeParameter.__bases__ == (click.Parameter,)
    assert vars(parameter) == {}
    assert meta.FakeParameter.__doc__ == "A fake click Parameter for when calling functions that need it."
