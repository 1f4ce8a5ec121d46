"""Which files of a project get analysed: the walk, the ignore rules and the configuration's part."""
import os
import pathlib
import sys

import pytest

from quillmend.staticanalysis import meta

FILES = {
    "manage.py": "import os\n",
    "app/__init__.py": "",  # empty: never selected
    "app/models.py": "x = 1\n",
    "app/empty.py": "",
    "app/notes.txt": "text\n",
    "app/x.y.py": "x = 1\n",  # two dots: not importable
    "app/my-module.py": "x = 1\n",  # "-": not importable
    "app/{{name}}.py": "x = 1\n",  # "{": not importable
    "app/templates/app/page.html": "<p>page</p>\n",
    "app/templates/app/PAGE.HTML": "<p>upper case suffix</p>\n",
    "app/templates/app/snippet.htm": "<p></p>\n",
    "app/migrations/0001_initial.py": "x = 1\n",
    "app/sub/deep/leaf.py": "x = 1\n",
    ".git/hooks/hook.py": "x = 1\n",
    "app/.tox/env.py": "x = 1\n",
    "docs/htmlcov/index.html": "<p></p>\n",
}
SELECTED = {
    "manage.py",
    "app/models.py",
    "app/templates/app/page.html",
    "app/migrations/0001_initial.py",
    "app/sub/deep/leaf.py",
}


@pytest.fixture
def project(tmp_path, monkeypatch, write_tree):
    root = write_tree(tmp_path / "project", FILES)
    monkeypatch.chdir(root)
    return root


def test_selects_importable_modules_and_templates(project):
    files = meta.get_files_to_check_in_project(["."], project_root=str(project))
    assert set(files) == SELECTED
    assert set(files.values()) == {None}


def test_the_walk_is_depth_first(project):
    keys = list(meta.get_files_to_check_in_project(["."], project_root=str(project)))
    # the files of one directory tree come as one block, whatever order the listing has
    for directory in ("app/", "app/sub/", "app/templates/", "app/migrations/"):
        positions = [i for i, key in enumerate(keys) if key.startswith(directory)]
        assert positions == list(range(positions[0], positions[-1] + 1)), directory


def test_project_root_defaults_to_the_resolved_working_directory(project, tmp_path, monkeypatch):
    os.symlink(project, tmp_path / "through-link")
    monkeypatch.chdir(tmp_path / "through-link")
    assert set(meta.get_files_to_check_in_project(["."])) == SELECTED
    assert set(meta.get_files_to_check_in_project(["."], project_root="")) == SELECTED


@pytest.mark.parametrize("root", ["relative", "through a link"])
def test_a_project_root_given_relative_or_through_a_link_still_holds_its_files(project, tmp_path, root):
    if root == "relative":
        given = "."
    else:
        os.symlink(project, tmp_path / "alias")
        given = str(tmp_path / "alias")
    assert set(meta.get_files_to_check_in_project(["."], project_root=given)) == SELECTED


def test_scanning_subdirectories_gives_project_relative_keys(project):
    files = meta.get_files_to_check_in_project(["app/sub", str(project / "app/migrations")], project_root=str(project))
    assert list(files) == ["app/sub/deep/leaf.py", "app/migrations/0001_initial.py"]


def test_overlapping_directories_give_one_key_per_file_at_its_first_place(project):
    files = meta.get_files_to_check_in_project(["app/sub", "app"], project_root=str(project))
    keys = list(files)
    assert keys[0] == "app/sub/deep/leaf.py"
    assert sorted(keys) == sorted(SELECTED - {"manage.py"})


def test_a_directory_named_by_the_host_is_walked_even_when_ignored(project):
    files = meta.get_files_to_check_in_project(["app/sub"], ignore={"sub"}, project_root=str(project))
    assert list(files) == ["app/sub/deep/leaf.py"]


def test_a_missing_directory_ends_the_call_with_the_os_error(project):
    with pytest.raises(FileNotFoundError):
        meta.get_files_to_check_in_project(["nowhere"], project_root=str(project))
    with pytest.raises(NotADirectoryError):
        meta.get_files_to_check_in_project(["manage.py"], project_root=str(project))


@pytest.mark.parametrize("arguments, error, text", [
    # A single path is no list of them: it would be walked, or ignored, character by character.
    ({"directories": "app"}, TypeError, "directories must be a collection"),
    ({"directories": pathlib.Path("app")}, TypeError, "directories must be a collection"),
    ({"directories": None}, TypeError, "directories must be a collection"),
    ({"ignore": "migrations"}, TypeError, "ignore must be a collection"),
    ({"project_root": "missing"}, FileNotFoundError, "project_root: no such directory"),
    ({"project_root": "manage.py"}, ValueError, "project_root must name a directory"),
])
def test_wrong_arguments_are_refused_naming_the_argument(project, arguments, error, text):
    with pytest.raises(error, match=text):
        meta.get_files_to_check_in_project(**{"directories": ["."], **arguments})


def test_an_unreadable_directory_below_is_passed_over(project, meta_records):
    if os.geteuid() == 0:
        pytest.skip("permissions do not restrict the superuser")
    closed = project / "app" / "sub"
    closed.chmod(0)
    try:
        files = meta.get_files_to_check_in_project(["."], project_root=str(project))
        with pytest.raises(PermissionError):
            meta.get_files_to_check_in_project(["app/sub"], project_root=str(project))
    finally:
        closed.chmod(0o755)
    assert set(files) == SELECTED - {"app/sub/deep/leaf.py"}
    assert any(r.getMessage().startswith('Skipping "app/sub": ') for r in meta_records("WARNING"))


def test_a_directory_that_refuses_listing_is_passed_over(project, monkeypatch, meta_records):
    """The same without relying on file modes (which do not stop the superuser): opening the directory
    itself refuses, by its path or by its name in app/."""
    real_open = os.open

    def refusing_open(path, flags, mode=0o777, *, dir_fd=None):
        by_name = dir_fd is not None and os.fspath(path) == "sub"  # the project's one directory of that name
        if by_name or os.fspath(path) == str(project / "app/sub"):
            raise PermissionError(13, "Permission denied", os.fspath(path))
        return real_open(path, flags, mode, dir_fd=dir_fd)

    monkeypatch.setattr(os, "open", refusing_open)
    files = meta.get_files_to_check_in_project(["."], project_root=str(project))
    assert set(files) == SELECTED - {"app/sub/deep/leaf.py"}
    assert [r.getMessage() for r in meta_records("WARNING")] == [
        f"Skipping \"app/sub\": [Errno 13] Permission denied: '{project / 'app/sub'}'"
    ]
    with pytest.raises(PermissionError):  # a directory the host names still fails the call
        meta.get_files_to_check_in_project(["app/sub"], project_root=str(project))


# --- symbolic links -------------------------------------------------------------------------------


def test_symbolic_links(project, tmp_path, meta_records):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.py").write_text("TOKEN = 1\n")
    (outside / "pkg").mkdir()
    (outside / "pkg" / "mod.py").write_text("x = 1\n")
    os.symlink(project / "app/models.py", project / "models_link.py")  # file inside
    os.symlink(project / "app/sub", project / "sub_link")  # directory inside: not entered
    os.symlink(outside / "secret.py", project / "secret.py")  # file outside the root
    os.symlink(outside / "pkg", project / "pkg")  # directory outside: not entered
    os.symlink(project / "missing.py", project / "dangling.py")
    os.symlink("loop_b.py", project / "loop_a.py")
    os.symlink("loop_a.py", project / "loop_b.py")

    files = meta.get_files_to_check_in_project(["."], project_root=str(project))

    assert set(files) == SELECTED  # the inside file link gives its target's key
    assert not any("secret" in key or "pkg" in key or "link" in key for key in files)
    messages = [r.getMessage() for r in meta_records("WARNING")]
    assert f'Skipping "{outside / "secret.py"}": it lies outside the project root "{project}"' in messages
    assert sum("Too many levels of symbolic links" in m for m in messages) == 2
    assert not any("dangling" in m for m in messages)


@pytest.mark.parametrize("directory", ["absolute", "relative", "link inside the root"])
def test_a_directory_outside_the_root_is_refused_with_a_warning(project, tmp_path, write_tree, meta_records, directory):
    write_tree(tmp_path / "elsewhere", {"mod.py": "x = 1\n", "page.html": "<p></p>\n"})
    os.symlink(tmp_path / "elsewhere", project / "elsewhere_link")
    named = {"absolute": str(tmp_path / "elsewhere"), "relative": "../elsewhere",
             "link inside the root": "elsewhere_link"}[directory]
    files = meta.get_files_to_check_in_project([named, "app/sub"], project_root=str(project))
    assert list(files) == ["app/sub/deep/leaf.py"]  # the other directories named are still walked
    assert [r.getMessage() for r in meta_records("WARNING")] == [
        f'Skipping "{named}": it lies outside the project root "{project}"'
    ]


@pytest.mark.parametrize("directories", [
    ["."],
    ["{root}"],
    ["app/sub", "{root}/app/migrations"],
    ["{alias}/app"],  # an absolute path through a link to the root
])
def test_the_selection_does_not_depend_on_the_working_directory(project, tmp_path, monkeypatch, directories):
    """Relative directories are taken below the project root, absolute ones inside it are walked as
    they are: the keys are those of the same call made from the root, from any working directory."""
    os.symlink(project, tmp_path / "alias")
    named = [d.format(root=project, alias=tmp_path / "alias") for d in directories]
    expected = meta.get_files_to_check_in_project(named, project_root=str(project))
    assert expected and all(not key.startswith(("/", ".")) for key in expected)
    for elsewhere in (tmp_path, project / "app" / "sub", pathlib.Path("/")):
        monkeypatch.chdir(elsewhere)
        assert meta.get_files_to_check_in_project(named, project_root=str(project)) == expected, elsewhere


def test_scan_tree_yields_the_resolved_target_of_a_file_link(project):
    os.symlink(project / "app/models.py", project / "app/sub/models_link.py")
    found = list(meta.scan_tree(directory="app/sub", ignore=meta.default_ignored_modules))
    assert found == [project / "app/sub/deep/leaf.py", project / "app/models.py"] or found == [
        project / "app/models.py",
        project / "app/sub/deep/leaf.py",
    ]
    assert all(isinstance(path, pathlib.Path) for path in found)


def test_scan_trees_is_lazy_and_closes_its_listings(project):
    walk = meta.scan_trees(["nowhere"], set())  # nothing happens before the first item
    with pytest.raises(FileNotFoundError):
        next(walk)
    assert next(walk, None) is None
    partial = meta.scan_trees(["app"], set())
    next(partial)
    del partial  # open listings are released with the walk


# --- ignore rules ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "path, ignored, expected",
    [
        ("app/models.py", set(), False),
        ("app/models.py", {""}, False),  # an empty entry names nothing
        # names, with their suffix or without
        ("app/models.py", {"models"}, True),
        ("app/models.py", {"models.py"}, True),
        ("app/templates/page.html", {"page"}, True),
        ("app/templates/page.html", {"page.html"}, True),
        ("app/templates/page.html", {"page.py"}, False),
        ("x/.git", {".git"}, True),
        ("x/htmlcov", meta.default_ignored_modules, True),
        # dotted module names, wherever the module's folders lie; a directory is a package
        ("app/models.py", {"app.models"}, True),
        ("src/app/models.py", {"app.models"}, True),
        ("app/models.py", {"pp.models"}, False),
        ("app/sub", {"app.sub"}, True),
        ("app/sub/models.py", {"app.sub"}, False),  # left out with its folder, which the walk meets first
        # whole paths, with their suffix or without
        ("src/app/models.py", {"src/app/models"}, True),
        ("src/app/models.py", {"src/app/models.py"}, True),
        ("src/app/models.py", {"app/models.py"}, False),
        # path entries cover every path that begins with them
        ("src/legacy/models.py", {"src/legacy"}, True),
        ("src/legacy_old/models.py", {"src/legacy"}, True),
        ("lib/src/legacy/models.py", {"src/legacy"}, False),
        ("/abs/src/legacy/models.py", {"src/legacy"}, False),
        # shell patterns, case-sensitive
        ("app/tests/test_models.py", {"app/*/test_"}, True),
        ("app/test_models.py", {"app/test_?odels"}, True),
        ("app/Models.py", {"app/[mM]odels"}, True),
        ("app/models.py", {"app/[!m]odels"}, False),
        ("app/tests/test_models.py", {"app/*.py"}, True),
        ("app/models.py", {"APP"}, False),
        # dotted prefixes of the module name
        ("app/conf.local.py", {"conf"}, True),
        ("app/conf.local.py", {"conf.local"}, True),
        ("app/conf.local.py", {"local"}, False),
        # module_qname loses ".py" anywhere, directory names included
        ("my.pyenv/mod.py", {"myenv/mod"}, True),
    ],
)
def test_is_owner_ignored(path, ignored, expected):
    assert meta.is_owner_ignored(pathlib.Path(path), ignored) is expected
    assert meta.is_owner_ignored(path=path, ignored_modules=ignored) is expected


@pytest.mark.parametrize(
    "path, ignored, expected",
    [
        ("app/models.py", set(), False),
        ("app/models.py", {"app"}, True),
        ("app/page.html", set(), False),
        ("app/page.HTML", set(), True),
        ("app/readme.txt", set(), True),
        ("app/x.y.py", set(), True),
        ("app/my-app/models.py", set(), True),
        ("app/{{name}}/models.py", set(), True),
        ("app/{{name}}/page.html", set(), False),
    ],
)
def test_should_ignore_path(path, ignored, expected):
    assert meta.should_ignore_path(path=pathlib.Path(path), ignored_modules=ignored) is expected


def test_should_ignore_path_defaults_to_the_built_in_set():
    assert meta.should_ignore_path(pathlib.Path(".git/hooks/x.py")) is True
    assert meta.should_ignore_path(pathlib.Path("app/x.py")) is False


@pytest.mark.parametrize(
    "path, expected",
    [
        ("models.py", True),
        ("app/models.py", True),
        ("app/models.pyc", False),
        ("app/models", False),
        ("app/x.y.py", False),
        ("app/my-app/models.py", False),
        ("app/{x}/models.py", False),
        ("app/.py", False),
    ],
)
def test_is_importable_python_file(path, expected, tmp_path, monkeypatch):
    assert meta.is_importable_python_file(pathlib.Path(path)) is expected
    # an absolute path is judged relative to the working directory, whose own name does not count
    workdir = tmp_path / "my-work{dir}"
    workdir.mkdir()
    monkeypatch.chdir(workdir)
    assert meta.is_importable_python_file(workdir / path) is expected


def test_is_importable_python_file_rejects_an_absolute_path_outside_the_working_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError):
        meta.is_importable_python_file(pathlib.Path("/elsewhere/models.py"))


def test_default_ignored_modules():
    assert meta.default_ignored_modules == {".git", ".tox", "htmlcov", sys.prefix}


def test_the_interpreter_prefix_covers_only_absolute_paths():
    inside = pathlib.Path(sys.prefix) / "lib" / "site.py"
    assert meta.is_owner_ignored(inside, meta.default_ignored_modules) is True
    assert meta.is_owner_ignored(pathlib.Path("lib/site.py"), meta.default_ignored_modules) is False


def test_host_entries_and_configured_entries_join_the_ignore_set(project, meta_records):
    (project / "pyproject.toml").write_text('[tool.quillmend]\nignore = ["migrations"]\n')
    files = meta.get_files_to_check_in_project(["."], ignore={"app/sub"}, project_root=str(project))
    assert set(files) == SELECTED - {"app/migrations/0001_initial.py", "app/sub/deep/leaf.py"}
    first = meta_records()[0].getMessage()
    assert first.startswith("ignoring modules: {")
    assert all(f"'{entry}'" in first for entry in (".git", ".tox", "htmlcov", sys.prefix, "app/sub", "migrations"))


@pytest.mark.parametrize("entry", ["models", "models.py", "app/models", "app/models.py", "app.models"])
def test_each_kind_of_entry_leaves_out_the_file_it_names(project, meta_records, entry):
    """A file name with its suffix, a path with it and a dotted module name left nothing out."""
    files = meta.get_files_to_check_in_project(["."], ignore=[entry], project_root=str(project))
    assert set(files) == SELECTED - {"app/models.py"}
    assert meta_records("WARNING") == []


def test_entries_that_leave_nothing_out_are_named_once_per_call(project, meta_records):
    (project / "pyproject.toml").write_text('[tool.quillmend]\nignore = ["migrations", "nowhere"]\n')
    files = meta.get_files_to_check_in_project(["app", "."], ignore=["models.pyy", "app.model", "sub", "models.pyy"],
                                               project_root=str(project))
    assert set(files) == SELECTED - {"app/migrations/0001_initial.py", "app/sub/deep/leaf.py"}
    assert [r.getMessage() for r in meta_records("WARNING")] == [
        "Ignore entries that leave nothing out of the selection: 'models.pyy', 'app.model', 'nowhere' (an entry is "
        "a name, a file name, a dotted module name, a path or a shell pattern)."]


@pytest.mark.parametrize(
    "configured, expected",
    [
        ('directories = ["app/sub"]', {"app/sub/deep/leaf.py"}),
        ("directories = []", SELECTED),
        ('directories = "app/sub"', SELECTED),  # not a list: dropped with a warning
    ],
)
def test_configured_directories_replace_the_host_directories(project, configured, expected):
    (project / "pyproject.toml").write_text(f"[tool.quillmend]\n{configured}\n")
    assert set(meta.get_files_to_check_in_project(["."], project_root=str(project))) == expected


@pytest.mark.parametrize("configured, reason, expected", [
    ('["missing", "app/sub"]', "No such file or directory", {"app/sub/deep/leaf.py"}),
    ('["manage.py"]', "it is not a directory", SELECTED),  # none left: the host's directories
    ('["app\\u0000sub"]', "embedded null byte", SELECTED),
], ids=["missing", "file", "nul-byte"])
def test_a_configured_directory_that_cannot_be_walked_is_passed_over_with_a_warning(project, meta_records,
                                                                                    configured, reason, expected):
    """It ended the selection with FileNotFoundError, NotADirectoryError or ValueError."""
    (project / "pyproject.toml").write_text(f"[tool.quillmend]\ndirectories = {configured}\n")
    assert set(meta.get_files_to_check_in_project(["."], project_root=str(project))) == expected
    [warning] = [r.getMessage() for r in meta_records("WARNING")]
    assert warning.startswith("Passing over ") and f"of the directories of [tool.quillmend] in {project}" in warning
    assert reason in warning


def test_a_broken_configuration_leaves_the_host_choice(project, meta_records):
    (project / "pyproject.toml").write_text("[tool.quillmend\n")
    assert set(meta.get_files_to_check_in_project(["."], project_root=str(project))) == SELECTED
    assert [r.getMessage() for r in meta_records("ERROR")] == ["Failed to parse toml config file."]


def test_debug_records(project, meta_records):
    files = meta.get_files_to_check_in_project(["app/sub", "."], project_root=str(project))
    messages = [r.getMessage() for r in meta_records("DEBUG")]
    assert messages[0].startswith("ignoring modules: ")
    assert sum(m.startswith("ignoring modules: ") for m in messages) == 1
    adding = messages[1:]
    # one line per file met, the overlapping directory's file twice
    assert len(adding) == len(files) + 1
    assert adding[0] == f'Adding "{project / "app/sub/deep/leaf.py"}" to list of files to analyse'
    assert set(adding) == {f'Adding "{project / key}" to list of files to analyse' for key in files}


def test_fixture_project(fixture_project_copy):
    project = fixture_project_copy
    files = meta.get_files_to_check_in_project(["."], project_root=str(project))
    # every non-empty module and template of the fixture project, and nothing else
    expected = {
        path.relative_to(project).as_posix()
        for path in project.rglob("*")
        if path.suffix in (".py", ".html") and path.stat().st_size > 0
    }
    assert {"manage.py", "shop/settings.py", "catalog/models.py", "catalog/templates/catalog/book_list.html"} <= expected
    assert set(files) == expected
    assert "catalog/__init__.py" not in files and "requirements.txt" not in files
