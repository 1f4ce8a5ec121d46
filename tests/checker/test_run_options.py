"""The options of a project run: names that are no option of the lint are warned about and left out, the
project's own configuration costs only its bad values, and the lint engine's option parser never ends the
host (it raised SystemExit for a value it refused)."""
import logging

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
