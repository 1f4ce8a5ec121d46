"""The settings rules over small projects, through the project run and the fixers: the modules the project
names are judged as Django loads each (with what they import everything from), each record stands once on
the module that sets (or lacks) the setting, and every record is fixed there, for good."""
import json
import subprocess
import sys
import textwrap
import uuid
import warnings

import pytest

from quillmend.staticanalysis import checker, constants, meta, suggest, transformer

SETTINGS_IDS = constants.TRANSFORMABLE_SETTINGS_RULES

SETDEFAULT = 'import os\n\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "{package}.settings.production")\n'

# manage.py names dev, wsgi.py production; both import everything from base. base switches the SSL
# redirect and the nosniff header off (dev leaves them so: one record each, on base; the header is on by
# default in Django 3.2, the series checked, so only where it is switched off), sets the session cookie
# for both, and lists a
# project's own CsrfViewMiddleware. Next to them a comment-only __init__.py, a helper module and a module
# whose name holds "settings": none is a settings module.
SPLIT = {
    "{package}/__init__.py": "",
    "{package}/wsgi.py": SETDEFAULT,
    "{package}/middleware.py": (
        "from django.middleware.csrf import CsrfViewMiddleware as Base\n\n\n"
        "class CsrfViewMiddleware(Base):\n    pass\n"
    ),
    "{package}/settings/__init__.py": '"""One settings module per environment."""\n# base.py holds what they share\n',
    "{package}/settings/base.py": """\
        import os

        SECRET_KEY = os.environ["SECRET_KEY"]
        MIDDLEWARE = [
            "django.middleware.security.SecurityMiddleware",
            "django.contrib.sessions.middleware.SessionMiddleware",
            "{package}.middleware.CsrfViewMiddleware",
            "django.middleware.clickjacking.XFrameOptionsMiddleware",
        ]
        SECURE_SSL_REDIRECT = False  # expect: C4013
        SECURE_CONTENT_TYPE_NOSNIFF = False  # expect: C4012
        SESSION_COOKIE_SECURE = True
        """,
    "{package}/settings/dev.py": """\
        from .base import *

        DEBUG = True  # expect: C4010, C4011, C4016, C4017
        """,
    "{package}/settings/production.py": """\
        from .base import *

        SECURE_SSL_REDIRECT = True
        SECURE_HSTS_SECONDS = 3600
        CSRF_COOKIE_SECURE = True  # expect: C4011, C4017

        try:
            from .local import *
        except ImportError:
            pass
        """,
    "{package}/settings/parsers.py": "def get_bool_from_env(name):\n    return False\n",
    "{package}/graphql/__init__.py": "",
    "{package}/graphql/site_settings_update.py": "FIELDS = ['title']\n",
}

# Nothing names a settings module: the modules of the settings package are taken by their file names,
# less the one the others import everything from; the comment-only __init__.py sets nothing.
UNNAMED = {
    "{package}/__init__.py": "",
    "{package}/settings/__init__.py": "# settings live in the modules beside me\n",
    "{package}/settings/base.py": """\
        SECRET_KEY = "hard-coded"  # expect: C4005
        MIDDLEWARE = []  # expect: C4007, C4008, C4009
        """,
    "{package}/settings/local.py": """\
        from .base import *  # expect: C4010, C4011, C4013, C4014, C4016, C4017
        """,
}

# A project that asks for Django 2.2, whose nosniff header is off by default: left unset, it is reported
# and fixed too.
DJANGO_2_2 = {
    "requirements.txt": "Django>=2.2,<2.3\n",
    "{package}/__init__.py": "",
    "{package}/settings.py": """\
        import os

        SECRET_KEY = os.environ["SECRET_KEY"]  # expect: C4010, C4011, C4012, C4013, C4014, C4016, C4017
        """,
}

PROJECTS = {
    "split package": ("{package}.settings.dev", SPLIT),
    "named by nothing": ("{package}.nowhere", UNNAMED),
    "Django 2.2": ("{package}.settings", DJANGO_2_2),
}


@pytest.fixture(params=PROJECTS.values(), ids=PROJECTS.keys())
def project(request, tmp_path, monkeypatch, write_tree, manage_py):
    """The project in tmp_path/project as the working directory; its package has a name of its own
    (astroid keeps modules by name for the process)."""
    named, files = request.param
    package = f"site_{uuid.uuid4().hex[:8]}"
    fill = lambda text: text.replace("{package}", package)
    root = write_tree(tmp_path / "project", {
        "manage.py": manage_py(fill(named)),
        **{fill(name): textwrap.dedent(fill(text)) for name, text in files.items()},
    })
    monkeypatch.chdir(root)
    return root


def python_files(root):
    return {path.relative_to(root).as_posix(): None for path in sorted(root.rglob("*.py"))}


def settings_records(root, jobs=0):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        records = checker.get_messages(str(root), python_files(root), jobs=jobs)
    return sorted((r["path"], r["line"], r["message-id"]) for r in records if r["message-id"] in SETTINGS_IDS)


def marks(root, expected_marks):
    return sorted((path, line, message_id) for path in python_files(root)
                  for line, message_id in expected_marks(root / path))


def test_the_run_judges_the_modules_django_loads(project, expected_marks):
    assert settings_records(project) == marks(project, expected_marks)


def test_parallel_jobs_judge_the_same(project, expected_marks):
    assert settings_records(project, jobs=2) == marks(project, expected_marks)


def test_review_suggestions_stand_on_every_record(project):
    records = settings_records(project)
    comments = [{"path": path, "line": line, "message-id": message_id, "body": "x"} for path, line, message_id in records]
    answers = suggest.suggest_fixes(comments, str(project))
    for path, line, message_id in records:
        assert any(a["path"] == path and a.get("start_line", a["line"]) <= line <= a["line"]
                   and "```suggestion" in a["body"] for a in answers), (path, line, message_id)


# The second run is made in a new process: the one that linted first keeps the trees it built.
SECOND_RUN = """
import json, sys, warnings
warnings.simplefilter("ignore")
from quillmend.staticanalysis import checker, constants
root, files = sys.argv[1], json.loads(sys.argv[2])
records = checker.get_messages(root, dict.fromkeys(files))
print(json.dumps([[r["path"], r["line"], r["message-id"]] for r in records if r["message-id"] in constants.TRANSFORMABLE_SETTINGS_RULES]))
"""


def test_whole_file_fixes_leave_nothing_to_report(project):
    whitelist = {}
    for path, line, message_id in settings_records(project):
        whitelist.setdefault(path, {}).setdefault(line, []).append(message_id)
    before = {path: (project / path).read_text() for path in python_files(project)}
    written = transformer.trasform_files_in_place(str(project), whitelist)
    assert sorted(written) == sorted(whitelist)

    done = subprocess.run([sys.executable, "-c", SECOND_RUN, str(project), json.dumps(list(python_files(project)))],
                          cwd=project, capture_output=True, text=True, check=True)
    assert json.loads(done.stdout) == []
    # Only the whitelisted files changed, each keeping every line no fix rewrites.
    rewritten = ("SECURE_SSL_REDIRECT = False", "SECURE_CONTENT_TYPE_NOSNIFF = False", 'SECRET_KEY = "', "MIDDLEWARE = []")
    for path, text in before.items():
        after = (project / path).read_text()
        assert (after == text) == (path not in whitelist)
        assert all(line in after.splitlines() for line in text.splitlines() if not line.startswith(rewritten))


def test_settings_modules_of_the_projects(project):
    package = next(p.name for p in project.iterdir() if p.name.startswith("site_"))
    # Taken by name, the comment-only __init__.py is a settings module too: it has nothing to report.
    if (project / package / "wsgi.py").exists():
        expected = ["settings.dev", "settings.production"]
    elif (project / "requirements.txt").exists():
        expected = ["settings"]
    else:
        expected = ["settings", "settings.local"]
    assert list(meta.get_settings_files(str(project))) == [f"{package}.{name}" for name in expected]
