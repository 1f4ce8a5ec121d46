"""Django version resolution from the dependency files of a project root."""
import codecs

import pytest
from packaging.specifiers import SpecifierSet

from quillmend.staticanalysis import dependencies


def details(path, version, specs):
    return {"path": path, "version": version, "specs": specs}


PIPFILE_LOCK = '{"_meta": {}, "default": {"django": {"version": "==3.1.4", "hashes": []}}, "develop": {}}'
CONDA_YML = "name: site\ndependencies:\n  - python=3.8\n  - pip:\n    - Django>=3.0,<3.2\n"
SETUP_CFG = "[options]\ninstall_requires =\n    requests\n    Django>=2.1,<2.2\n"
PIPFILE = '[packages]\ndjango-environ = "*"\ndjango = ">=2.2,<3"\n'

CASES = {
    "nothing": ({}, None),
    "requirements.txt": ({"requirements.txt": "requests==2.0\nDjango>=2.2,<3.0\n"},
                         details("requirements.txt", "2.2", ">=2.2,<3.0")),
    "conda.yml": ({"conda.yml": CONDA_YML}, details("conda.yml", "3.0", ">=3.0,<3.2")),
    "setup.cfg": ({"setup.cfg": SETUP_CFG}, details("setup.cfg", "2.1", ">=2.1,<2.2")),
    "Pipfile.lock": ({"Pipfile.lock": PIPFILE_LOCK}, details("Pipfile.lock", "3.1", "==3.1.4")),
    "Pipfile": ({"Pipfile": PIPFILE}, details("Pipfile", "2.2", ">=2.2,<3")),
    "setup.py": ({"setup.py": 'from setuptools import setup\nsetup(install_requires=["Django>=3.0"])\n'},
                 details("setup.py", "3.0", ">=3.0")),
    "requirements without django, Pipfile with": ({"requirements.txt": "requests\n", "Pipfile": PIPFILE},
                                                   details("Pipfile", "2.2", ">=2.2,<3")),
    "earliest file wins over a lower series later": (
        {"Pipfile": '[packages]\ndjango = "==1.11.3"\n', "setup.cfg": SETUP_CFG,
         "setup.py": 'REQUIRES = ["django==2.0"]\n'},
        details("setup.cfg", "2.1", ">=2.1,<2.2")),
    "first django requirement of a file wins": ({"requirements.txt": "Django==3.1.4\nDjango==2.0.1\n"},
                                                details("requirements.txt", "3.1", "==3.1.4")),
    "no version clause": ({"requirements.txt": "django\n"}, details("requirements.txt", "1.11", "")),
    "upper case name with extras": ({"requirements.txt": "DJANGO[argon2]>=3.2\n"},
                                    details("requirements.txt", "3.2", ">=3.2")),
    "similar names do not count": ({"requirements.txt": "django-environ==0.4\ndjango-filter>=2.0\n"}, None),
    "trailing comment": ({"requirements.txt": "Django>=2.2,<3.0  # LTS\n"},
                         details("requirements.txt", "2.2", ">=2.2,<3.0")),
    "continuation with hashes": (
        {"requirements.txt": "Django==3.1.4 \\\n    --hash=sha256:aaaa \\\n    --hash=sha256:bbbb\n"},
        details("requirements.txt", "3.1", "==3.1.4")),
    "continuation mark right after the version": (
        {"requirements.txt": "Django==3.1.4\\\n    --hash=sha256:aaaa\n"},
        details("requirements.txt", "3.1", "==3.1.4")),
    # A continuation joins the lines without their blanks: the name may be split over two lines.
    "name split by a continuation": ({"requirements.txt": "requests \\\n\nDja\\\n   ngo==3.0.1\n"},
                                     details("requirements.txt", "3.0", "")),
    "line ends of Windows, no final one": (
        {"requirements.txt": b"requests==2.0\r\nDjango==3.1.4 \\\r\n    --hash=sha256:aaaa"},
        details("requirements.txt", "3.1", "==3.1.4")),
    "a continued requirement of another package ahead": (
        {"requirements.txt": "requests==2.0 \\\n    --hash=sha256:aaaa\nDjango==2.2.1\n"},
        details("requirements.txt", "2.2", "==2.2.1")),
    "only releases above 3.2.29 then setup.py": (
        {"requirements.txt": "Django>=4.0\n", "setup.py": 'x = "django>=3.2.29"\n'},
        details("setup.py", "3.2", ">=3.2.29")),
    "only releases above 3.2.29 anywhere": ({"requirements.txt": "Django>3.2.29\n"}, None),
    "subdirectory not read": ({"requirements/base.txt": "Django==3.1\n", "sub/requirements.txt": "Django==3.1\n"},
                              None),
    "undecodable bytes dropped": ({"requirements.txt": b"\xffDjango==3.0.2  # \xfe\n"},
                                  details("requirements.txt", "3.0", "==3.0.2")),
    # pip options on the requirement's own line: the requirement grammar rejects the line, so the
    # requirement is passed over and the search goes on.
    "inline hash passed over": ({"requirements.txt": "Django==3.2.5 --hash=sha256:abcd\n",
                                 "Pipfile": PIPFILE}, details("Pipfile", "2.2", ">=2.2,<3")),
    # A malformed dependency file is passed over, not a failure of the whole resolution.
    "malformed Pipfile.lock passed over": ({"Pipfile.lock": "{not json", "Pipfile": PIPFILE},
                                           details("Pipfile", "2.2", ">=2.2,<3")),
    "malformed setup.cfg passed over": ({"setup.cfg": "[[broken", "setup.py": 'r = "django==2.0.3"'},
                                        details("setup.py", "2.0", "==2.0.3")),
    # setup.cfg's values are read as written: a `%` needs no escaping, and a `%(name)s` reference is
    # not expanded (nested references grow tenfold per level).
    "setup.cfg value with a percent sign": ({"setup.cfg": "[options]\ninstall_requires =\n    Django>=3.0  # 100%\n"},
                                            details("setup.cfg", "3.0", ">=3.0")),
    "setup.cfg reference not expanded": (
        {"setup.cfg": "[options]\nversion = ==3.1\ninstall_requires = Django%(version)s\n",
         "Pipfile": PIPFILE}, details("Pipfile", "2.2", ">=2.2,<3")),
    "setup.cfg extras": ({"setup.cfg": "[options.extras_require]\nweb =\n    Django==3.1.2\n"},
                         details("setup.cfg", "3.1", "==3.1.2")),
    "malformed conda.yml passed over": ({"conda.yml": "dependencies: [pip", "requirements.txt": "django==2.0"},
                                        details("requirements.txt", "2.0", "==2.0")),
    "a directory named like a dependency file": ({"Pipfile/x": "", "requirements.txt": "django==2.0"},
                                                 details("requirements.txt", "2.0", "==2.0")),
}


# requirements.txt including other requirement files: each is read relative to the file naming it, after
# the requirements of that file, depth first.
INCLUDE_CASES = {
    "nested includes": (
        {"requirements.txt": "-r requirements/production.txt\n",
         "requirements/production.txt": "gunicorn\n-r base.txt  # shared\n",
         "requirements/base.txt": "Django>=3.1,<3.2\n"},
        details("requirements/base.txt", "3.1", ">=3.1,<3.2")),
    "long option with =": ({"requirements.txt": "--requirement=req/base.txt\n", "req/base.txt": "django==2.0\n"},
                           details("req/base.txt", "2.0", "==2.0")),
    "short option joined to the path": ({"requirements.txt": "-rbase.txt\n", "base.txt": "django==2.0\n"},
                                        details("base.txt", "2.0", "==2.0")),
    "constraints file": ({"requirements.txt": "django\n-c constraints.txt\n", "constraints.txt": "x==1\n"},
                         details("requirements.txt", "1.11", "")),
    "constraints file naming django": ({"requirements.txt": "requests\n--constraint c.txt\n", "c.txt": "Django==3.0.1"},
                                       details("c.txt", "3.0", "==3.0.1")),
    "own requirements before includes": ({"requirements.txt": "-r base.txt\nDjango==3.0\n", "base.txt": "Django==2.2"},
                                         details("requirements.txt", "3.0", "==3.0")),
    "includes in file order": ({"requirements.txt": "-r a.txt\n-r b.txt\n", "a.txt": "-r c.txt\n",
                                "b.txt": "django==2.1\n", "c.txt": "django==2.2\n"},
                               details("c.txt", "2.2", "==2.2")),
    "a cycle of includes ends": ({"requirements.txt": "-r a.txt\n", "a.txt": "-r requirements.txt\n-r a.txt\n"},
                                 None),
    "each file once": ({"requirements.txt": "-r a.txt\n-r ./a.txt\n-r b.txt\n", "a.txt": "-r b.txt\n",
                        "b.txt": "django==2.1\n"}, details("b.txt", "2.1", "==2.1")),
    "an option that is no include": ({"requirements.txt": "--requirements-file base.txt\n-e .\n",
                                      "base.txt": "django==2.0\n"}, None),
}


# Requirement files as pip reads them: after a byte order mark in its encoding (`pip freeze >` in
# PowerShell writes UTF-16 with one), else as UTF-8.
FREEZE = "asgiref==3.4.1\r\nDjango==3.1.4\r\nsqlparse==0.4.2\r\n"


BYTE_ORDER_MARKS = {
    "utf-16-le": codecs.BOM_UTF16_LE,
    "utf-16-be": codecs.BOM_UTF16_BE,
    "utf-32-le": codecs.BOM_UTF32_LE,  # starts with the UTF-16 little-endian mark
    "utf-32-be": codecs.BOM_UTF32_BE,
    "utf-8": codecs.BOM_UTF8,
}


@pytest.mark.parametrize("encoding", BYTE_ORDER_MARKS)
@pytest.mark.parametrize("included", [False, True], ids=["requirements.txt", "included"])
def test_a_requirement_file_with_a_byte_order_mark_is_read_in_its_encoding(tmp_path, write_tree, caplog,
                                                                         encoding, included):
    data = BYTE_ORDER_MARKS[encoding] + FREEZE.encode(encoding)
    files = {"requirements.txt": "-r base.txt\n", "base.txt": data} if included else {"requirements.txt": data}
    write_tree(tmp_path, files)
    found = details("base.txt" if included else "requirements.txt", "3.1", "==3.1.4")
    assert dependencies.resolve_django_version(tmp_path) == found
    assert not caplog.records


@pytest.mark.parametrize("include, reason", [
    ("../outside.txt", "lies outside the project root"),
    ("{outside}", "lies outside the project root"),
    ("link.txt", "lies outside the project root"),
    ("missing.txt", "does not exist"),
    ("folder", "is no regular file"),
])
def test_an_include_outside_the_root_or_missing_is_passed_over_with_a_warning(tmp_path, write_tree, caplog,
                                                                               include, reason):
    outside = tmp_path / "outside.txt"
    outside.write_text("Django==2.0\n")
    root = write_tree(tmp_path / "project", {
        "requirements.txt": f"-r {include.format(outside=outside)}\n-r base.txt\n", "base.txt": "requests\n",
        "folder/x": ""})
    (root / "link.txt").symlink_to(outside)
    assert dependencies.resolve_django_version(root) is None
    [record] = caplog.records
    assert record.levelname == "WARNING" and record.name == "quillmend.staticanalysis.dependencies"
    assert reason in record.getMessage()


@pytest.mark.parametrize("files, expected", [*CASES.values(), *INCLUDE_CASES.values()],
                         ids=[*CASES, *INCLUDE_CASES])
def test_resolve_django_version(tmp_path, write_tree, caplog, files, expected):
    write_tree(tmp_path, files)
    assert dependencies.resolve_django_version(tmp_path) == expected
    assert dependencies.resolve_django_version(str(tmp_path)) == expected
    assert not caplog.records
    if expected:
        assert list(expected) == ["path", "version", "specs"]
        SpecifierSet(expected["specs"])  # the driver builds a specifier set from it


def compiled_requirements(requirements):
    """Requirements as pip-compile writes them with hashes: each continued over three lines, then a comment."""
    return "".join(f"{requirement} \\\n    --hash=sha256:{i:064x} \\\n    --hash=sha256:{i + 1:064x}\n    # via app\n"
                   for i, requirement in enumerate(requirements))


LONG_FILE_CASES = {
    "Django among 20,000 other requirements": (
        compiled_requirements([f"package{i}==1.0" for i in range(10000)] + ["Django==3.1.4"] +
                              [f"other{i}>=2.0" for i in range(10000)]),
        details("requirements.txt", "3.1", "==3.1.4"), None),
    "no Django among 20,000 requirements": (compiled_requirements(f"package{i}" for i in range(20000)), None, None),
    "the first in a series after many outside it": ("django-filter\nDjango>=5.0\n" * 200 + "Django==2.2.1\n" * 50,
                                                    details("requirements.txt", "2.2", "==2.2.1"),
                                                    {"path": "requirements.txt", "specs": ">=5.0"}),
}


@pytest.mark.parametrize("text, expected, outside", LONG_FILE_CASES.values(), ids=LONG_FILE_CASES.keys())
def test_long_requirements_files(tmp_path, caplog, text, expected, outside):
    (tmp_path / "requirements.txt").write_text(text)
    assert dependencies.resolve_django_version(tmp_path) == expected
    assert dependencies._django_requirement_outside_series(tmp_path) == outside
    assert not caplog.records


def test_the_first_of_many_django_requirements_is_found(tmp_path, caplog):
    (tmp_path / "requirements.txt").write_text("".join(f"Django>=3.{i % 3}\n" for i in range(20000)))
    assert dependencies.resolve_django_version(tmp_path) == details("requirements.txt", "3.0", ">=3.0")
    assert not caplog.records


@pytest.mark.parametrize("text, expected, warning", [
    # A requirement continued over 1,000 lines is read; over 1,001 it is passed over.
    ("requests\nDjango==3.1.4 \\\n" + "    --hash=sha256:aa \\\n" * 998 + "    --hash=sha256:00\nDjango==2.2.1\n",
     details("requirements.txt", "3.1", "==3.1.4"), None),
    ("requests\nDjango==3.1.4 \\\n" + "    --hash=sha256:aa \\\n" * 999 + "    --hash=sha256:00\nDjango==2.2.1\n",
     details("requirements.txt", "2.2", "==2.2.1"), "passes over lines 2 to 1002 of {path}: a requirement continued "
                                                    "over more than 1000 lines is not read."),
    # The first 1,000 requirements that may name Django are read, and no more.
    ("requests\n" + "django-filter\n" * 999 + "Django==3.0.1\n", details("requirements.txt", "3.0", "==3.0.1"), None),
    ("requests\n" + "django-filter\n" * 1000 + "Django==3.0.1\n", None,
     "passes over {path} from line 1002 on: only the first 1000 requirements that may name Django are read."),
], ids=["continued over 1,000 lines", "continued over 1,001 lines", "1,000 that may name Django", "1,001"])
def test_requirements_past_the_limits_are_passed_over_with_a_warning(tmp_path, caplog, text, expected, warning):
    (tmp_path / "requirements.txt").write_text(text)
    assert dependencies.resolve_django_version(tmp_path) == expected
    messages = [record.getMessage() for record in caplog.records]
    assert messages == ([] if warning is None else
                        ["Django version resolution " + warning.format(path=tmp_path / "requirements.txt")])
    assert all(record.name == "quillmend.staticanalysis.dependencies" for record in caplog.records)


SETUP_PY_CASES = {
    "bare word first": ('setup(keywords="django", install_requires=["Django>=3.1"])\n', details("setup.py", "1.11", "")),
    "docstring, numbers and prose skipped": (
        '"""Tools for Django projects."""\nVERSION = (1, 2)\nsetup(name="x", version="1.0", description="  ",\n'
        '      zip_safe=False, install_requires=["requests", "Django >=2.2, <3.0"])\n',
        details("setup.py", "2.2", ">=2.2,<3.0")),
    "only strings that are not requirements": ('setup(name="site", description="A web site", url="http://x")\n'
                                               'X = [" ", "", 3, None, b"django"]\n', None),
    "a string ending in a backslash": ('PATH = "C:\\\\temp\\\\"\nREQ = "Django==3.0"\n', details("setup.py", "3.0", "==3.0")),
    "does not parse": ("print 'Python 2'\nrequires = ['django==2.0']\n", None),
    "does not decode": (b"# \xff\xfe\nrequires = ['django==2.0']\n", None),
    # Too deeply nested for the parser (RecursionError): passed over like a file that does not parse.
    "nested too deeply": ("x = " + "1 + " * 20000 + "1\nrequires = ['django==2.0']\n", None),
}


@pytest.mark.parametrize("source, expected", SETUP_PY_CASES.values(), ids=SETUP_PY_CASES.keys())
def test_setup_py(tmp_path, write_tree, source, expected):
    write_tree(tmp_path, {"setup.py": source})
    assert dependencies.resolve_django_version(tmp_path) == expected


def test_series_is_the_lowest_admitted_one(tmp_path):
    table = {
        "Django>=2.2,<3.0": "2.2",
        "Django==3.1.4": "3.1",
        "Django>=1.11.29,<2.1": "1.11",
        "Django>=1.11.30,<2.1": "2.0",
        "Django~=3.0.0": "3.0",
        "Django!=1.11.*,!=2.0.*": "2.1",
    }
    for requirement, series in table.items():
        (tmp_path / "requirements.txt").write_text(requirement + "\n")
        assert dependencies.resolve_django_version(tmp_path)["version"] == series, requirement


def test_tables():
    assert dependencies.versions == ["1.11", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2"]
    assert dependencies.dparse_file_types == ["requirements.txt", "conda.yml", "setup.cfg", "Pipfile.lock", "Pipfile"]


def test_get_django_version_from_dependency():
    from dparse.parser import RequirementsTXTLineParser

    requirement = RequirementsTXTLineParser.parse("django>=3.0,<3.1")
    assert dependencies.get_django_version_from_dependency(dependency=requirement, file_type="X") == details(
        "X", "3.0", ">=3.0,<3.1")
    other = RequirementsTXTLineParser.parse("requests>=3.0")
    assert dependencies.get_django_version_from_dependency(dependency=other, file_type="X") is None


def test_every_call_reads_anew(tmp_path):
    (tmp_path / "requirements.txt").write_text("django==2.0\n")
    assert dependencies.resolve_django_version(tmp_path)["version"] == "2.0"
    (tmp_path / "requirements.txt").write_text("django==3.0\n")
    assert dependencies.resolve_django_version(tmp_path)["version"] == "3.0"


def test_a_file_that_cannot_be_evaluated_is_passed_over_with_a_warning(tmp_path, write_tree, caplog):
    write_tree(tmp_path, {"setup.py": "x = " + "1 + " * 20000 + "1\n", "Pipfile": PIPFILE})
    assert dependencies.resolve_django_version(tmp_path) == details("Pipfile", "2.2", ">=2.2,<3")
    (tmp_path / "Pipfile").unlink()
    assert dependencies.resolve_django_version(tmp_path) is None
    [record] = caplog.records
    assert record.levelname == "WARNING" and record.name == "quillmend.staticanalysis.dependencies"
    assert "setup.py" in record.getMessage() and "RecursionError" in record.getMessage()
