"""The URL rules as a lint run reports them: duplicate URL names and reverse_lazy misuse, with their arguments."""
import textwrap
import warnings

import pytest

from quillmend.staticanalysis import checker
from quillmend.staticanalysis.checkers import urls


@pytest.fixture
def lint(lint_snippet):
    """(id, line, args) of every URL message (and fatal record) a lint of `source` reports, in order."""

    def lint(source, path="shop/urls.py"):
        return [(r["message-id"], r["line"], r["message"]) for r in lint_snippet(source, path)
                if r["message-id"] in ("C6001", "C6002") or r["type"] == "fatal"]

    return lint


@pytest.fixture
def duplicates(lint):
    def duplicates(source, path="shop/urls.py"):
        return [(line, args["name"]) for message_id, line, args in lint(source, path) if message_id == "C6001"]

    return duplicates


URLCONF = """\
from django.urls import path, re_path
from django.conf.urls import url as old_url

view = None
NAME = "item"

urlpatterns = [
{patterns}
]
"""


@pytest.mark.parametrize("patterns, expected", [
    # The first declaration of a name is never reported; every later one with the same converters is.
    ("""\
    path("a/<int:pk>/", view, name="item"),
    path("b/<int:id>/", view, name="item"),
    path("c/<slug:pk>/", view, name="item"),
    path("d/", view, name="item"),
    path("e/<int:x>/", view, name="item"),
    path("f/", view, name="item"),
    """, [(9, "item"), (12, "item"), (13, "item")]),
    # The name's value counts, not its text; `path`, `re_path` and `url` share the keys.
    ("""\
    path("a/", view, name=NAME),
    re_path("b/", view, name="item"),
    path("c/<int:pk>/<slug:s>/", view, name="x"),
    path("d/<int:pk>/<slug:s>/", view, name="x"),
    path("e/<slug:s>/<int:pk>/", view, name="x"),
    """, [(9, "item"), (11, "x")]),
    # Routes through keywords; the last route keyword wins.
    ("""\
    path(route="a/", view=view, name="r"),
    path(view=view, regex="b/", name="r"),
    path(view=view, route="<int:pk>/", regex="c/", name="k"),
    path("d/", view, name="k"),
    """, [(9, "r"), (11, "k")]),
    # Not checked: no `name` keyword, no route, a route that is no text, a name that is None,
    # a route Django rejects (not remembered either), a call through an attribute.
    ("""\
    path("a/", view, None, "p"),
    path("b/", view, None, "p"),
    path(name="q"),
    path(name="q"),
    path(f"{view}/", view, name="s"),
    path(f"{view}/", view, name="s"),
    path("c/", view, name=None),
    path("d/", view, name=None),
    path("e/<foo:pk>/", view, name="t"),
    path("f/<foo:pk>/", view, name="t"),
    path("g/<bad name>/", view, name="t"),
    re_path.__call__("h/", view, name="u"),
    re_path.__call__("i/", view, name="u"),
    """, []),
    ("""\
    path("e/<foo:pk>/", view, name="t"),
    path("f/", view, name="t"),
    path("g/", view, name="t"),
    """, [(10, "t")]),
])
def test_duplicate_url_names(duplicates, patterns, expected):
    assert duplicates(URLCONF.format(patterns=textwrap.indent(textwrap.dedent(patterns), "    "))) == expected


def test_regular_expression_routes_of_url_calls(duplicates):
    source = """\
    from django.conf.urls import url

    urlpatterns = [
        url(r"^a/(?P<pk>[0-9]+)/$", None, name="item"),
        url(r"^b/(?P<pk>[a-z]+)/$", None, name="item"),
        url(r"^c/$", None, name="item"),
    ]
    """
    assert duplicates(source) == [(5, "item")]


@pytest.mark.parametrize("head", [
    # No `urlpatterns` bound at module level.
    "from django.urls import path\npatterns = []\n",
    # The first from-import of django.urls decides, and it brings no `path`.
    "from django.urls import include, re_path\nfrom django.urls import path\nurlpatterns = []\n",
    # django.conf.urls without `url`.
    "from django.conf.urls import include\nfrom django.urls import path\nurlpatterns = []\n",
])
def test_modules_that_are_no_url_configuration(duplicates, head):
    source = head + 'path("a/", None, name="x")\npath("a/", None, name="x")\nre_path("a/", None, name="x")\n'
    assert duplicates(source) == []


def test_duplicates_are_found_per_module():
    source = 'from django.urls import path\nurlpatterns = [path("a/", None, name="x")]\n'
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        linter = checker.create_linter(linter_class=checker.CodeLinter)
        linter.check(source, files_or_modules=["shop/urls.py", "blog/urls.py"])
    assert [r for r in linter.reporter.messages if r["message-id"] == "C6001"] == []


REVERSE_LAZY = """\
from django import urls
from django.urls import reverse_lazy
from django.urls import reverse_lazy as lazy

{code}
"""


@pytest.mark.parametrize("code, expected", [
    ('x = reverse_lazy("a")', []),
    ('if x:\n    y = reverse_lazy("a")\ntry:\n    y = reverse_lazy("a")\nexcept Exception:\n    pass', []),
    ('class View:\n    url = reverse_lazy("a")', []),
    ('def view(url=reverse_lazy("a")):\n    pass', []),
    ('class View:\n    def get(self, url=reverse_lazy("a")):\n        pass', []),
    ('def view():\n    return reverse_lazy("a", kwargs={"pk": 1})', [(6, "('a', kwargs={'pk': 1})")]),
    ('class View:\n    def get(self):\n        return reverse_lazy("a")', [(7, "('a')")]),
    ('x = lambda: reverse_lazy("a")', [(5, "('a')")]),
    ('def make():\n    class View:\n        url = reverse_lazy("a")', [(7, "('a')")]),
    # Evaluated while the module is imported, however deep in class bodies, blocks, comprehensions
    # and default values: reverse() would run before the URL configuration is loaded.
    ('x = [reverse_lazy(name) for name in "ab"]', []),
    ('class View:\n    class Inner:\n        url = reverse_lazy("a")', []),
    ('if x:\n    class View:\n        url = reverse_lazy("a")', []),
    ('if x:\n    def view(url=reverse_lazy("a")):\n        pass', []),
    ('def view(url=str(reverse_lazy("a"))):\n    pass', []),
    ('@decorate(reverse_lazy("a"))\ndef view():\n    pass', []),
    # Every occurrence of the text goes from the signature.
    ('def view():\n    return reverse_lazy("reverse_lazy-page")', [(6, "('-page')")]),
    # Through a module attribute or another name: never a misuse.
    ('def view():\n    return urls.reverse_lazy("a"), lazy("b")', []),
])
def test_reverse_lazy_misuse(lint, code, expected):
    found = lint(REVERSE_LAZY.format(code=code), path="shop/views.py")
    assert found == [("C6002", line, {"signature": signature}) for line, signature in expected]


# Code that runs while URL patterns are built, where reverse() cannot resolve anything yet; the lines
# (of the code) where reverse() would serve.
URL_BUILDING_CASES = [
    ("get_urls of an admin class, nested functions and comprehensions included", """\
        class BookAdmin(admin.ModelAdmin):
            def get_urls(self):
                def wrap(view):
                    return RedirectView.as_view(url=reverse_lazy("a"))
                extra = [path(name, RedirectView.as_view(url=reverse_lazy(name))) for name in "ab"]
                return [path("x/", wrap(None)), path("y/", RedirectView.as_view(url=reverse_lazy("b")))] + extra
        """, []),
    ("a urls property", """\
        class Application:
            @property
            def urls(self):
                return [path("", RedirectView.as_view(url=reverse_lazy("a")))], "app", "app"

            @cached_property
            def more(self):
                return reverse_lazy("b")
        """, [8]),
    ("a decorator, a decorator factory and its decorator", """\
        def staff_required(view):
            return user_passes_test(lambda user: user.is_staff, login_url=reverse_lazy("login"))(view)

        def role_required(role, login_url=None):
            target = login_url or reverse_lazy("login")
            def decorator(view):
                return user_passes_test(lambda user: user.role == role, login_url=reverse_lazy("login"))(view)
            return decorator

        def logged(view):
            url = reverse_lazy("a")
            @wraps(view)
            def wrapper(request, *args, **kwargs):
                return redirect(reverse_lazy("b"))
            return wrapper
        """, [14]),
    ("a function the module applies or calls while it is imported", """\
        def redirect_to(name):
            return RedirectView.as_view(url=reverse_lazy(name))

        def checked(view):
            view.target = reverse_lazy("a")
            return view

        urlpatterns = [path("", redirect_to("home"))]

        @checked
        def home(request):
            return redirect(reverse_lazy("b"))

        def later():
            return redirect_to("x"), reverse_lazy("c")
        """, [12, 15]),
    ("constructors and methods the module runs while it is imported", """\
        class Item:
            def __init__(self, link):
                self.url = self.resolve(link)

            def resolve(self, link):
                return reverse_lazy(link)

            def later(self):
                return reverse_lazy("b")

        class Child(Item):
            pass

        class Menu:
            def __new__(cls, link):
                cls.url = reverse_lazy(link)
                return super().__new__(cls)

            @classmethod
            def build(cls):
                return reverse_lazy("c")

        CHILD = Child("a")
        Menu.build()

        def page(request):
            return Menu("d")
        """, [9, 16]),
    ("request-time code stays reported", """\
        def my_view(request):
            return render(request, "page.html", {"next": reverse_lazy("a")})

        def other_view(request):
            return Detail.as_view(success_url=reverse_lazy("b"))(request)

        class Detail(View):
            def get_success_url(self):
                return reverse_lazy("c")
        """, [2, 5, 9]),
]


@pytest.mark.parametrize("code, lines", [case[1:] for case in URL_BUILDING_CASES],
                         ids=[case[0] for case in URL_BUILDING_CASES])
def test_reverse_lazy_while_url_patterns_are_built(lint, code, lines):
    found = lint(REVERSE_LAZY.format(code=textwrap.dedent(code)), path="shop/views.py")
    header = REVERSE_LAZY.count("\n", 0, REVERSE_LAZY.index("{code}"))
    assert [line - header for _, line, _ in found] == lines  # lines of `code`


def test_codes_and_messages():
    assert (urls.Codes.C6001, urls.Codes.C6002) == ("C6001", "C6002")
    assert [(k, v[1]) for k, v in urls.Checker.msgs.items()] == [
        ("C6001", "non-unique-url-name"), ("C6002", "reverse-lazy-misuse")]
