"""Modules in the encodings a coding declaration may name: checked as the interpreter reads them, and
fixed only where the encoding writes the fixed text back as the file reads, byte for byte apart from the
fix; any other module is passed over with a warning and left as it is."""
import codecs

import pytest

from quillmend.staticanalysis import checker, transformer

BODY = """\
from django.db import models


class Book(models.Model):
    done = models.NullBooleanField()
    note = "{note}"
"""
FIELD, FIXED_FIELD = "models.NullBooleanField()", "models.BooleanField(null=True)"


def declared(encoding, note="caf\u00e9", body_encoding=None):
    """A module declaring `encoding`, its body written in `body_encoding` (the declared one by default)."""
    return f"# coding: {encoding}\n".encode() + BODY.format(note=note).encode(body_encoding or encoding)


# name: (the module's bytes, the record on its field's line, what the fixer does with it)
CASES = {
    "utf-8": (declared("utf-8"), "C2008", "fixed"),
    "latin-1": (declared("latin-1"), "C2008", "fixed"),
    "cp1252": (declared("cp1252", note="5 \u20ac"), "C2008", "fixed"),
    "utf-8 byte order mark": (codecs.BOM_UTF8 + BODY.format(note="caf\u00e9").encode(), "C2008", "fixed"),
    "raw_unicode_escape, no escapes": (declared("raw_unicode_escape", body_encoding="latin-1"), "C2008", "fixed"),
    # Written back, the escape would become the character it stands for.
    "raw_unicode_escape with an escape": (declared("raw_unicode_escape", note="caf\\u00e9", body_encoding="ascii"),
                                          "C2008", "not written back"),
    # Written back, every line break would become the two characters "\n": one line.
    "unicode_escape": (declared("unicode_escape", note="cafe", body_encoding="ascii"), "C2008", "not written back"),
    # Decoded whole, the text reads; the interpreter decodes it with a line end added, and fails.
    "punycode": (declared("punycode"), "E0001", "undecodable"),
    "rot13, no text encoding": (declared("rot13", note="cafe", body_encoding="ascii"), "E0001", "undecodable"),
    "utf-16 byte order mark": (codecs.BOM_UTF16_LE + BODY.format(note="x").encode("utf-16-le"), "E0001",
                               "undecodable"),
}
WARNINGS = {
    "not written back": "does not give back the bytes it was read from",
    "undecodable": "it cannot be decoded",
}


@pytest.fixture
def module(tmp_path, monkeypatch, write_tree):
    """Writes the project's shop/models.py as the bytes given; answers its path."""
    root = write_tree(tmp_path / "project", {"shop/__init__.py": ""})
    monkeypatch.chdir(root)
    monkeypatch.syspath_prepend(str(root))

    def write(data):
        (root / "shop/models.py").write_bytes(data)
        return root / "shop/models.py"

    return write


def field_line(data):
    return 1 + next(number for number, line in enumerate(data.splitlines()) if b"done" in line.replace(b"\0", b""))


@pytest.mark.parametrize("data, record, outcome", CASES.values(), ids=CASES)
def test_a_module_is_checked_as_the_interpreter_reads_it_and_fixed_only_where_it_writes_back_as_read(
        module, caplog, data, record, outcome):
    path = module(data)
    root = path.parents[1]
    records = checker.get_messages(root, {"shop/models.py": None})
    assert [r["message-id"] for r in records] == [record]
    line = records[0]["line"] if record != "E0001" else field_line(data)
    whitelist = {"shop/models.py": {line: ["C2008"]}}

    handed_back = list(transformer.transform_files(root, whitelist))
    written = transformer.trasform_files_in_place(root, whitelist)
    if outcome == "fixed":
        source = data.decode("utf-8-sig" if data.startswith(codecs.BOM_UTF8) else declared_encoding(data))
        assert [text for text, _ in handed_back] == [source.replace(FIELD, FIXED_FIELD)]
        assert written == ["shop/models.py"]
        assert path.read_bytes() == data.replace(FIELD.encode(), FIXED_FIELD.encode())
        assert "Not fixing" not in caplog.text
    else:
        assert handed_back == [] and written == []
        assert path.read_bytes() == data
        assert caplog.text.count(f"Not fixing 'shop/models.py': ") == 2
        assert WARNINGS[outcome] in caplog.text


def declared_encoding(data):
    return data.split(b"\n", 1)[0].split(b"coding: ")[1].decode()


def test_a_fixed_text_the_encoding_cannot_hold_is_not_written(module, monkeypatch, caplog):
    path = module(declared("latin-1"))
    computed = transformer._fixed_files_and_sources

    def with_a_euro_sign(project_root, whitelist):
        return [(transformer.FixedFile(fixed.text.replace("caf\u00e9", "5 \u20ac"), fixed.path), source)
                for fixed, source in computed(project_root, whitelist)]

    monkeypatch.setattr(transformer, "_fixed_files_and_sources", with_a_euro_sign)
    assert transformer.trasform_files_in_place(path.parents[1], {"shop/models.py": {6: ["C2008"]}}) == []
    assert path.read_bytes() == declared("latin-1")
    assert "Not writing 'shop/models.py': its encoding 'iso-8859-1' cannot hold the fixed text." in caplog.text
