"""The settings rules: detectors and fixers on real settings modules, the suggestion hooks and the
checker reporting through a real linter."""
import textwrap

import astroid
import pytest
from astroid import nodes
from astroid.transforms import TransformVisitor
from pylint.lint import PyLinter
from pylint.reporters import CollectingReporter

from quillmend.staticanalysis import constants, helpers, message_templates
from quillmend.staticanalysis.checkers import settings

MODPATH = "proj.settings"

SECURITY = "django.middleware.security.SecurityMiddleware"
SESSION = "django.contrib.sessions.middleware.SessionMiddleware"
COMMON = "django.middleware.common.CommonMiddleware"
CSRF = "django.middleware.csrf.CsrfViewMiddleware"
XFRAME = "django.middleware.clickjacking.XFrameOptionsMiddleware"

# (id, fixer, detector) in Codes order, as the fixers register them.
ROWS = [
    ("C4007", "add_security_middlware", "is_missing_security_middleware"),
    ("C4008", "add_xframe_middlware", "is_missing_xframe_middleware"),
    ("C4009", "add_csrf_middlware", "is_missing_csrf_middleware"),
    ("C4010", "add_hsts_seconds", "is_missing_secure_hsts_seconds"),
    ("C4011", "add_hsts_subdomains", "is_missing_secure_hsts_subdomains"),
    ("C4012", "add_secure_content_type_nosniff", "is_missing_secure_content_type_nosniff"),
    ("C4013", "add_secure_ssl_redirect", "is_missing_secure_ssl_redirect"),
    ("C4014", "add_session_cookie_secure", "is_missing_session_cookie_secure"),
    ("C4015", "remove_session_cookie_http_only", "is_session_cookie_http_only_insecure"),
    ("C4016", "add_csrf_cookie_secure", "is_missing_csrf_cookie_secure"),
    ("C4017", "add_hsts_preload", "is_missing_secure_hsts_preload"),
]
ROW_BY_ID = {row[0]: row for row in ROWS}

INSECURE = f"""
import os

SECRET_KEY = "not-so-secret"
DEBUG = False
MIDDLEWARE = [
    "{SESSION}",
    "{COMMON}",
]
SESSION_COOKIE_HTTPONLY = False
SECURE_SSL_REDIRECT = False
SECURE_CONTENT_TYPE_NOSNIFF = False
"""

SECURE = f"""
import os

SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]
MIDDLEWARE = ["{SECURITY}", "{SESSION}", "{COMMON}", "{CSRF}", "{XFRAME}"]
SECURE_HSTS_SECONDS = 3600
SECURE_HSTS_INCLUDE_SUBDOMAINS = True
SECURE_HSTS_PRELOAD = True
SECURE_CONTENT_TYPE_NOSNIFF = True
SECURE_SSL_REDIRECT = True
SESSION_COOKIE_SECURE = True
CSRF_COOKIE_SECURE = True
"""


def parse(text, name=MODPATH):
    return astroid.parse(textwrap.dedent(text), module_name=name)


def detect(module, msg_id, modpath=MODPATH):
    return getattr(settings, ROW_BY_ID[msg_id][2])(module_node=module, settings_modpath=modpath)


def fix(module, msg_id):
    return getattr(settings, ROW_BY_ID[msg_id][1])(module)


def assigned(module, name):
    """The literal value of the last module-level `name = <literal>`, or a marker when absent."""
    values = [s.value.value for s in module.body if isinstance(s, nodes.Assign) and s.targets[0].as_string() == name]
    return values[-1] if values else "absent"


def middleware(module):
    return [s for s in module.body if isinstance(s, nodes.Assign) and s.targets[0].as_string() == "MIDDLEWARE"][
        -1
    ].value


def test_codes_and_messages_match_the_data_modules():
    ids = ["C4005"] + [row[0] for row in ROWS]
    assert list(settings.Checker.msgs) == ids
    assert {k: v for k, v in vars(settings.Codes).items() if not k.startswith("__")} == {i: i for i in ids}
    for msg_id, entry in settings.Checker.msgs.items():
        assert len(entry) == 3
        assert type(entry[0]) is helpers.context_string and entry[0] == ""
        assert hasattr(message_templates, msg_id)
    assert set(ids) == set(constants.TRANSFORMABLE_SETTINGS_RULES)
    assert settings.Checker.name == "settings"
    assert "outside the analyser" in settings.__doc__


@pytest.mark.parametrize("msg_id", [row[0] for row in ROWS])
def test_detectors_answer_only_for_the_named_settings_module(msg_id):
    insecure, secure = parse(INSECURE), parse(SECURE)
    assert detect(insecure, msg_id) is True
    assert detect(secure, msg_id) is False
    for other in [None, "", "proj.other", "None"]:
        assert detect(insecure, msg_id, other) is False


@pytest.mark.parametrize(
    "msg_id, name, before, after",
    [
        ("C4010", "SECURE_HSTS_SECONDS", "absent", 3600),
        ("C4011", "SECURE_HSTS_INCLUDE_SUBDOMAINS", "absent", True),
        ("C4012", "SECURE_CONTENT_TYPE_NOSNIFF", False, True),
        ("C4013", "SECURE_SSL_REDIRECT", False, True),  # switched off: the value is replaced in place
        ("C4014", "SESSION_COOKIE_SECURE", "absent", True),
        ("C4016", "CSRF_COOKIE_SECURE", "absent", True),
        ("C4017", "SECURE_HSTS_PRELOAD", "absent", True),
        ("C4015", "SESSION_COOKIE_HTTPONLY", False, "absent"),  # removed: Django's default applies
    ],
)
def test_setting_fixers_change_the_module_in_place(msg_id, name, before, after):
    module = parse(INSECURE)
    statements = len(module.body)
    assert assigned(module, name) == before
    assert fix(module, msg_id) is module
    assert assigned(module, name) == after
    assert len(module.body) == statements + (after != "absent" and before == "absent") - (after == "absent")
    assert not detect(module, msg_id)
    # Printed back, the new code is valid source.
    assert assigned(astroid.parse(module.as_string()), name) == after


@pytest.mark.parametrize(
    "entries, msg_id, expected",
    [
        ([SESSION, COMMON], "C4007", [SECURITY, SESSION, COMMON]),
        ([SESSION, COMMON], "C4008", [SESSION, COMMON, XFRAME]),
        ([SECURITY, SESSION, COMMON, XFRAME], "C4009", [SECURITY, SESSION, COMMON, CSRF, XFRAME]),
        ([SECURITY, XFRAME], "C4009", [SECURITY, CSRF, XFRAME]),
        (["x.Middleware"], "C4009", [CSRF, "x.Middleware"]),
        ([], "C4007", [SECURITY]),
    ],
)
@pytest.mark.parametrize("display", ["[{}]", "({},)"])
def test_middleware_fixers_insert_the_entry_in_its_place(entries, msg_id, expected, display):
    text = "MIDDLEWARE = " + display.format(", ".join(repr(e) for e in entries)) if entries else "MIDDLEWARE = []"
    module = parse(text)
    kind = type(middleware(module))
    assert detect(module, msg_id)
    fix(module, msg_id)
    assert [e.value for e in middleware(module).elts] == expected
    assert type(middleware(module)) is kind
    assert all(e.parent is middleware(module) for e in middleware(module).elts)
    assert not detect(module, msg_id)


@pytest.mark.parametrize(
    "entry, present",
    [
        ("shop.middleware.CsrfViewMiddleware", True),  # a subclass or replacement under the class's name
        ("CsrfViewMiddleware", True),
        ("shop.middleware.CsrfMiddleware", False),
        ("shop.middleware.CsrfViewMiddlewareMixin", False),
    ],
)
def test_a_middleware_entry_counts_by_its_class_name(entry, present):
    module = parse(f"MIDDLEWARE = [{SECURITY!r}, {SESSION!r}, {entry!r}, {XFRAME!r}]\n")
    assert detect(module, "C4009") is not present
    fix(module, "C4009")
    entries = [e.value for e in middleware(module).elts]
    assert entries == [SECURITY, SESSION, entry, XFRAME] if present else [SECURITY, SESSION, CSRF, entry, XFRAME]


@pytest.mark.parametrize(
    "text",
    [
        # Settings that may come from elsewhere are not taken as missing.
        "from .base import *\n",
        "from .base import SECURE_HSTS_SECONDS, SECURE_SSL_REDIRECT\n",
        "import os\nif os.environ.get('PROD'):\n    SECURE_HSTS_SECONDS = 60\n    SECURE_SSL_REDIRECT = True\n",
        "SECURE_HSTS_SECONDS = int(os.environ['HSTS'])\nSECURE_SSL_REDIRECT = env('SSL')\n",
        # The module hands its namespace to code that may set anything.
        "from proj.conf import Production\n\nProduction.load_settings(__name__)\n",
        "import sys\nfor name, value in VALUES.items():\n    setattr(sys.modules[__name__], name, value)\n",
        "import sys\nsys.modules[__name__].__dict__.update(VALUES)\n",
        "globals().update(read_env())\n",
        "for name in NAMES:\n    globals()[name] = True\n",
        "apply(namespace=vars())\n",
    ],
)
def test_settings_bound_elsewhere_are_not_reported_missing(text):
    module = parse(text)
    assert not detect(module, "C4010")
    assert not detect(module, "C4013")


@pytest.mark.parametrize(
    "text",
    [
        "import logging\nlog = logging.getLogger(__name__)\nlogging.getLogger(__name__).setLevel(10)\n",
        "def load():\n    globals().update(read_env())\n",
        "class Conf:\n    def apply(self):\n        globals()['SECURE_SSL_REDIRECT'] = True\n",
        "DEFAULTS = dict(globals())\nSSL = globals().get('SECURE_SSL_REDIRECT')\n",
    ],
)
def test_code_that_only_reads_the_module_name_or_namespace_sets_nothing(text):
    module = parse(text)
    assert detect(module, "C4010")
    assert detect(module, "C4013")


@pytest.mark.parametrize(
    "text",
    [
        "",  # no MIDDLEWARE at all
        "MIDDLEWARE = BASE_MIDDLEWARE + ['a.B']\n",
        "MIDDLEWARE = ['a.B']\nMIDDLEWARE += ['c.D']\n",
        "MIDDLEWARE = [*BASE, 'a.B']\n",
    ],
)
def test_middleware_that_cannot_be_read_is_left_alone(text):
    module = parse(text)
    for msg_id in ["C4007", "C4008", "C4009"]:
        assert not detect(module, msg_id)
        before = module.as_string()
        fix(module, msg_id)
        assert module.as_string() == before


def test_all_rows_on_one_registry_fix_an_insecure_module_once():
    module = parse(INSECURE)
    registry = TransformVisitor()
    for _, fixer, detector in ROWS:
        registry.register_transform(
            nodes.Module,
            getattr(settings, fixer),
            lambda node, detector=getattr(settings, detector): detector(module_node=node, settings_modpath=MODPATH),
        )
    registry.visit(module)
    fixed = module.as_string()
    for _, _, detector in ROWS:
        assert not getattr(settings, detector)(module_node=module, settings_modpath=MODPATH)
    registry.visit(module)
    assert module.as_string() == fixed
    assert "SESSION_COOKIE_HTTPONLY" not in fixed
    assert "SECRET_KEY = 'not-so-secret'" in fixed  # C4005 has no module fixer: remove_node answers it


def statement(module, name):
    return next(s for s in module.body if s.as_string().startswith(name))


@pytest.mark.parametrize(
    "text, name, expected",
    [
        ("import os\nSECRET_KEY = 'abc'\n", "SECRET_KEY", 'SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]'),
        ("SECRET_KEY = 'abc'\n", "SECRET_KEY", 'import os\nSECRET_KEY = os.environ["DJANGO_SECRET_KEY"]'),
        ("SECRET_KEY = os.environ['KEY']\n", "SECRET_KEY", None),
        ("SECRET_KEY = ''\n", "SECRET_KEY", None),
        ("SESSION_COOKIE_HTTPONLY = False\n", "SESSION_COOKIE_HTTPONLY", ""),
        ("SESSION_COOKIE_HTTPONLY = True\n", "SESSION_COOKIE_HTTPONLY", None),
        ("DEBUG = False\n", "DEBUG", None),
    ],
)
def test_remove_node_answers_with_a_span(text, name, expected):
    node = statement(parse(text), name)
    line = node.lineno
    # The answer depends on the statement alone; the parsed source is passed through unread.
    assert settings.remove_node(atok=None, node=node, start=line, end=line) == (line, line, expected)
    if expected:
        assert astroid.parse(expected)  # the suggestion is valid source


def test_transformer_visitor_runs_only_the_requested_fixes_and_records_new_nodes():
    module = parse(INSECURE)
    module.new_nodes, module.replace_other_nodes = [], []
    visitor = settings.build_transformer_visitor(message_ids={"C4010", "C4007", "C2000"}, settings_modpath=MODPATH)
    assert isinstance(visitor, helpers.NodeTransformVisitor)
    visitor.visit(module)
    assert [e.value for e in middleware(module).elts][0] == SECURITY
    assert [n.as_string() for n in module.new_nodes] == ["SECURE_HSTS_SECONDS = 3600"]
    assert module.replace_other_nodes == []
    assert assigned(module, "SECURE_SSL_REDIRECT") is False  # C4013 was not asked for
    assert assigned(module, "SECURE_HSTS_PRELOAD") == "absent"


@pytest.mark.parametrize("modpath", [None, "proj.other"])
def test_transformer_visitor_leaves_other_modules_alone(modpath):
    module = parse(INSECURE)
    before = module.as_string()
    ids = [row[0] for row in ROWS]
    settings.build_transformer_visitor(message_ids=ids, settings_modpath=modpath).visit(module)
    assert module.as_string() == before


def lint(tmp_path, monkeypatch, files, settings_files):
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
    monkeypatch.chdir(tmp_path)
    reporter = CollectingReporter()
    linter = PyLinter(
        options=(
            (
                "settings-files",
                {"default": (), "type": "csv", "metavar": "<file>[,<file>...]", "help": "settings modules"},
            ),
        ),
        reporter=reporter,
    )
    linter.load_default_plugins()
    linter.register_checker(settings.Checker(linter))
    linter.disable("all")
    linter.enable("settings")
    linter.set_option("settings-files", settings_files)
    linter.check([str(tmp_path / "proj")])
    return sorted((m.module, m.line, m.msg_id) for m in reporter.messages)


def test_checker_reports_on_the_settings_modules_named_in_the_option(tmp_path, monkeypatch):
    files = {"proj/__init__.py": "", "proj/settings.py": INSECURE, "proj/other.py": INSECURE}
    found = lint(tmp_path, monkeypatch, files, ["proj.settings"])
    assert found == sorted([
        ("proj.settings", 4, "C4005"),
        ("proj.settings", 6, "C4007"),  # middleware rules are reported on MIDDLEWARE
        ("proj.settings", 6, "C4008"),
        ("proj.settings", 6, "C4009"),
        ("proj.settings", 10, "C4015"),
        ("proj.settings", 11, "C4013"),
        ("proj.settings", 12, "C4012"),
    ] + [
        # missing settings are reported on the statement their fix adds them after: the last one
        ("proj.settings", 12, msg_id)
        for msg_id in ["C4010", "C4011", "C4014", "C4016", "C4017"]
    ])
    assert lint(tmp_path, monkeypatch, files, []) == []


def test_checker_is_quiet_on_a_secure_settings_module_and_honours_disable_comments(tmp_path, monkeypatch):
    quiet = SECURE.replace(
        'SECRET_KEY = os.environ["DJANGO_SECRET_KEY"]', "SECRET_KEY = 'x'  # pylint: disable=hard-coded-secret-key"
    )
    assert "SECRET_KEY = 'x'" in quiet
    files = {"proj/__init__.py": "", "proj/settings.py": quiet}
    assert lint(tmp_path, monkeypatch, files, ["proj.settings"]) == []


def driver_linter():
    from quillmend.staticanalysis import checker

    assert checker.python_checker_classes[1] is settings.Checker
    return checker.create_linter(linter_class=checker.Linter)


def test_driver_linter_reports_on_the_fixture_project_settings(fixture_project_copy):
    linter = driver_linter()
    linter.set_option("settings-files", ["shop.settings"])
    linter.check(["shop/settings.py", "shop/urls.py"])
    records = [r for r in linter.reporter.messages if r["message-id"].startswith("C4")]
    # The fixture reads its key from the environment and lists every middleware; the HTTPS
    # settings are missing and reported on the last statement, which their fix adds them after.
    # The nosniff header is on by default in the series the linter checks.
    assert sorted((r["path"], r["line"], r["message-id"], r["symbol"]) for r in records) == [
        ("shop/settings.py", 45, msg_id, settings.Checker.msgs[msg_id][1])
        for msg_id in ["C4010", "C4011", "C4013", "C4014", "C4016", "C4017"]
    ]
    assert all(r["message"] == {} for r in records)

    quiet = driver_linter()
    quiet.check(["shop/settings.py"])
    assert not [r for r in quiet.reporter.messages if r["message-id"].startswith("C4")]


# The switches and the value each is left at. Django's own defaults, by series: SECURE_CONTENT_TYPE_NOSNIFF
# is on since 3.0 and SESSION_COOKIE_HTTPONLY always was; every other switch is off in every series.
SWITCHES = {
    "C4010": ("SECURE_HSTS_SECONDS", "0", "3600"),
    "C4011": ("SECURE_HSTS_INCLUDE_SUBDOMAINS", "False", "True"),
    "C4012": ("SECURE_CONTENT_TYPE_NOSNIFF", "False", "True"),
    "C4013": ("SECURE_SSL_REDIRECT", "False", "True"),
    "C4014": ("SESSION_COOKIE_SECURE", "False", "True"),
    "C4015": ("SESSION_COOKIE_HTTPONLY", "False", "True"),
    "C4016": ("CSRF_COOKIE_SECURE", "False", "True"),
    "C4017": ("SECURE_HSTS_PRELOAD", "False", "True"),
}
ON_SINCE = {"C4012": (3, 0), "C4015": (1, 11)}


def is_on_by_default(msg_id, series):
    since = ON_SINCE.get(msg_id)
    return since is not None and tuple(int(part) for part in series.split(".")) >= since


@pytest.mark.parametrize("value", ["unset", "off", "on"])
@pytest.mark.parametrize(
    "version, series",
    [
        ("1.11", "1.11"),
        ("2.2", "2.2"),
        ("3.0", "3.0"),
        ("3.1", "3.1"),
        ("3.2", "3.2"),
        ("4.2", "3.2"),  # a series without defaults of its own is checked as the newest one
    ],
)
def test_switches_are_judged_against_the_defaults_of_the_django_series(tmp_path, monkeypatch, version, series, value):
    lines = ["import os", "", 'SECRET_KEY = os.environ["KEY"]', f"MIDDLEWARE = [{SECURITY!r}, {CSRF!r}, {XFRAME!r}]"]
    if value != "unset":
        lines += [f"{name} = {off if value == 'off' else on}" for name, off, on in SWITCHES.values()]
    package = f"conf_{value}_{version.replace('.', '_')}"
    (tmp_path / package).mkdir()
    (tmp_path / package / "__init__.py").write_text("")
    (tmp_path / package / "settings.py").write_text("\n".join(lines) + "\n")
    monkeypatch.chdir(tmp_path)
    linter = driver_linter()
    linter.set_option("settings-files", [f"{package}.settings"])
    linter.set_option("django-version", version)
    linter.check([f"{package}/settings.py"])
    reported = {r["message-id"] for r in linter.reporter.messages if r["message-id"].startswith("C4")}

    if value == "unset":
        expected = {msg_id for msg_id in SWITCHES if not is_on_by_default(msg_id, series)}
    else:
        expected = set(SWITCHES) if value == "off" else set()
    assert reported == expected
    # The fixers' detectors judge alike when told the series.
    module = astroid.parse((tmp_path / package / "settings.py").read_text(), module_name=f"{package}.settings")
    assert {msg_id for msg_id in SWITCHES
            if getattr(settings, ROW_BY_ID[msg_id][2])(module_node=module, settings_modpath=f"{package}.settings",
                                                       django_version=version)} == expected


def test_the_default_settings_of_the_newest_series_are_those_of_the_django_installed():
    from django.conf import global_settings

    from quillmend.staticanalysis import dependencies

    defaults = dependencies.get_default_django_settings("3.2")
    for name, _, _ in SWITCHES.values():
        assert getattr(defaults, name) == getattr(global_settings, name), name
