"""STATIC_URL and ROOT_URLCONF read from the project's settings files without importing them."""
import locale

import astroid
import pytest

from quillmend.staticanalysis import meta

MANAGE = """import os
if __name__ == "__main__":
    os.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings")
"""


@pytest.mark.parametrize(
    "source, expected",
    [
        ('STATIC_URL = "/assets/"\n', "/assets/"),
        ('STATIC_URL = ""\n', ""),
        ("STATIC_URL = 5\n", None),
        ('STATIC_URL = ["/static/"]\n', None),
        ("STATIC_URL = get_url()\n", None),
        ('DEBUG = True\nSTATIC_URL_OTHER = "/x/"\n', None),
        ("", None),
        # the earliest binding is the one read
        ('STATIC_URL = "/first/"\nSTATIC_URL = "/second/"\n', "/first/"),
        # folded while the source is built: environment defaults and os.path calls
        ('import os\nSTATIC_URL = os.environ.get("STATIC_URL", "/env/")\n', "/env/"),
        ('import os\nSTATIC_URL = os.getenv("STATIC_URL", "/env/")\n', "/env/"),
        ('import os\nSTATIC_URL = os.path.join("/static", "v2/")\n', "/static/v2/"),
        ('import os\nSTATIC_URL = os.environ.get("STATIC_URL")\n', None),
        # names bound to text
        ('PREFIX = "/p/"\nSTATIC_URL = PREFIX\n', "/p/"),
    ],
)
def test_static_url_from_source(source, expected):
    assert meta.get_static_url_from_source(source) == expected
    assert meta.get_static_url_from_source(source=source) == expected


def test_static_url_follows_one_import(django_project):
    root, package, write = django_project
    write(
        {
            "{package}/__init__.py": "",
            "{package}/base.py": 'STATIC_URL = "/base/"\n',
            "{package}/again.py": "from {package}.base import STATIC_URL\n",
        }
    )
    assert meta.get_static_url_from_source(f"from {package}.base import STATIC_URL\n") == "/base/"
    # a binding that is again an import is not followed a second time
    assert meta.get_static_url_from_source(f"from {package}.again import STATIC_URL\n") is None
    with pytest.raises(astroid.AstroidImportError):
        meta.get_static_url_from_source(f"from {package}.missing import STATIC_URL\n")


@pytest.mark.parametrize(
    "dev, expected",
    [
        ("from .base import *\nDEBUG = True\n", "/cdn/"),  # the module it imports everything from
        ('from .base import *\nSTATIC_URL = "/dev/"\n', "/dev/"),  # its own setting first
        ('from .base import *\nSTATIC_URL = ""\n', "/cdn/"),  # an empty value gives way
    ],
)
def test_static_url_setting_of_a_project(django_project, meta_records, dev, expected):
    root, package, write = django_project
    write(
        {
            "manage.py": MANAGE.replace("{package}.settings", "{package}.settings.dev"),
            "{package}/__init__.py": "",
            "{package}/settings/__init__.py": "",
            "{package}/settings/base.py": 'STATIC_URL = "/cdn/"\n',
            "{package}/settings/dev.py": dev,
            # a module no one names is no settings module, whatever its name
            "{package}/deploy/__init__.py": "",
            "{package}/deploy/prod_settings.py": 'STATIC_URL = "/deploy/"\n',
        }
    )
    assert meta.get_static_url_setting(root) == expected
    assert meta.get_static_url_setting(project_root=str(root), default="/d/") == expected
    assert not meta_records()


@pytest.mark.parametrize(
    "files",
    [
        {},  # no manage.py
        {"manage.py": MANAGE},  # no settings module
        {"manage.py": MANAGE, "{package}/__init__.py": "", "{package}/settings.py": "DEBUG = True\n"},
        {"manage.py": MANAGE, "{package}/__init__.py": "", "{package}/settings.py": "STATIC_URL = 3\n"},
    ],
    ids=["no manage.py", "no settings module", "not set", "not text"],
)
def test_static_url_setting_defaults_silently(django_project, meta_records, files):
    root, package, write = django_project
    write(files)
    assert meta.get_static_url_setting(root) == "/static/"
    assert meta.get_static_url_setting(root, "/other/") == "/other/"
    assert not meta_records()


@pytest.mark.parametrize(
    "settings",
    ["from {package}.missing import STATIC_URL\n", "STATIC_URL = (\n", b"STATIC_URL = '\xff\xfe'\n"],
    ids=["import fails", "syntax error", "undecodable"],
)
def test_static_url_setting_logs_a_failed_search_and_gives_the_default(django_project, meta_records, settings):
    root, package, write = django_project
    write({"manage.py": MANAGE, "{package}/__init__.py": "", "{package}/settings.py": settings})
    if isinstance(settings, bytes) and locale.getpreferredencoding(False).lower().replace("-", "") != "utf8":
        pytest.skip("the platform encoding may decode every byte")
    assert meta.get_static_url_setting(root) == "/static/"
    errors = meta_records("ERROR")
    assert [r.getMessage() for r in errors] == ["Failed to get STATIC_URL from settings."]
    assert errors[0].exc_info is not None


def test_static_url_setting_logs_a_manage_py_that_does_not_parse(django_project, meta_records):
    root, package, write = django_project
    write({"manage.py": "if True\n    pass\n"})
    assert meta.get_static_url_setting(root) == "/static/"
    assert [r.getMessage() for r in meta_records()] == ["Failed to find the settings module through manage.py."]


def test_static_url_setting_is_read_from_any_working_directory(django_project, tmp_path, monkeypatch, meta_records):
    root, package, write = django_project
    write({"manage.py": MANAGE, "{package}/__init__.py": "", "{package}/settings.py": 'STATIC_URL = "/s/"\n'})
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")
    assert meta.get_static_url_setting(root) == "/s/"
    assert not meta_records()


# --- ROOT_URLCONF --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "source, expected",
    [
        ('ROOT_URLCONF = "site.urls"\n', "site.urls"),
        ("ROOT_URLCONF = 3\n", None),
        ('ROOT_URLCONF = ""\n', ""),
        ('DEBUG = True\n', None),
        ('ROOT_URLCONF = "a.urls"\nROOT_URLCONF = "b.urls"\n', "a.urls"),
        ('import os\nROOT_URLCONF = os.environ.get("URLCONF", "env.urls")\n', "env.urls"),
        ("from elsewhere import ROOT_URLCONF\n", None),
    ],
)
def test_root_urlconf_from_source(tmp_path, source, expected):
    assert meta.get_root_urlconf_from_source(source=source, path=str(tmp_path / "settings.py")) == expected


def test_root_urlconf_of_a_project(django_project, meta_records):
    root, package, write = django_project
    write(
        {
            "{package}/__init__.py": "",
            "{package}/comment.py": "# ROOT_URLCONF is set elsewhere\n",
            "{package}/empty.py": "",
            "{package}/imported.py": "from {package}.urls_conf import ROOT_URLCONF\n",
            "{package}/blank.py": 'ROOT_URLCONF = ""\n',
            "{package}/settings.py": 'ROOT_URLCONF = "{package}.urls"\n',
            "{package}/later.py": 'ROOT_URLCONF = "{package}.later_urls"\n',
            # a settings module that imports everything from another reads its value there
            "{package}/split.py": "from .blank import *\nfrom .settings import *\n",
        }
    )
    modpaths = [f"{package}.{name}" for name in ("comment", "empty", "imported", "blank", "settings", "later")]
    assert meta.get_root_urlconf(modpaths) == f"{package}.urls"
    assert meta.get_root_urlconf(settings_files=modpaths[:4]) is None
    assert meta.get_root_urlconf([]) is None
    assert meta.get_root_urlconf(iter(modpaths[-1:])) == f"{package}.later_urls"
    assert meta.get_root_urlconf([f"{package}.split", f"{package}.later"]) == f"{package}.urls"
    assert not meta_records()


def test_root_urlconf_passes_over_a_settings_module_it_cannot_read(django_project, meta_records):
    root, package, write = django_project
    write(
        {
            "{package}/__init__.py": "",
            "{package}/broken.py": "ROOT_URLCONF = (\n",
            "{package}/settings.py": 'ROOT_URLCONF = "{package}.urls"\n',
        }
    )
    modpaths = [f"{package}.missing", f"{package}.broken", f"{package}.settings"]
    assert meta.get_root_urlconf(modpaths) == f"{package}.urls"
    warnings = [r.getMessage() for r in meta_records("WARNING")]
    assert len(warnings) == 2
    assert warnings[0].startswith(f'Failed to read ROOT_URLCONF from settings module "{package}.missing": ImportError: ')
    assert warnings[1].startswith(f'Failed to read ROOT_URLCONF from settings module "{package}.broken": AstroidSyntaxError: ')
