"""Callers pass the arguments of the meta functions by keyword: every name and default matters."""
import pathlib

import pytest

from quillmend.staticanalysis import meta


@pytest.fixture
def project(tmp_path, monkeypatch):
    (tmp_path / "manage.py").write_text(
        'import os\nif __name__ == "__main__":\n    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "nowhere_xyz.settings")\n'
    )
    (tmp_path / "app.py").write_text("x = 1\n")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_every_function_takes_its_arguments_by_keyword(project):
    manage = project / "manage.py"
    calls = [
        (meta.find_pyproject_toml, {"project_root": project}, None),
        (meta.get_toml_config, {"project_root": project}, {}),
        (meta.get_manage_file, {"target": project}, manage),
        (meta.get_django_project_root, {"target": str(project)}, str(project)),
        (meta.get_settings_modpath, {"target": project}, "nowhere_xyz.settings"),
        (meta.get_settings_modpath_from_manage, {"manage_path": manage}, ["nowhere_xyz.settings"]),
        (meta.get_settings_files, {"target": project}, []),
        (meta.is_importable_python_file, {"path": pathlib.Path("app.py")}, True),
        (meta.is_owner_ignored, {"path": pathlib.Path("app.py"), "ignored_modules": {"app"}}, True),
        (meta.should_ignore_path, {"path": pathlib.Path("app.py")}, False),
        (meta.scan_tree, {"directory": ".", "ignore": set()}, [project / "manage.py", project / "app.py"]),
        (meta.scan_trees, {"directories": ["."], "ignore": set()}, [project / "manage.py", project / "app.py"]),
        (meta.get_files_to_check_in_project, {"directories": ["."]}, {"manage.py": None, "app.py": None}),
        (meta.get_static_url_from_source, {"source": "STATIC_URL = '/s/'\n"}, "/s/"),
        (meta.get_static_url_setting, {"project_root": project}, "/static/"),
        (meta.get_root_urlconf, {"settings_files": []}, None),
        (meta.get_root_urlconf_from_source, {"source": "ROOT_URLCONF = 'a.urls'\n", "path": "s.py"}, "a.urls"),
    ]
    for function, kwargs, expected in calls:
        result = function(**kwargs)
        if isinstance(expected, list):
            assert sorted(result) == sorted(expected), function.__name__
        else:
            assert result == expected, function.__name__
    assert meta.get_code_style(lookup_path=project)["line_length"] == 88
    assert meta.parse_pyproject_toml(path_config=str(project / "app.py")) == {}  # "x = 1" is TOML without tables
