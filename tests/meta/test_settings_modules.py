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

    found = list(meta.get_settings_files(str(root)))
    assert sorted(found[:-1]) == [f"{package}.settings", f"{package}.settings_local"]
    assert found[-1] == f"{package}.conf.test_settings"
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
    assert f"{package}.settings" in list(meta.get_settings_files(root))


def test_a_settings_module_that_cannot_be_found(django_project):
    root, package, write = django_project
    write({"manage.py": manage_text('os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.missing")')})
    with pytest.raises(ImportError):
        meta.get_settings_paths_from_manage(root / "manage.py")
    assert list(meta.get_settings_files(root)) == []
    assert meta.get_settings_modpath(root) == f"{package}.missing"


def test_a_settings_module_outside_the_working_directory_is_skipped(django_project, tmp_path, monkeypatch, meta_records):
    root, package, write = django_project
    write(SETTINGS_TREE)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    with pytest.raises(ValueError):
        meta.is_importable_python_file(root / package / "settings.py")
    # the project run goes on without them
    assert list(meta.get_settings_files(root)) == []
    warnings = [r.getMessage() for r in meta_records("WARNING")]
    assert warnings[:-1] and all(m.startswith('Skipping settings file "') for m in warnings[:-1])
    assert warnings[-1].startswith("No settings file found")


# A project whose settings module is one file in its main package, with migrations and tests around it.
FILE_SETTINGS_TREE = {
    "manage.py": OLD_STYLE_MANAGE,
    "{package}/__init__.py": "",
    "{package}/settings.py": "DEBUG = True\n",
    "{package}/test_settings.py": "DEBUG = False\n",
    "{package}/migrations/__init__.py": "",
    "{package}/migrations/0033_sitesettings_logo.py": "DEBUG = False\n",
    "{package}/tests/__init__.py": "",
    "{package}/tests/test_settings.py": "DEBUG = False\n",
    "{package}/tests/settings.py": "DEBUG = False\n",
    "{package}/tests/unit/test_local_settings.py": "DEBUG = False\n",
}

# A settings package that manage.py names by one of its modules, as many projects lay it out.
PACKAGE_SETTINGS_TREE = {
    "manage.py": OLD_STYLE_MANAGE.replace("{package}.settings", "{package}.settings.dev"),
    "{package}/__init__.py": "",
    "{package}/urls.py": "urlpatterns = []\n",
    "{package}/settings/__init__.py": "",
    "{package}/settings/base.py": "DEBUG = False\n",
    "{package}/settings/dev.py": "from .base import *\nDEBUG = True\n",
    "{package}/settings/production.py": "from .base import *\n",
    "{package}/settings/migrations/__init__.py": "",
    "{package}/settings/migrations/0001_initial.py": "DEBUG = False\n",
}


@pytest.mark.parametrize(
    "tree, expected",
    [
        (FILE_SETTINGS_TREE, ["settings", "test_settings", "tests.settings"]),
        (PACKAGE_SETTINGS_TREE, ["settings", "settings.base", "settings.dev", "settings.production"]),
        # The module manage.py names is a settings file whatever its name.
        ({**SETTINGS_TREE, "manage.py": OLD_STYLE_MANAGE.replace("{package}.settings", "{package}.conf.base"),
          "{package}/conf/base.py": "DEBUG = True\n"}, ["conf.base", "conf.test_settings"]),
    ],
    ids=["settings file", "settings package", "named module"],
)
def test_which_files_are_settings_files(django_project, meta_records, tree, expected):
    root, package, write = django_project
    write(tree)
    assert sorted(meta.get_settings_files(str(root))) == [f"{package}.{name}" for name in expected]
    assert not meta_records("WARNING")


@pytest.mark.parametrize(
    "manage",
    [
        # names no settings module it can be told from
        "import os\nos.environ['DJANGO_SETTINGS_MODULE'] = 'site.settings'\n",
        # names one that cannot be found
        OLD_STYLE_MANAGE.replace("{package}.settings", "{package}.nowhere"),
    ],
)
def test_a_project_with_manage_py_and_no_settings_file_is_logged(django_project, meta_records, manage):
    root, package, write = django_project
    write({**FILE_SETTINGS_TREE, "manage.py": manage})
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
