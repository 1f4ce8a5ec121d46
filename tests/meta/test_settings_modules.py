"""The settings module that manage.py names, and the settings files found around it."""
import pathlib

import astroid
import pytest

from quillmend.staticanalysis import meta

IF_MAIN = 'import os\nif __name__ == "__main__":\n'

# The layout of Django's startproject template: the settings module is set inside main().
TEMPLATE_MANAGE = """#!/usr/bin/env python
\"\"\"Django's command-line utility for administrative tasks.\"\"\"
import os
import sys


def main():
    \"\"\"Run administrative tasks.\"\"\"
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings")
    try:
        from django.core.management import execute_from_command_line
    except ImportError as exc:
        raise ImportError("Couldn't import Django.") from exc
    execute_from_command_line(sys.argv)


if __name__ == "__main__":
    main()
"""

OLD_STYLE_MANAGE = """import os
import sys

if __name__ == "__main__":
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings")
    from django.core.management import execute_from_command_line

    execute_from_command_line(sys.argv)
"""


def manage_text(*body, header=IF_MAIN):
    return header + "".join(f"    {line}\n" for line in body)


def function_text(name, *body, header="def"):
    return f"{header} {name}():\n" + "".join(f"    {line}\n" for line in body)


SET_M = 'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "m.settings")'


@pytest.mark.parametrize(
    "text, expected",
    [
        (manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "a.settings")'), ["a.settings"]),
        # every top-level if is looked into
        (
            'import os\nif False:\n    pass\nif __name__ == "__main__":\n'
            '    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "b.settings")\n',
            ["b.settings"],
        ),
        # any object's setdefault counts
        (manage_text('config.setdefault("DJANGO_SETTINGS_MODULE", "c.settings")'), ["c.settings"]),
        (
            manage_text(
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "d.settings")',
                'os.environ.setdefault("OTHER", "x")',
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "e.settings")',
            ),
            ["d.settings", "e.settings"],
        ),
        # statements that cannot name the module are passed over
        (
            manage_text(
                '"a docstring"',
                "main",
                "os.environ.setdefault()",
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE")',
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "f.settings")',
            ),
            ["f.settings"],
        ),
        # not looked into: top level, nested blocks, the else part, assignments
        ('import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "g.settings")\n', []),
        (
            manage_text("try:", '    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "h.settings")', "except KeyError:", "    pass"),
            [],
        ),
        (
            manage_text("pass", header=IF_MAIN)
            + 'else:\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "i.settings")\n',
            [],
        ),
        (manage_text('os.environ["DJANGO_SETTINGS_MODULE"] = "k.settings"'), []),
        # an environment default in the value is folded while the file is built
        (
            manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", os.environ.get("SETTINGS", "l.settings"))'),
            ["l.settings"],
        ),
        # a top-level function that the if block calls is looked into
        (
            'import os\ndef main():\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "j.settings")\n'
            + manage_text("main()"),
            ["j.settings"],
        ),
        (TEMPLATE_MANAGE.replace("{package}", "t"), ["t.settings"]),
        ("import os\n" + function_text("main", SET_M) + manage_text("main(sys.argv)"), ["m.settings"]),
        # its statements take the place of the call, among the if block's own
        (
            "import os\n"
            + function_text("main", SET_M)
            + manage_text(
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "before.settings")',
                "main()",
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "after.settings")',
            ),
            ["before.settings", "m.settings", "after.settings"],
        ),
        # both forms in one file: the old-style block, then the template's call
        (
            OLD_STYLE_MANAGE.replace("{package}", "old") + TEMPLATE_MANAGE.replace("{package}", "new"),
            ["old.settings", "new.settings"],
        ),
        ("import os\n" + function_text("main", SET_M) + manage_text("main()") + manage_text("main()"), ["m.settings"] * 2),
        # the last top-level def of the name is the one called
        (
            "import os\n"
            + function_text("main", 'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "first.settings")')
            + function_text("main", SET_M)
            + manage_text("main()"),
            ["m.settings"],
        ),
        # not looked into: a function that is not called, or not called by a bare name from an if block
        ("import os\n" + function_text("main", SET_M) + manage_text("pass"), []),
        ("import os\n" + function_text("main", SET_M) + "main()\n", []),
        ("import os, sys\n" + function_text("main", SET_M) + manage_text("sys.exit(main())"), []),
        ("import os\n" + function_text("main", SET_M) + manage_text("helpers.main()"), []),
        # ... a called name that no top-level def binds: a def inside a function or a class, a lambda
        ("import os\n" + function_text("outer", *function_text("main", SET_M).splitlines()) + manage_text("main()"), []),
        (
            "import os\n"
            + function_text("Command", *function_text("main", SET_M).splitlines(), header="class")
            + manage_text("main()"),
            [],
        ),
        ("import os\nmain = lambda: None\n" + manage_text("main()"), []),
        # ... an async def, whose body a call does not run
        ("import os\n" + function_text("main", SET_M, header="async def") + manage_text("main()"), []),
        # ... blocks nested in the function, and functions that it calls in turn
        ("import os\n" + function_text("main", "if True:", "    " + SET_M) + manage_text("main()"), []),
        ("import os\n" + function_text("setup", SET_M) + function_text("main", "setup()") + manage_text("main()"), []),
    ],
)
def test_settings_values_in_manage_py(tmp_path, text, expected):
    manage = tmp_path / "manage.py"
    manage.write_text(text)
    assert list(meta.get_settings_modpath_from_manage(manage)) == expected
    assert meta.get_settings_modpath(tmp_path) == (expected[0] if expected else None)


def test_a_setdefault_key_that_is_a_name_raises_when_reached(tmp_path):
    manage = tmp_path / "manage.py"
    manage.write_text(
        manage_text(
            'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "a.settings")',
            'os.environ.setdefault(KEY, "b.settings")',
        )
    )
    values = meta.get_settings_modpath_from_manage(manage_path=manage)
    assert next(values) == "a.settings"
    with pytest.raises(AttributeError):
        next(values)
    assert meta.get_settings_modpath(tmp_path) == "a.settings"
    manage.write_text(manage_text('os.environ.setdefault(KEY, "b.settings")'))
    assert meta.get_settings_modpath(tmp_path) is None


def test_manage_py_is_read_only_when_the_first_value_is_asked_for(tmp_path):
    values = meta.get_settings_modpath_from_manage(tmp_path / "manage.py")
    (tmp_path / "manage.py").write_text(manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "late.settings")'))
    assert list(values) == ["late.settings"]
    with pytest.raises(FileNotFoundError):
        next(meta.get_settings_modpath_from_manage(tmp_path / "missing.py"))


def test_a_manage_py_that_does_not_parse(tmp_path, meta_records):
    (tmp_path / "manage.py").write_text("if True\n    pass\n")
    with pytest.raises(astroid.AstroidSyntaxError):
        meta.get_settings_modpath(tmp_path)
    # in a project run it only costs the settings files
    assert list(meta.get_settings_files(tmp_path)) == []
    assert [r.getMessage() for r in meta_records("ERROR")] == ["Failed to find the settings module through manage.py."]


def test_no_manage_py(tmp_path, meta_records):
    assert meta.get_settings_modpath(tmp_path) is None
    assert list(meta.get_settings_files(tmp_path)) == []
    assert list(meta.get_settings_files(tmp_path / "missing")) == []
    assert not meta_records()


SETTINGS_TREE = {
    "manage.py": OLD_STYLE_MANAGE,
    "{package}/__init__.py": "",
    "{package}/settings.py": "DEBUG = True\n",
    "{package}/urls.py": "urlpatterns = []\n",
    "{package}/settings_local.py": "DEBUG = False\n",
    "{package}/Settings.py": "DEBUG = False\n",
    "{package}/settings.local.py": "DEBUG = False\n",
    "{package}/my-settings.py": "DEBUG = False\n",
    "{package}/conf/__init__.py": "",
    "{package}/conf/test_settings.py": "DEBUG = False\n",
    "{package}/settings.txt": "DEBUG = False\n",
}


def test_settings_files_of_a_project(django_project):
    root, package, write = django_project
    write(SETTINGS_TREE)
    paths = list(meta.get_settings_paths_from_manage(root / "manage.py"))
    assert {path.name for path in paths} >= {"settings.py", "urls.py", "Settings.py", "test_settings.py"}
    # the settings package's own files come before those of its subdirectories
    conf = [i for i, path in enumerate(paths) if path.parent.name == "conf"]
    assert conf == list(range(len(paths) - len(conf), len(paths)))

    # the module manage.py names is the settings module; file names around it select nothing
    assert list(meta.get_settings_files(str(root))) == [f"{package}.settings"]
    assert meta.get_settings_modpath(root) == f"{package}.settings"


def test_settings_files_are_found_lazily(django_project):
    root, package, write = django_project
    files = meta.get_settings_files(root)  # nothing is searched yet
    write(SETTINGS_TREE)
    assert f"{package}.settings" in list(files)


def test_a_settings_module_that_is_built_in_passes_to_the_next_value(django_project):
    root, package, write = django_project
    write(SETTINGS_TREE)
    write(
        {
            "manage.py": manage_text(
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "sys")',
                'os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings")',
            )
        }
    )
    assert meta.get_settings_modpath(root) == "sys"
    assert list(meta.get_settings_files(root)) == [f"{package}.settings"]


def test_a_settings_module_that_cannot_be_found(django_project):
    root, package, write = django_project
    write({"manage.py": manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.missing")')})
    with pytest.raises(ImportError):
        meta.get_settings_paths_from_manage(root / "manage.py")
    assert list(meta.get_settings_files(root)) == []
    assert meta.get_settings_modpath(root) == f"{package}.missing"


def setdefault(module):
    return f'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "{module}")\n'


NAMES_SETTINGS = manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings")')
NAMES_DEV = manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings.dev")')
NAMES_NOTHING = manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.nowhere")')

# (files of the project, the settings modules expected below the package, in the order found)
DISCOVERY = {
    "manage.py in a subdirectory": (
        {"src/manage.py": NAMES_SETTINGS, "src/{package}/__init__.py": "", "src/{package}/settings.py": "DEBUG = False\n"},
        ["settings"],
    ),
    # manage.py inside the package names a module from its own directory; the lint names it from the
    # package's base
    "manage.py inside the package": (
        {
            "{package}/__init__.py": "",
            "{package}/manage.py": manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "core.settings")'),
            "{package}/core/__init__.py": "",
            "{package}/core/settings.py": "DEBUG = False\n",
        },
        ["core.settings"],
    ),
    "named module among misleading file names": (
        {
            "manage.py": NAMES_SETTINGS,
            "{package}/__init__.py": "",
            "{package}/settings.py": "DEBUG = False\n",
            "{package}/settings_utils.py": "def get_bool_from_env(name):\n    return False\n",
            "{package}/graphql/__init__.py": "",
            "{package}/graphql/site_settings_update.py": "SETTINGS_FIELDS = []\n",
            "{package}/tests/__init__.py": "",
            "{package}/tests/fixtures/__init__.py": "",
            "{package}/tests/fixtures/shop_settings.py": "DEBUG = True\n",
        },
        ["settings"],
    ),
    "split package named by manage.py and wsgi.py": (
        {
            "manage.py": NAMES_DEV,
            "{package}/__init__.py": "",
            "{package}/wsgi.py": setdefault("{package}.settings.production"),
            "{package}/settings/__init__.py": "",
            "{package}/settings/base.py": "DEBUG = False\n",
            "{package}/settings/dev.py": "from .base import *\n",
            "{package}/settings/production.py": "from .base import *\n",
            "{package}/settings/parsers.py": "def get_bool_from_env(name):\n    return False\n",
        },
        ["settings.dev", "settings.production"],
    ),
    # asgi.py, a Celery module, a command inside a function, an assignment; in file order after manage.py
    "named by other modules": (
        {
            "manage.py": NAMES_SETTINGS,
            "{package}/__init__.py": 'import os\nos.environ["DJANGO_SETTINGS_MODULE"] = "{package}.assigned"\n',
            "{package}/asgi.py": setdefault("{package}.settings"),
            "{package}/celery.py": setdefault("{package}.worker"),
            "{package}/cli.py": "import os\n\n\ndef main():\n" + "".join(
                "    " + line + "\n" for line in setdefault("{package}.command").splitlines()),
            "{package}/notes.py": '"""Set DJANGO_SETTINGS_MODULE as os.environ.setdefault(...) does."""\n',
            **{f"{{package}}/{name}.py": "DEBUG = False\n"
               for name in ["settings", "assigned", "worker", "command"]},
        },
        ["settings", "assigned", "worker", "command"],
    ),
    "named by the pytest and tox configuration": (
        {
            "pytest.ini": "[pytest]\nDJANGO_SETTINGS_MODULE = {package}.pytest_ini\n",
            "pyproject.toml": '[tool.pytest.ini_options]\nDJANGO_SETTINGS_MODULE = "{package}.pyproject"\n',
            "tox.ini": "[testenv]\nsetenv =\n    LANG=C\n    DJANGO_SETTINGS_MODULE={package}.tox\n",
            "setup.cfg": "[tool:pytest]\nDJANGO_SETTINGS_MODULE = {package}.setup_cfg\n",
            "{package}/__init__.py": "",
            **{f"{{package}}/{name}.py": "DEBUG = False\n" for name in ["pytest_ini", "pyproject", "tox", "setup_cfg"]},
        },
        ["pytest_ini", "pyproject", "tox", "setup_cfg"],
    ),
    # pytest-django's --ds in addopts, as `--ds=X` or `--ds X`: the option (the last one) is the settings
    # module of its section, whose DJANGO_SETTINGS_MODULE pytest-django then never loads (both were taken);
    # a TOML list is split item by item, a text as a shell would
    "named by --ds in the pytest options": (
        {
            "pytest.ini": "[pytest]\naddopts = -p no:warnings --ds={package}.first --ds={package}.pytest_ini "
                          "--reuse-db\nDJANGO_SETTINGS_MODULE = {package}.ini_variable\n",
            "pyproject.toml": '[tool.pytest.ini_options]\naddopts = ["-v", "--ds", "{package}.pyproject"]\n'
                              'DJANGO_SETTINGS_MODULE = "{package}.pyproject_variable"\n',
            "tox.ini": "[testenv]\ncommands = pytest --ds={package}.commands\n[pytest]\naddopts = '--ds' {package}.tox\n",
            "setup.cfg": "[tool:pytest]\naddopts =\n    --strict-markers\n    --ds {package}.setup_cfg\n    --ds\n",
            "{package}/__init__.py": "",
            **{f"{{package}}/{name}.py": "DEBUG = False\n"
               for name in ["first", "pytest_ini", "ini_variable", "pyproject", "pyproject_variable", "tox",
                            "setup_cfg", "commands"]},
        },
        ["pytest_ini", "pyproject", "tox", "setup_cfg"],
    ),
    # pytest 9's native table: its own keys, as typed TOML values
    "named by pytest's native table": (
        {
            "pyproject.toml": '[tool.pytest]\naddopts = ["--ds={package}.native"]\n'
                              'DJANGO_SETTINGS_MODULE = "{package}.native_variable"\n',
            "{package}/__init__.py": "",
            **{f"{{package}}/{name}.py": "DEBUG = False\n" for name in ["native", "native_variable"]},
        },
        ["native"],
    ),
    "named by a variable of pytest's native table": (
        {
            "pyproject.toml": '[tool.pytest]\nminversion = "9.0"\nDJANGO_SETTINGS_MODULE = "{package}.native"\n',
            "{package}/__init__.py": "",
            "{package}/native.py": "DEBUG = False\n",
        },
        ["native"],
    ),
    "named by --ds in a pyproject text": (
        {
            "pyproject.toml": '[tool.pytest.ini_options]\naddopts = "--nomigrations --ds={package}.pyproject"\n',
            "{package}/__init__.py": "",
            "{package}/pyproject.py": "DEBUG = False\n",
        },
        ["pyproject"],
    ),
    # nothing names one: settings.py files and the modules of a settings package, less a module another
    # of them imports everything from, and never a migration
    "named by nothing": (
        {
            "manage.py": NAMES_NOTHING,
            "{package}/__init__.py": "",
            "{package}/settings.py": "DEBUG = False\n",
            "{package}/settings_local.py": "DEBUG = False\n",
            "{package}/migrations/__init__.py": "",
            "{package}/migrations/settings.py": "DEBUG = False\n",
            "{package}/conf/__init__.py": "",
            "{package}/conf/settings/__init__.py": "# comments only\n",
            "{package}/conf/settings/base.py": "DEBUG = False\n",
            "{package}/conf/settings/dev.py": "from .base import *\n",
        },
        ["settings", "conf.settings", "conf.settings.dev"],
    ),
}


@pytest.mark.parametrize("files, expected", DISCOVERY.values(), ids=DISCOVERY.keys())
def test_the_settings_modules_are_those_the_project_names(django_project, tmp_path, monkeypatch, meta_records,
                                                           files, expected):
    root, package, write = django_project
    write(files)
    monkeypatch.chdir(tmp_path)  # found the same from any working directory
    assert list(meta.get_settings_files(root)) == [f"{package}.{name}" for name in expected]
    assert not meta_records("WARNING")


@pytest.mark.parametrize(
    "name, text",
    [
        ("pytest.ini", "DJANGO_SETTINGS_MODULE = {package}.other\n"),  # no section header
        ("tox.ini", "[testenv]\nsetenv = DJANGO_SETTINGS_MODULE=\xff\n"),
        ("pyproject.toml", '[tool.pytest.ini_options\nDJANGO_SETTINGS_MODULE = "{package}.other"\n'),
        ("{package}/wsgi.py", setdefault("{package}.other") + "if True\n"),
    ],
    ids=["ini", "undecodable", "toml", "python"],
)
def test_a_file_that_cannot_be_read_names_nothing_and_is_logged(django_project, meta_records, name, text):
    root, package, write = django_project
    write({"manage.py": NAMES_SETTINGS, "{package}/__init__.py": "", "{package}/settings.py": "DEBUG = False\n",
           "{package}/other.py": "DEBUG = False\n"})
    write({name: text.encode("latin-1") if "\xff" in text else text})
    assert list(meta.get_settings_files(root)) == [f"{package}.settings"]
    [warning] = [r.getMessage() for r in meta_records("WARNING")]
    assert warning.startswith('Passing over "') and name.replace("{package}", package) in warning


def test_a_settings_file_outside_the_root_is_never_read(django_project, tmp_path, opened_files, write_tree):
    root, package, write = django_project
    outside = write_tree(tmp_path / "outside", {"pytest.ini": "[pytest]\nDJANGO_SETTINGS_MODULE = x.settings\n",
                                                 "wsgi.py": setdefault("x.settings")})
    write({"manage.py": NAMES_SETTINGS, "{package}/__init__.py": "", "{package}/settings.py": "DEBUG = False\n"})
    (root / "pytest.ini").symlink_to(outside / "pytest.ini")
    (root / package / "wsgi.py").symlink_to(outside / "wsgi.py")
    opened_files.clear()
    assert list(meta.get_settings_files(root)) == [f"{package}.settings"]
    assert not [path for path in opened_files if path.startswith(str(outside))]


@pytest.mark.parametrize("manage", [NAMES_NOTHING, "import os\n"], ids=["names a missing module", "names none"])
def test_a_project_with_manage_py_and_no_settings_file_is_logged(django_project, meta_records, manage):
    root, package, write = django_project
    write({"manage.py": manage, "{package}/__init__.py": "", "{package}/urls.py": "urlpatterns = []\n"})
    assert list(meta.get_settings_files(str(root))) == []
    warnings = [r.getMessage() for r in meta_records("WARNING")]
    assert len(warnings) == 1 and warnings[0].startswith("No settings file found for the project of")


@pytest.mark.parametrize(
    "settings_path, expected",
    [("{package}/settings.py", "{package}.settings"), ("{package}/conf/test_settings.py", "{package}.conf.test_settings")],
)
def test_settings_modpath_relative_to_manage_path(django_project, settings_path, expected):
    root, package, write = django_project
    write(SETTINGS_TREE)
    settings_path = settings_path.replace("{package}", package)
    expected = expected.replace("{package}", package)
    relative = meta.get_settings_modpath_relative_to_manage_path(
        settings_path=pathlib.Path(settings_path), manage_path=pathlib.Path("manage.py")
    )
    absolute = meta.get_settings_modpath_relative_to_manage_path(root / settings_path, pathlib.Path("elsewhere/manage.py"))
    assert relative == absolute == expected


def test_fixture_project(fixture_project_copy):
    project = fixture_project_copy
    assert meta.get_django_project_root(str(project)) == str(project)
    # its manage.py sets the settings module inside main(), as Django's project template does;
    # an old-style manage.py that sets it in the if block finds the same
    for manage in [None, OLD_STYLE_MANAGE.replace("{package}", "shop")]:
        if manage:
            (project / "manage.py").write_text(manage)
        assert meta.get_settings_modpath(project) == "shop.settings"
        settings_files = list(meta.get_settings_files(project))
        assert settings_files == ["shop.settings"]
        assert meta.get_root_urlconf(settings_files) == "shop.urls"
        assert meta.get_static_url_setting(project, default="/default/") == "/static/"
