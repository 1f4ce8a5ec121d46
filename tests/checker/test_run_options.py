"""The options of a project run: names that are no option of the lint are warned about and left out, the
project's own configuration costs only its bad values, the lint engine's option parser never ends the
host (it raised SystemExit for a value it refused), prints nothing and walks nothing outside the project
root, and the engine's `jobs` gets no more workers than the argument."""
import logging
import os
import re

import pytest

from quillmend.staticanalysis import checker, transformer

MODELS = "catalog/models.py"  # its model on line 11 has two fields: C2001 once max-columns is 1


@pytest.fixture
def project(fixture_project_copy):
    return fixture_project_copy


@pytest.fixture
def warnings_of(caplog):
    caplog.set_level(logging.WARNING)
    return lambda name: [r.getMessage() for r in caplog.records if r.name == f"quillmend.staticanalysis.{name}"]


def tall_model_lines(records):
    return [r["line"] for r in records if r["message-id"] == "C2001"]


@pytest.mark.parametrize("config, applied, warning", [
    ({"max-colums": 1}, False, "'max-colums' (did you mean 'max-columns'?)"),
    # The engine would read a prefix as the option it begins: it is no option name, and not applied.
    ({"max-col": 1}, False, "'max-col' (did you mean 'max-columns'?)"),
    ({"max": 1}, False, "'max'"),
    ({"max-columns": 1, "Colour": "blue"}, True, "'Colour'"),
    ({"max_columns": "1"}, True, None),
], ids=["typo", "prefix", "ambiguous-prefix", "unknown-beside-known", "underscore-spelling"])
def test_unknown_option_names_are_warned_once_and_left_out(project, warnings_of, config, applied, warning):
    records = checker.get_messages(str(project), {MODELS: None}, config=config)
    assert tall_model_lines(records) == ([11] if applied else [])
    named = [w for w in warnings_of("checker") if w.startswith("Ignoring config keys")]
    assert named == ([f"Ignoring config keys that name no option of the lint: {warning}."] if warning else [])


def test_the_projects_own_bad_settings_cost_only_themselves(project, warnings_of):
    (project / "pyproject.toml").write_text(
        '[tool.quillmend]\nmax-columns = 1\ndisable = ["C2001"]\nignore = ["-x"]\nenable = ["--max"]\n')
    records = checker.get_messages(str(project), {MODELS: None}, config={"max-columns": 1})
    # The host's max-columns applies; the project's disable still holds, its refused values do not.
    assert tall_model_lines(records) == []
    assert [w for w in warnings_of("meta") if "name no setting" in w] == [
        f"Ignoring keys of [tool.quillmend] in {project}/pyproject.toml that name no setting: 'max-columns' "
        "(it takes disable, enable, ignore, directories)."]
    refused = [w for w in warnings_of("meta") if "of the project's [tool.quillmend]" in w]
    assert [w.split(":")[0] for w in refused] == [
        "Ignoring \"enable\" of the project's [tool.quillmend]", "Ignoring \"ignore\" of the project's [tool.quillmend]"]
    assert "value ['-x'] of the option 'ignore'" in refused[1]


@pytest.mark.parametrize("root_urlconf", ["-x", "--max"])
def test_a_project_value_the_engine_refuses_is_a_warning(project, warnings_of, capfd, root_urlconf):
    settings = project / "shop" / "settings.py"
    settings.write_text(settings.read_text().replace('ROOT_URLCONF = "shop.urls"', f'ROOT_URLCONF = "{root_urlconf}"'))
    records = checker.get_messages(str(project), {MODELS: None}, config={"max-columns": 1})
    assert tall_model_lines(records) == [11]
    [warning] = [w for w in warnings_of("checker") if w.startswith("Not using")]
    assert warning.startswith(f"Not using the project's root-urlconf: the lint engine refuses the value '{root_urlconf}'")
    assert "usage:" not in capfd.readouterr().err


@pytest.mark.parametrize("call", [
    lambda: checker.check_code("x = 1\n", "a.py", "-x"),
    lambda: transformer.transform_code("x = 1\n", "a.py", "--max"),
    lambda: checker.create_linter(linter_class=checker.Linter).set_option("max-models", "ten"),
], ids=["check-code", "transform-code", "set-option"])
def test_a_value_the_engine_refuses_is_a_value_error(project, capfd, call):
    with pytest.raises(ValueError, match="the lint engine refuses the value"):
        call()
    assert "usage:" not in capfd.readouterr().err


# --- values at the engine's limits ----------------------------------------------------------------


@pytest.mark.parametrize("config", [
    {"exit-zero": "-h"},  # a yes/no option: the parser printed its whole usage text on standard output
    {"persistent": "--help"},
    {"disable": ["-h"]},
    {"max-columns": "--jobs=64"},  # the value set another option
], ids=["yes-no-short", "yes-no-long", "list", "another-option"])
def test_a_value_the_engine_would_read_as_an_option_is_refused_and_nothing_is_printed(project, capfd, config):
    with pytest.raises(ValueError) as refused:
        checker.get_messages(str(project), {MODELS: None}, config=config)
    out, err = capfd.readouterr()
    assert out == "" and "usage" not in err
    [(option, value)] = config.items()
    assert str(refused.value) == (f"config: the lint engine refuses the value {value!r} of the option {option!r} "
                                  "(it would read the value as an option)")


def test_negative_numbers_and_texts_with_blanks_are_values(project):
    records = checker.get_messages(str(project), {MODELS: None}, config={"max-columns": "-1", "ignore": ["- x"]})
    assert 11 in tall_model_lines(records)


@pytest.mark.parametrize("jobs, config, files, workers", [
    (0, {"jobs": 64}, 10, 1),  # as for jobs=64: a small project is linted in this process
    (0, {"jobs": 64}, 25, 2),
    (2 ** 70, {}, 25, 2),
    (0, {"jobs": 2 ** 70}, 25, 2),
    (8, {"jobs": "3"}, 500, 3),  # the configuration's value stands in for the argument
])
def test_jobs_in_the_configuration_get_the_workers_the_argument_gets(project, monkeypatch, jobs, config, files,
                                                                   workers):
    asked = []

    def check(self, files_or_modules):
        asked.append(self.config.jobs)
        raise RuntimeError("stop before checking")

    monkeypatch.setattr(checker.Linter, "check", check)
    keys = {f"catalog/generated_{number}.py": None for number in range(files)}
    with pytest.raises(RuntimeError, match="stop before checking"):
        checker.get_python_messages(str(project), keys, "3.2", config=config, jobs=jobs)
    assert asked == [workers]


def test_jobs_beyond_the_machines_integers_lint_as_any_other_number(project):
    expected = checker.get_messages(str(project), {MODELS: None})
    assert checker.get_messages(str(project), {MODELS: None}, jobs=2 ** 70) == expected
    assert checker.get_messages(str(project), {MODELS: None}, config={"jobs": 2 ** 70}) == expected


@pytest.fixture
def outside(tmp_path):
    """A directory tree beside the project root."""
    (tmp_path / "outside" / "a" / "b").mkdir(parents=True)
    return tmp_path / "outside"


def outside_listings(listed_directories, outside):
    return [directory for directory in listed_directories if directory.startswith(str(outside))]


@pytest.mark.parametrize("value", [
    "{outside}/**",
    ["catalog", "{outside}/*"],
    "../outside/**",
    "$QM_OUTSIDE/a/*",
    "catalog/../../outside",
], ids=["absolute", "among-others", "dot-dot", "variable", "dot-dot-after-a-directory"])
def test_source_roots_outside_the_project_root_are_refused_before_anything_is_listed(
        project, outside, monkeypatch, listed_directories, value):
    monkeypatch.setenv("QM_OUTSIDE", str(outside))
    value = [item.format(outside=outside) for item in value] if isinstance(value, list) else value.format(outside=outside)
    with pytest.raises(ValueError, match=r"^config: the value .* of the option 'source-roots' leads outside the "
                                         r"project root: '(\.\.|\$QM_OUTSIDE|catalog/\.\.|/)"):
        checker.get_messages(str(project), {MODELS: None}, config={"source-roots": value})
    assert outside_listings(listed_directories, outside) == []


def test_source_root_patterns_name_directories_below_the_project_root_only(project, outside, monkeypatch,
                                                                          listed_directories):
    for directory in ("lib/a/b", "lib/.cache", "docs"):
        (project / directory).mkdir(parents=True)
    os.symlink(outside, project / "lib" / "link")
    used = []

    def check(self, files_or_modules):
        used.append(list(self.config.source_roots))
        raise RuntimeError("stop before checking")

    monkeypatch.setattr(checker.Linter, "check", check)
    with pytest.raises(RuntimeError, match="stop before checking"):
        checker.get_messages(str(project), {MODELS: None}, config={"source-roots": ["l*/**", "docs", "nowhere/*"]})
    # Hidden directories are left out, as the glob leaves them out; the link out of the root is not followed.
    assert used == [[str(project / "lib"), str(project / "lib/a"), str(project / "lib/a/b"), str(project / "docs")]]
    assert outside_listings(listed_directories, outside) == []
