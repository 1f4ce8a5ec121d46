"""A host's flow reads the project's [tool.quillmend] twice, for the file selection and for the project run:
each warning about the table is given once in the flow, all on the meta logger, and again in the next."""
import logging

import pytest

from quillmend.staticanalysis import checker, meta

TABLE = '[tool.quillmend]\ncolour = "blue"\ndisable = "C2000"\nenable = ["--max"]\n'
SAID = [
    "Ignoring keys of [tool.quillmend] in {root}/pyproject.toml that name no setting: 'colour' (it takes disable, "
    "enable, ignore, directories).",
    "Ignoring \"disable\" of [tool.quillmend] in {root}/pyproject.toml: expected a list of texts, got 'C2000'.",
]
REFUSED = "Ignoring \"enable\" of the project's [tool.quillmend]: "


@pytest.fixture
def project(fixture_project_copy):
    (fixture_project_copy / "pyproject.toml").write_text(TABLE)
    return fixture_project_copy


@pytest.fixture
def said(caplog):
    """The warnings of the package since the last call, as (logger, text)."""
    caplog.set_level(logging.WARNING, logger="quillmend.staticanalysis")

    def since():
        records = [(r.name.rsplit(".", 1)[1], r.getMessage()) for r in caplog.records if "[tool." in r.getMessage()]
        caplog.clear()
        return records

    return since


def flow(root):
    files = meta.get_files_to_check_in_project(["catalog"], project_root=str(root))
    checker.get_messages(str(root), files)


def test_each_warning_about_the_table_is_given_once_in_a_flow(project, said):
    for _ in range(2):  # the next flow is told again
        flow(project)
        given = said()
        assert [text for _, text in given[:2]] == [text.format(root=project) for text in SAID]
        assert len(given) == 3 and given[2][1].startswith(REFUSED)
        assert {name for name, _ in given} == {"meta"}


def test_a_run_of_its_own_and_a_file_changed_since_the_selection_are_told(project, said):
    checker.get_messages(str(project), {"catalog/models.py": None})
    assert len(said()) == 3
    meta.get_files_to_check_in_project(["catalog"], project_root=str(project))
    assert [text for _, text in said()] == [text.format(root=project) for text in SAID]
    (project / "pyproject.toml").write_text(TABLE.replace("colour", "color"))
    checker.get_messages(str(project), {"catalog/models.py": None})
    given = [text for _, text in said()]
    assert given[:2] == [SAID[0].replace("colour", "color").format(root=project), SAID[1].format(root=project)]
    assert len(given) == 3
