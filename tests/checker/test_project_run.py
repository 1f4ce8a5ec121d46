"""The project run over the bundled Django project and small variations of it."""
import logging
import os
import pathlib

import pytest

from quillmend.staticanalysis import checker, message_templates, meta
from quillmend.staticanalysis.checkers import templates

BROKEN = "catalog/broken.py"
BROKEN_SOURCE = "import os\n\ndef broken(:\n    pass\n"  # E0001 on line 3


@pytest.fixture
def project(fixture_project_copy):
    return fixture_project_copy


def all_files(root):
    return meta.get_files_to_check_in_project(["."], project_root=str(root))


def python_records(records):
    return [record for record in records if "obj" in record]


class AnchorChecker(templates.Checker):
    """A template rule for these tests: every <a> tag is a C7000."""

    def visit_a(self, attrs):
        self.add_message("C7000", args={"url": dict(attrs).get("href")})


@pytest.fixture
def anchor_rule(monkeypatch):
    monkeypatch.setattr(checker, "html_checker_classes", [AnchorChecker])


def test_run_over_the_fixture_project(project, anchor_rule, expected_marks):
    files = all_files(project)
    files["META"] = None
    records = checker.get_messages(str(project), files)

    meta_message = records[-1]
    assert meta_message["message-id"] == "C1000" and meta_message["path"] == "requirements.txt"
    assert meta_message["body"]["minor"] == "3.1"
    body = records[:-1]
    # Python records (linter form) first, then template records (template form).
    kinds = ["python" if "obj" in record else "template" for record in body]
    assert kinds == sorted(kinds)
    known = set(checker.get_all_message_codes())
    for record in python_records(body):
        assert list(record) == ["type", "module", "obj", "line", "column", "path", "symbol", "message", "message-id"]
        assert record["message-id"] in known and record["path"] in files
    assert sorted((r["path"], r["line"]) for r in body if "hint" in r) == [
        # The stand-in rule takes every <a>; the static URL rules it inherits still report.
        ("catalog/templates/catalog/about.html", 4), ("catalog/templates/catalog/about.html", 8),
        ("catalog/templates/catalog/about.html", 9), ("catalog/templates/catalog/about.html", 9),
        ("catalog/templates/catalog/about.html", 10), ("catalog/templates/catalog/about.html", 11),
        ("catalog/templates/catalog/book_detail.html", 5), ("catalog/templates/catalog/book_list.html", 7)]
    # The settings module that manage.py's main() names is linted as such.
    assert {(r["line"], r["message-id"]) for r in body if r["path"] == "shop/settings.py"} == \
        expected_marks(project / "shop/settings.py")


def test_requested_lines_filter_python_and_template_records(project, anchor_rule):
    (project / BROKEN).write_text(BROKEN_SOURCE)
    files = all_files(project)
    everything = checker.get_messages(str(project), files)
    assert {"path": BROKEN, "line": 3, "message": "Syntax Error", "message-id": "E0001"}.items() <= \
        next(r for r in everything if r["path"] == BROKEN).items()

    some_lines = {path: None for path in files}
    some_lines[BROKEN] = [1, 2]
    some_lines["catalog/templates/catalog/book_list.html"] = range(1, 7)
    assert checker.get_messages(str(project), some_lines) == [
        r for r in everything
        if r["path"] != BROKEN and r["path"] != "catalog/templates/catalog/book_list.html"]

    some_lines[BROKEN] = {3}
    records = checker.get_messages(str(project), some_lines)
    assert [r["line"] for r in records if r["path"] == BROKEN] == [3]


def test_disable_list(project, anchor_rule):
    (project / BROKEN).write_text(BROKEN_SOURCE)
    files = {BROKEN: None, "catalog/templates/catalog/book_detail.html": None}
    assert {r["message-id"] for r in checker.get_messages(str(project), files)} == {"E0001", "C7000"}
    # Template records are dropped by id; the list also reaches the lint engine as its option.
    records = checker.get_messages(str(project), files, config={"disable": ["C7000"]})
    assert [r["message-id"] for r in records] == ["E0001"]
    records = checker.get_messages(str(project), files, config={"disable": ["hard-coded-url"]})
    assert [r["message-id"] for r in records] == ["E0001", "C7000"]


def test_meta_only(project, tmp_path):
    assert [r["message-id"] for r in checker.get_messages(str(project), {"META": None})] == ["C1000"]
    empty = tmp_path / "empty"
    empty.mkdir()
    assert checker.get_messages(str(empty), {"META": None}) == []


def test_keys_with_capital_suffixes_are_ignored(project, anchor_rule):
    (project / "LOUD.PY").write_text(BROKEN_SOURCE)
    files = {"LOUD.PY": None, "missing.HTML": None, "catalog/templates/catalog/book_detail.html": None}
    assert [r["path"] for r in checker.get_messages(str(project), files)] == [
        "catalog/templates/catalog/book_detail.html"]


def refuse_reading(path, monkeypatch):
    """A template the process may not read: its file mode says so, and where the superuser's reads
    pass file modes, the open itself refuses."""
    path.chmod(0)
    if os.geteuid() != 0:
        return
    real_open = os.open

    def refusing_open(name, *args, **kwargs):
        if os.path.realpath(name) == os.path.realpath(path):
            raise PermissionError(13, "Permission denied", os.fspath(name))
        return real_open(name, *args, **kwargs)

    monkeypatch.setattr(os, "open", refusing_open)


@pytest.mark.parametrize("content, reason", [
    (b'<a href="/x">\xff\xfe\xfa</a>\n', "UnicodeDecodeError"),  # binary
    ('<a href="/caf\xe9/">caf\xe9</a>\n'.encode("latin-1"), "UnicodeDecodeError"),
    ('<a href="/x">x</a>\n'.encode("utf-16"), "UnicodeDecodeError"),
    (None, "PermissionError"),  # unreadable
], ids=["binary", "latin-1", "utf-16", "unreadable"])
def test_a_template_that_cannot_be_checked_is_a_fatal_record_and_the_run_goes_on(project, anchor_rule, caplog,
                                                                                   monkeypatch, content, reason):
    bad = project / "catalog/templates/catalog/bad.html"
    bad.write_bytes(content or b'<a href="/x">x</a>\n')
    (project / BROKEN).write_text(BROKEN_SOURCE)
    if content is None:
        refuse_reading(bad, monkeypatch)
    files = {"catalog/templates/catalog/bad.html": None, "catalog/templates/catalog/book_detail.html": None,
             BROKEN: None}
    with caplog.at_level(logging.ERROR, logger="quillmend.staticanalysis.checker"):
        records = checker.get_messages(str(project), files)
    [fatal] = [r for r in records if r["path"] == "catalog/templates/catalog/bad.html"]
    assert (fatal["message-id"], fatal["type"], fatal["line"]) == ("F0001", "fatal", 1)
    assert reason in fatal["message"]
    # The other template and the Python files are still checked.
    assert {r["path"] for r in records} == {"catalog/templates/catalog/book_detail.html", BROKEN,
                                            "catalog/templates/catalog/bad.html"}
    assert any("bad.html" in r.getMessage() and reason in r.getMessage() for r in caplog.records)


def dropped_warnings(caplog):
    return [r.getMessage() for r in caplog.records
            if r.name == "quillmend.staticanalysis.checker" and r.levelno == logging.WARNING and "Dropping" in r.getMessage()]


def test_a_rule_record_without_message_text_is_dropped_with_one_warning_per_run(project, monkeypatch, caplog):
    """A rule whose text is missing from message_templates loses its records: the run says so, once per id,
    and only for records of the requested lines."""
    (project / "catalog/services_too.py").write_text((project / "catalog/services.py").read_text())
    monkeypatch.delattr(message_templates, "C9000")
    files = {"catalog/services.py": None, "catalog/services_too.py": None}
    caplog.set_level(logging.WARNING, logger="quillmend.staticanalysis.checker")
    for _ in range(2):
        caplog.clear()
        ids = {r["message-id"] for r in checker.get_messages(str(project), files)}
        assert "C9002" in ids and "C9000" not in ids
        assert dropped_warnings(caplog) == [
            "Dropping the records of message C9000: message_templates has no text for it."]
    caplog.clear()
    checker.get_messages(str(project), {"catalog/services.py": [1]})
    assert dropped_warnings(caplog) == []


def test_engine_records_without_message_text_are_dropped_silently(project, caplog):
    # An unknown option or message id in a `pylint:` comment is the engine's own record, not a rule's.
    (project / "catalog/pragmas.py").write_text("x = 1  # pylint: foo=bar\ny = 2  # pylint: disable=no-such-id\n")
    caplog.set_level(logging.WARNING, logger="quillmend.staticanalysis.checker")
    linter = checker.create_linter(linter_class=checker.Linter)
    linter.check(["catalog/pragmas.py"])
    assert {r["message-id"] for r in linter.reporter.messages} >= {"E0011", "W0012"}
    assert checker.get_messages(str(project), {"catalog/pragmas.py": None}) == []
    assert dropped_warnings(caplog) == []


def test_unknown_ids_are_dropped_and_fatal_records_logged(project, monkeypatch, caplog):
    (project / BROKEN).write_text(BROKEN_SOURCE)
    monkeypatch.delattr(message_templates, "E0001")
    assert "E0001" not in checker.get_all_message_codes()
    assert checker.get_messages(str(project), {BROKEN: None}) == []

    caplog.set_level(logging.DEBUG, logger="quillmend.staticanalysis.checker")
    records = checker.get_messages(str(project), {"catalog/missing.py": None})
    fatal = [r for r in caplog.records if r.getMessage().startswith("Fatal message ")]
    assert fatal and fatal[0].levelno == logging.ERROR and fatal[0].name == "quillmend.staticanalysis.checker"
    # The line reads as text: the id, symbol, path and the engine's message, not a raw record.
    assert fatal[0].getMessage() == "Fatal message F0001 (fatal) on catalog/missing.py: No module named catalog/missing.py"
    assert all(r["type"] == "fatal" for r in records)


@pytest.mark.parametrize("arguments, error, text", [
    ({"files": ["catalog/models.py"]}, TypeError, "files must be a mapping"),
    ({"files": {pathlib.PurePath("catalog/models.py"): None}}, TypeError, "files must have str keys"),
    ({"config": ["C2000"]}, TypeError, "config must be a mapping"),
    ({"project_root": None}, TypeError, "project_root must be a path"),
    ({"project_root": b"."}, TypeError, "project_root must be a path"),
    ({"project_root": "missing"}, FileNotFoundError, "project_root: no such directory"),
    ({"project_root": "manage.py"}, ValueError, "project_root must name a directory"),
    ({"config": {5: 1}}, TypeError, "config must have str keys.*5"),
    # Values the lint engine's option parser refuses: each used to end the host with SystemExit(2).
    ({"config": {"max-columns": "abc"}}, ValueError, "^config: .* value 'abc' of the option 'max-columns'"),
    ({"config": {"max_columns": 2.5}}, ValueError, "value 2.5 of the option 'max_columns'"),
    ({"config": {"disable": ["-C2000"]}}, ValueError, r"value \['-C2000'\] of the option 'disable'"),
    ({"config": {"jobs": "many"}}, ValueError, "value 'many' of the option 'jobs'"),
    ({"config": {"directories": "catalog"}}, ValueError, "option 'directories' takes a list.*'catalog'"),
    ({"jobs": "abc"}, TypeError, "jobs must be an int.*'abc'"),
    ({"jobs": None}, TypeError, "jobs must be an int"),
    ({"jobs": True}, TypeError, "jobs must be an int"),
    ({"default_django_version": 3.2}, TypeError, "default_django_version must be a Django series"),
    ({"default_django_version": "-x"}, ValueError, "^default_django_version: .* value '-x'"),
], ids=["files-list", "files-path-keys", "config-list", "root-none", "root-bytes", "root-missing", "root-file",
        "config-int-key", "option-not-int", "option-float", "option-dash", "engine-option", "directories-text",
        "jobs-text", "jobs-none", "jobs-bool", "version-float", "version-dash"])
def test_wrong_arguments_are_refused_before_any_work(project, opened_files, capfd, arguments, error, text):
    call = {"project_root": str(project), "files": {"catalog/models.py": None}, **arguments}
    with pytest.raises(error, match=text):
        checker.get_messages(**call)
    assert not [path for path in opened_files if path.startswith(str(project))]
    # The engine's parser wrote nothing of its own (a usage line) to the host's output.
    assert capfd.readouterr() == ("", "")


def test_configuration_merge_and_log(project, caplog):
    (project / "pyproject.toml").write_text('[tool.quillmend]\ndisable = ["C7001"]\nignore = ["migrations"]\n')
    caplog.set_level(logging.DEBUG, logger="quillmend.staticanalysis.checker")
    checker.get_messages(str(project), {}, config={"disable": ["C7000"], "django-version": "2.2"})
    [line] = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Using config: ")]
    assert line == "Using config: " + str({"disable": ["C7000"], "ignore": ["migrations"],
                                            "django-version": "2.2"}) + "\n"


def test_linter_options(project, monkeypatch):
    """The configuration's keys but `directories` become options, before the driver's three."""
    # The fixture's manage.py names the settings module inside main(), as Django's template does.
    seen = []
    real_create_linter = checker.create_linter

    def create_linter(**kwargs):
        linter = real_create_linter(**kwargs)
        real_set_option = linter.set_option

        def set_option(name, value):
            seen.append((name, value))
            real_set_option(name, value)

        linter.set_option = set_option
        return linter

    monkeypatch.setattr(checker, "create_linter", create_linter)
    config = {"directories": ["catalog"], "disable": ["C2000"], "django-version": "2.2"}
    checker.get_messages(str(project), {}, config=config)
    assert seen == [
        ("disable", ["C2000"]), ("django-version", "2.2"),
        ("django-version", "3.1"), ("settings-files", ["shop.settings"]), ("root-urlconf", "shop.urls")]

    seen.clear()
    (project / "requirements.txt").unlink()
    checker.get_messages(str(project), {})
    assert ("django-version", "3.2") in seen
    seen.clear()
    checker.get_messages(str(project), {}, default_django_version="2.0")
    assert ("django-version", "2.0") in seen


def test_absolute_record_paths_become_relative(project):
    (project / BROKEN).write_text(BROKEN_SOURCE)
    absolute = str(project / BROKEN)
    records = checker.get_python_messages(str(project), {BROKEN: None, absolute: None}, "3.2")
    assert {r["path"] for r in records} == {BROKEN}


SERVICES = "catalog/services.py"
TEMPLATE = "catalog/templates/catalog/about.html"
# A module and a template of the fixture project, the ids of the records each has, and some of its lines.
FILES = {"module": (SERVICES, {"C9000", "C9002"}, [5, 9]), "template": (TEMPLATE, {"C7000", "C7001"}, [4, 9])}


@pytest.mark.parametrize("key, working_directory", [
    (lambda root, path: "./" + path, "root"),
    (lambda root, path: str(root / path), "root"),
    (lambda root, path: str(root / "catalog" / ".." / path), "root"),
    # An absolute key reads the same file from any working directory.
    (lambda root, path: str(root / path), "elsewhere"),
], ids=["dot-relative", "absolute", "absolute-with-dot-dot", "absolute-from-elsewhere"])
@pytest.mark.parametrize("some_lines", [False, True], ids=["every-line", "some-lines"])
@pytest.mark.parametrize("kind", FILES)
def test_a_key_inside_the_root_names_the_same_file_however_it_is_spelt(project, tmp_path, monkeypatch, key,
                                                                        working_directory, some_lines, kind):
    """Its records carry the file's path below the root, as for the plain relative key."""
    path, message_ids, lines = FILES[kind]
    lines = lines if some_lines else None

    def run(files):
        return sorted((r["path"], r["line"], r["message-id"]) for r in checker.get_messages(str(project), files))

    expected = run({path: lines})
    assert {message_id for _, _, message_id in expected} >= message_ids
    spelt = key(project, path)
    if working_directory == "elsewhere":
        monkeypatch.chdir(tmp_path)
    assert run({spelt: lines}) == expected


@pytest.mark.parametrize("working_directory, keys, warned", [
    ("root", [SERVICES, TEMPLATE], False),
    ("link to the root", [SERVICES], False),
    ("elsewhere", ["{root}/" + SERVICES, "META"], False),
    ("elsewhere", [SERVICES, "catalog/models.py", "META"], True),
    ("below the root", ["catalog/services.py"], True),
])
def test_relative_keys_read_outside_the_root_are_warned_about_once(project, tmp_path, monkeypatch, caplog,
                                                                    working_directory, keys, warned):
    os.symlink(project, tmp_path / "alias")
    monkeypatch.chdir({"root": project, "link to the root": tmp_path / "alias", "elsewhere": tmp_path,
                       "below the root": project / "catalog"}[working_directory])
    with caplog.at_level(logging.WARNING, logger="quillmend.staticanalysis.checker"):
        checker.get_messages(str(project), {key.format(root=project): None for key in keys})
    said = [r.getMessage() for r in caplog.records if r.getMessage().startswith("The relative keys")]
    assert said == ([f"The relative keys of files ({keys[0]!r} among them) are read relative to the working "
                     f"directory {os.getcwd()!r}, which is not the project root {str(project)!r}."] if warned else [])


@pytest.mark.parametrize("path, asked, found", [
    (SERVICES, [5, 9], [(5, "C9000"), (9, "C9002")]),
    (TEMPLATE, [4, 9, 8], [(4, "C7001"), (8, "C7001"), (9, "C7000")]),
])
def test_keys_naming_one_file_ask_for_their_lines_together(project, path, asked, found):
    spellings = [path, str(project / path), "./" + path]
    files = {spelt: [line] for spelt, line in zip(spellings, asked)}
    records = checker.get_messages(str(project), files)
    assert sorted((r["path"], r["line"], r["message-id"]) for r in records) == [(path, *item) for item in found]


def test_parallel_jobs_give_the_same_records(project, monkeypatch):
    monkeypatch.setattr(checker, "FILES_PER_WORKER", 1)  # a worker even for this small project
    (project / BROKEN).write_text(BROKEN_SOURCE)
    files = all_files(project)
    key = lambda r: (r["path"], r["line"], r["column"], r["message-id"])
    assert sorted(checker.get_messages(str(project), files, jobs=2), key=key) == \
        sorted(checker.get_messages(str(project), files), key=key)


@pytest.mark.parametrize("jobs, files, per_worker, workers", [
    (4, 9, 10, 1),  # a small project is checked in this process
    (4, 25, 10, 2),
    (4, 500, 10, 4),
    (2, 3, 1, 2),
    (1, 500, 10, 1),
    (0, 500, 10, 0),
])
def test_workers_of_a_parallel_run(project, monkeypatch, jobs, files, per_worker, workers):
    """At most `jobs` worker processes, one for every FILES_PER_WORKER Python files."""
    monkeypatch.setattr(checker, "FILES_PER_WORKER", per_worker)
    asked = []

    def create_linter(linter_class, jobs):
        asked.append(jobs)
        raise RuntimeError("stop before checking")

    monkeypatch.setattr(checker, "create_linter", create_linter)
    keys = {f"catalog/generated_{number}.py": None for number in range(files)}
    with pytest.raises(RuntimeError, match="stop before checking"):
        checker.get_python_messages(str(project), keys, "3.2", jobs=jobs)
    assert asked == [workers]


@pytest.mark.parametrize("caller, during", [
    ((700, 10, 10), (20000, 10, 10)),
    ((900, 5, 3), (20000, 5, 3)),
    ((50000, 10, 10), (50000, 10, 10)),  # never lowered
    ((0, 10, 10), (0, 10, 10)),  # collection switched off by the caller stays off
])
@pytest.mark.parametrize("fails", [False, True])
def test_collector_threshold_of_the_check(project, monkeypatch, caller, during, fails):
    """The engine checks with a raised first-generation threshold; the caller's comes back."""
    import gc

    seen = []
    real_create_linter = checker.create_linter

    def create_linter(**kwargs):
        linter = real_create_linter(**kwargs)
        real_check = linter.check

        def check(**kwargs):
            seen.append(gc.get_threshold())
            if fails:
                raise RuntimeError("check failed")
            return real_check(**kwargs)

        linter.check = check
        return linter

    monkeypatch.setattr(checker, "create_linter", create_linter)
    saved = gc.get_threshold()
    gc.set_threshold(*caller)
    try:
        if fails:
            with pytest.raises(RuntimeError, match="check failed"):
                checker.get_python_messages(str(project), {"catalog/models.py": None}, "3.2")
        else:
            checker.get_python_messages(str(project), {"catalog/models.py": None}, "3.2")
        assert gc.get_threshold() == caller
    finally:
        gc.set_threshold(*saved)
    assert seen == [during]


def test_answers_kept_during_a_run_are_dropped_with_it(project):
    from quillmend.staticanalysis import helpers

    files = all_files(project)
    first = checker.get_messages(str(project), files)
    # Nothing a run learnt about classes outlives it (it would keep the run's trees alive in a host).
    assert getattr(helpers, "_run_caches", None) is None
    assert checker.get_messages(str(project), files) == first
    assert getattr(helpers, "_run_caches", None) is None
