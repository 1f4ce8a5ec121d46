import pathlib

import pytest

FIXTURES = pathlib.Path(__file__).parent / "fixtures"


@pytest.fixture
def fixture_project():
    """The bundled Django fixture project (read only: copy it to tmp_path before changing it)."""
    return FIXTURES / "project"
