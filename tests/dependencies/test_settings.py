"""Default settings of a Django series and a module's settings as a mapping."""
import types

import pytest

from quillmend.staticanalysis import dependencies
from quillmend.staticanalysis.library_default_settings import django_2_1, django_3_2

SERIES = ["1.11", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2"]


def test_mapping_holds_one_module_per_series():
    assert list(dependencies.DJANGO_SETTINGS_MAPPING) == SERIES == dependencies.versions
    for series, module in dependencies.DJANGO_SETTINGS_MAPPING.items():
        assert module.__name__.endswith("django_" + series.replace(".", "_"))


@pytest.mark.parametrize("version, expected", [
    ("2.1", django_2_1), ("3.2", django_3_2), ("3.3", django_3_2), ("4.0", django_3_2), ("3.2.5", django_3_2),
    (None, django_3_2), ("", django_3_2),
])
def test_get_default_django_settings(version, expected):
    assert dependencies.get_default_django_settings(version) is expected


def make_module():
    module = types.ModuleType("example")
    for name, value in {"DEBUG": True, "Debug": 1, "_HIDDEN": 2, "X509": 3, "__doc__": "d", "_1": 4, "12": 5}.items():
        setattr(module, name, value)
    return module


def test_module_to_dict_default_keeps_upper_case_public_names_in_name_order():
    result = dependencies.module_to_dict(make_module())
    assert list(result.items()) == [("DEBUG", True), ("X509", 3)]


def test_module_to_dict_with_own_predicate_keeps_every_listed_member():
    module = make_module()
    result = dependencies.module_to_dict(module, omittable=lambda name: False)
    assert list(result) == sorted(dir(module))
    assert result["_HIDDEN"] == 2 and result["__doc__"] == "d"
    # The predicate's answer is taken for its truth, as Python would.
    assert list(dependencies.module_to_dict(module, omittable=lambda name: name if name.isupper() else None)) == [
        name for name in sorted(dir(module)) if not name.isupper()]


def test_module_to_dict_on_default_settings():
    result = dependencies.module_to_dict(django_3_2)
    assert result["AUTH_USER_MODEL"] == "auth.User"
    assert all(name.isupper() and not name.startswith("_") for name in result)
