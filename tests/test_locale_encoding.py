"""Files are decoded as their readers decode them, not in the platform's encoding: templates as Django reads
them (UTF-8), setup.py as Python decodes source, the pytest and tox configuration as UTF-8. Run in a child process whose locale encoding is ASCII."""
import json
import os
import subprocess
import sys
import textwrap

TEMPLATE = '<p>Caf\u00e9 \u2013 \u00fcber</p>\n<img src="/static/a.png">\n'
TEMPLATE_FIXED = "{% load static %}\n<p>Caf\u00e9 \u2013 \u00fcber</p>\n<img src='{% static \"a.png\" %}'>\n"

# setup.py as Python decodes it: UTF-8 without a mark, a byte order mark, a coding declaration.
SETUP_PY = {
    "utf-8": 'AUTHOR = "Zo\u00eb"\nsetup(install_requires=["Django==3.1"])\n'.encode(),
    "bom": '\ufeffAUTHOR = "Zo\u00eb"\nsetup(install_requires=["Django==3.0"])\n'.encode("utf-8"),
    "latin-1": '# -*- coding: latin-1 -*-\nAUTHOR = "Zo\u00eb"\nsetup(install_requires=["Django==2.2"])\n'.encode(
        "latin-1"),
}

# Settings modules named by configuration files with text beyond ASCII.
SETTINGS_NAMED = {
    "tox.ini": "[pytest]\n# Zo\u00eb's settings\nDJANGO_SETTINGS_MODULE = site.conf\n".encode(),
    "pyproject.toml": '[tool.pytest.ini_options]\nDJANGO_SETTINGS_MODULE = "site.other"  # Zo\u00eb\n'.encode(),
    "site/__init__.py": b"",
    "site/conf.py": b"DEBUG = False\n",
    "site/other.py": b"DEBUG = False\n",
}

CHILD = textwrap.dedent("""
    import json, locale, os, sys
    from quillmend.staticanalysis import checker, dependencies, diff, helpers, meta, suggest

    root = os.getcwd()
    page = "templates/page.html"
    records = checker.get_messages(root, {page: None, "META": None})
    comments = suggest.suggest_fixes([{"path": page, "line": 2, "message-id": "C7001", "body": "b"}], root)
    listing = diff.get_diff_for_html(helpers.read_code_from_file(page), 2, {"C7001"}, {"STATIC_URL": "/static/"})
    print(json.dumps({
        "encoding": locale.getpreferredencoding(False),
        "records": [[r["message-id"], r.get("line"), r.get("body", {}).get("minor")] for r in records],
        "comments": [[c["line"], c["body"]] for c in comments],
        "after": [text for _, text in listing[1]],
        "settings": list(meta.get_settings_files(root)),
        "setup": {name: (dependencies.resolve_django_version(os.path.join(root, "setups", name)) or {}).get("version")
                  for name in sys.argv[1:]},
    }))
    """)


def test_templates_and_setup_py_are_decoded_as_their_readers_do_under_an_ascii_locale(
        tmp_path, write_tree, compile_template):
    write_tree(tmp_path, {"templates/page.html": TEMPLATE.encode(), "setup.py": SETUP_PY["utf-8"],
                          **{f"setups/{name}/setup.py": data for name, data in SETUP_PY.items()},
                          **SETTINGS_NAMED})
    env = {key: value for key, value in os.environ.items() if not key.startswith(("LC_", "PYTHONIOENCODING"))}
    env.update(LC_ALL="C", LANG="C", PYTHONUTF8="0", PYTHONCOERCECLOCALE="0")
    done = subprocess.run([sys.executable, "-c", CHILD, *SETUP_PY], capture_output=True, text=True, cwd=tmp_path,
                          env=env, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    found = json.loads(done.stdout.splitlines()[-1])
    assert found["encoding"].lower().replace("-", "") not in ("utf8", "utf8sig")

    # The project run checks the template (no F0001) and reads the Django requirement of setup.py.
    assert found["records"] == [["C7001", 2, None], ["C1000", None, "3.1"]]
    # The review suggestion and the review diff carry the template's text as it is.
    assert found["comments"] == [
        [1, "```suggestion\n{% load static %}\n<p>Caf\u00e9 \u2013 \u00fcber</p>\n```"],
        [2, "```suggestion\n<img src='{% static \"a.png\" %}'>\n```\n\nb"],
    ]
    assert "\n".join(found["after"]) + "\n" == TEMPLATE_FIXED
    compile_template(TEMPLATE_FIXED)
    assert found["setup"] == {"utf-8": "3.1", "bom": "3.0", "latin-1": "2.2"}
    assert sorted(found["settings"]) == ["site.conf", "site.other"]
