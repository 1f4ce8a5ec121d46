"""The in-memory fixer: every fix run over one text, printed back with its comments, formatted, with the
ids the unchanged text breaks."""
import astroid
import pytest

from quillmend.staticanalysis import checker, transformer

MODELS = """\
from django.db import models


# Stock kept per shop.
class Book(models.Model):
    # legacy flag
    done = models.NullBooleanField()  # keep me
    title = models.CharField(max_length=10)
"""

VIEWS = """\
from django.db import models


class Book(models.Model):
    title = models.CharField(max_length=10)


def count_books():
    # every book counts
    return len(Book.objects.all())
"""

URLS = """\
from django.urls import path, reverse_lazy


def view(request):
    return reverse_lazy('catalog:list')  # after login
"""

MIGRATION = """\
from django.db import migrations


def fill(apps, schema_editor):
    pass


class Migration(migrations.Migration):
    operations = [
        migrations.RunPython(fill),
    ]
"""

SETTINGS = """\
DEBUG = False
ALLOWED_HOSTS = ["shop.example.com"]
MIDDLEWARE = [
    "django.middleware.security.SecurityMiddleware",
    "django.middleware.csrf.CsrfViewMiddleware",
    "django.middleware.clickjacking.XFrameOptionsMiddleware",
]
"""


def run(code, filepath, settings_modpath=None, **kwargs):
    result = transformer.transform_code(code, filepath, settings_modpath, **kwargs)
    assert not result.formatted.startswith("\n") and not result.formatted.endswith("\n")
    return result


@pytest.mark.parametrize("code, filepath, expected_lines, gone, reason", [
    (MODELS, "catalog/models.py",
     ["# Stock kept per shop.", "    # legacy flag", "    done = models.BooleanField(null=True)  # keep me"],
     "NullBooleanField", "C2008"),
    (VIEWS, "catalog/views.py",
     ["    # every book counts", "    return Book.objects.all().count()"], "len(", "C9000"),
    (URLS, "catalog/urls.py",
     ["from django.urls import path, reverse", "    return reverse('catalog:list')  # after login"],
     "reverse_lazy", "C6002"),
    (MIGRATION, "catalog/migrations/0002_fill.py",
     ["    operations = [", "        migrations.RunPython(fill, migrations.RunPython.noop),", "    ]"], None, "C8001"),
], ids=["columns", "retrieval", "urls", "migrations"])
def test_each_rule_family_is_fixed_and_reported(code, filepath, expected_lines, gone, reason):
    result = run(code, filepath)
    lines = result.formatted.splitlines()
    for line in expected_lines:
        assert line in lines
    if gone:
        assert gone not in result.formatted
    # The reasons come from the unchanged text, so the fixed rule is still reported.
    assert reason in result.reasons


def test_result_is_a_pair_and_keeps_module_level_blank_lines():
    result = run(MODELS, "catalog/models.py")
    formatted, reasons = result
    assert (formatted, reasons) == (result.formatted, result.reasons)
    assert isinstance(reasons, set)
    assert formatted.splitlines()[:4] == ["from django.db import models", "", "", "# Stock kept per shop."]


def test_noise_hides_ids_but_switches_off_no_rule_fix():
    result = run(VIEWS, "catalog/views.py", noise=["C9000"])
    assert "Book.objects.all().count()" in result.formatted
    assert "C9000" not in result.reasons


@pytest.mark.parametrize("noise, absent_setting, present_setting", [
    ((), None, "SECURE_HSTS_SECONDS"),
    (("C4010",), "SECURE_HSTS_SECONDS", "SECURE_SSL_REDIRECT"),
    ({"C4013", "C4010"}, "SECURE_SSL_REDIRECT", "SESSION_COOKIE_SECURE"),
])
def test_settings_fixes_are_gated_by_noise(noise, absent_setting, present_setting):
    result = run(SETTINGS, "shop/settings.py", "shop.settings", noise=noise)
    assert present_setting in result.formatted
    if absent_setting:
        assert absent_setting not in result.formatted
    assert not set(noise) & result.reasons
    assert "C4014" in result.reasons
    assert result.formatted.startswith("DEBUG = False")


def test_settings_fixes_need_the_settings_module():
    result = run(SETTINGS, "shop/settings.py", "other.settings")
    assert "SECURE_HSTS_SECONDS" not in result.formatted


def test_noise_given_by_the_host_is_left_unchanged_and_default_is_not_shared():
    noise = ["C2008"]
    first = run(MODELS, "catalog/models.py", noise=noise)
    assert noise == ["C2008"] and "C2008" not in first.reasons
    assert "C2008" in run(MODELS, "catalog/models.py").reasons


WRONG_SNIPPET_ARGUMENTS = [
    ({"code": None}, TypeError, "^code must be the source text .*NoneType"),
    ({"code": b"x = 1\n"}, TypeError, "^code must be the source text .*bytes"),
    ({"filepath": None}, TypeError, "^filepath must be a path .*NoneType"),
    ({"settings_modpath": 5}, TypeError, "^settings_modpath must be a module name .*int 5"),
    ({"settings_modpath": ["shop.settings"]}, TypeError, "^settings_modpath must be a module name .*list"),
    # A text the lint engine's option parser would read as an option of its own (it ended the host).
    ({"settings_modpath": "-x"}, ValueError, r"the lint engine refuses the value \['-x'\] of the option 'settings-files'"),
    ({"noise": "C2008"}, TypeError, "^noise must be a collection of message ids .*str 'C2008'"),
    ({"noise": 5}, TypeError, "^noise must be a collection of message ids .*int 5"),
    ({"noise": [2008]}, TypeError, "^noise must be a collection of message ids .* of str, not int 2008"),
]


# check_code takes the same arguments but noise.
@pytest.mark.parametrize("function, arguments, error, text", [
    (function, *case) for function in (transformer.transform_code, checker.check_code) for case in WRONG_SNIPPET_ARGUMENTS
    if function is transformer.transform_code or "noise" not in case[0]
])
def test_snippet_arguments_of_the_wrong_kind_are_refused(function, arguments, error, text):
    call = {"code": MODELS, "filepath": "catalog/models.py", "settings_modpath": None, **arguments}
    with pytest.raises(error, match=text):
        function(**call)


def test_suppressed_statement_is_still_fixed():
    code = MODELS.replace("# keep me", "# quillmend: disable=" + checker.message_id_symbol_store["C2008"])
    result = run(code, "catalog/models.py")
    assert "models.BooleanField(" in result.formatted and "NullBooleanField" not in result.formatted
    # Only the suppressed id is missing; the lint engine's own records count like any other.
    assert "C2008" not in result.reasons and "I0020" in result.reasons


@pytest.mark.parametrize("code, expected", [
    ("A = 'x'\nB = 'y'\nC = \"z\"\n", "A = 'x'\nB = 'y'\nC = 'z'"),
    ("A = 'x'\nC = \"z\"\n", 'A = "x"\nC = "z"'),
    ("A = \"it's\"\nB = 'y'\nC = 'z'\n", "A = \"it's\"\nB = 'y'\nC = 'z'"),
])
def test_text_without_fixes_comes_back_formatted_in_its_majority_quote(code, expected):
    assert run(code, "catalog/constants_module.py").formatted == expected


def test_reasons_hold_unfixable_ids_once():
    code = MODELS + "    isbn = models.CharField(max_length=13, null=True)\n    code = models.CharField(max_length=5, null=True)\n"
    result = run(code, "catalog/models.py")
    assert "C2000" in result.reasons
    assert "null=True" not in result.formatted.split("isbn")[1]


def test_syntax_error_fails_before_anything_is_linted():
    with pytest.raises(astroid.AstroidSyntaxError):
        transformer.transform_code("def broken(:\n", "catalog/broken.py", None)


@pytest.mark.parametrize("filepath, root, settings_modpath", [
    ("shop/settings.py", None, "shop.settings"),
    ("shop.pyconf/settings.py", None, "shop.pyconf.settings"),
    # An absolute path is named from the project root (the working directory) ...
    ("{cwd}/shop/settings.py", None, "shop.settings"),
    # ... or from the deepest module search root that holds it, as the lint names it.
    ("{cwd}/src/shop/settings.py", "src", "shop.settings"),
    ("src/shop/settings.py", "src", "shop.settings"),
])
def test_module_name_comes_from_the_path_below_the_project_root(tmp_path, monkeypatch, filepath, root,
                                                                 settings_modpath):
    monkeypatch.chdir(tmp_path)
    if root:
        monkeypatch.syspath_prepend(str(tmp_path / root))
    # The settings fixes run only on the module named by settings_modpath, which shows the name given.
    result = transformer.transform_code(code=SETTINGS, filepath=filepath.format(cwd=tmp_path),
                                        settings_modpath=settings_modpath)
    assert "SECURE_HSTS_SECONDS" in result.formatted


LAYOUT = '''\
from django.db import models


class Book(models.Model):
    # flags

    done = models.NullBooleanField()  # legacy
    sizes = [
        1,  # small
        # the rest
        2,
    ]

    @property
    def label(self):  # shown in lists
        # computed

        if self.done:  # set
            # yes
            return "x"
        return "y"
'''


@pytest.mark.parametrize("kept", [
    # Decorators keep their own line; blank lines in class and function bodies stay.
    "    @property\n    def label(self):  # shown in lists\n",
    "class Book(models.Model):\n    # flags\n\n    done = models.BooleanField(null=True)  # legacy\n",
    "        # computed\n\n        if self.done:  # set\n            # yes\n",
    # Comments after the entries of a literal over several lines, and between them.
    "        1,  # small\n        # the rest\n        2,\n",
])
def test_the_whole_text_keeps_decorators_blank_lines_and_comments(kept):
    formatted = run(LAYOUT, "catalog/models.py").formatted
    assert kept in formatted + "\n"
    assert run(formatted, "catalog/models.py").formatted == formatted


HEADERS = '''\
from django.urls import reverse_lazy


def outer():
    @decorate
    @other(1)
    def inner(  # why
        url=reverse_lazy("x"),  # the default
    ):
        return url  # body
    with open(reverse_lazy("y")) as f:  # ctx
        pass
    for x in [reverse_lazy("z"),  # one
              2]:
        pass
    inner()
'''


def test_changed_headers_of_nested_blocks_keep_their_decorators_and_comments():
    formatted = run(HEADERS, "catalog/views.py").formatted
    assert formatted == (
        "from django.urls import reverse\n\n\ndef outer():\n    # why\n    # the default\n    @decorate\n"
        '    @other(1)\n    def inner(url=reverse("x")):\n        return url  # body\n\n'
        '    with open(reverse("y")) as f:  # ctx\n        pass\n    for x in [\n        reverse("z"),  # one\n'
        "        2,\n    ]:\n        pass\n    inner()"
    )


def test_comments_the_formatter_would_merge_keep_the_text_unformatted():
    # black would join the call onto one line, the two comments then reading as one.
    code = "x = call(a,  # first\n         b,  # second\n         c)\ny = 'z'\n"
    assert run(code, "catalog/plain.py").formatted == code.rstrip("\n")


def test_a_setting_left_at_a_secure_default_is_neither_reported_nor_added():
    # Without a project the newest series is checked, whose nosniff header is on by default.
    result = run(SETTINGS, "shop/settings.py", "shop.settings")
    assert "C4012" not in result.reasons
    assert "SECURE_CONTENT_TYPE_NOSNIFF" not in result.formatted
    assert "SECURE_HSTS_SECONDS" in result.formatted
