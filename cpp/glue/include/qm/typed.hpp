// The argument and result types of the entry functions, as their signatures show them (help(), the
// first line of __doc__). Each is a py::object that takes any value, as py::object does: the function
// checks its arguments itself and raises its own errors; only the type named in the signature differs.
#pragma once
#include <pybind11/pybind11.h>

#include <string>

namespace qm {
namespace py = pybind11;

namespace detail {
inline int accepts_any(PyObject *) { return 1; }
}  // namespace detail

// Any Python object, shown in a signature as `Name::name` says.
template <typename Name>
class Typed : public py::object {
  public:
    PYBIND11_OBJECT_DEFAULT(Typed, object, detail::accepts_any)
};

}  // namespace qm

namespace pybind11 {
namespace detail {
template <typename Name>
struct handle_type_name<qm::Typed<Name>> {
    static constexpr auto name = Name::name;
};
}  // namespace detail
}  // namespace pybind11

// QM_TYPED(Path, "str | os.PathLike[str]"): qm::typed::Path, any object, shown as that text.
#define QM_TYPED(type, text)                                                 \
    struct type##Name {                                                      \
        static constexpr auto name = ::pybind11::detail::const_name(text);   \
    };                                                                       \
    using type = ::qm::Typed<type##Name>;

namespace qm {
namespace typed {
QM_TYPED(Text, "str")
QM_TYPED(Int, "int")
QM_TYPED(Path, "str | os.PathLike[str]")
QM_TYPED(OptionalPath, "str | os.PathLike[str] | None")
QM_TYPED(Paths, "Iterable[str | os.PathLike[str]]")
QM_TYPED(Texts, "Iterable[str]")
QM_TYPED(Mapping, "Mapping[str, object]")
QM_TYPED(Module, "types.ModuleType")
QM_TYPED(NamePredicate, "Callable[[str], bool]")
// The files of a project run: path -> the lines asked for (None: every line).
QM_TYPED(FileRanges, "Mapping[str, list[int] | None]")
// The fixes asked for: path -> {line -> the message ids to fix on it}.
QM_TYPED(Whitelist, "Mapping[str, Mapping[int, Iterable[str]]]")
QM_TYPED(Records, "list[dict[str, object]]")
QM_TYPED(PathTexts, "list[str]")
QM_TYPED(Settings, "dict[str, object]")
QM_TYPED(Comments, "Iterable[dict[str, object]]")
QM_TYPED(SelectedFiles, "dict[str, None]")
QM_TYPED(TokenizedSource, "asttokens.ASTTokens")
QM_TYPED(SourceLines, "list[str]")
QM_TYPED(TransformResult, "TransformResult")
QM_TYPED(FixedFiles, "Iterator[FixedFile]")
QM_TYPED(DiffLines, "tuple[list[tuple[int, str]], list[tuple[int, str]]]")
}  // namespace typed
}  // namespace qm

// Checks of the entry functions' arguments, made before any work. Each error names the argument and,
// for a part of one, where in it the part stands (`whitelist['shop/models.py'][6]`).
namespace qm {

// The name of a value's type, and its repr cut to a length an error message can carry.
std::string type_name(py::handle value);
std::string shown(py::handle value);

// isinstance(value, collections.abc.Mapping).
bool is_mapping(py::handle value);

// A path as the host names a file: a text, or a path object whose os.fspath() is a text.
bool is_text_path(py::handle value);

// A list or tuple whose items are all texts: a configuration value the lint engine and the file
// selection read as a list of names or paths (a text would be read character by character).
bool is_list_of_texts(py::handle value);

// A line number as the host gives it: an int that is not a bool, or a text int() reads as one ("12").
// The line as an int, or a null object for anything else.
py::object line_number(py::handle value);

// TypeError "<argument> must be <expected>, not <type> <value>".
[[noreturn]] void raise_wrong_kind(const std::string &argument, const std::string &expected, py::handle value);

// The texts of a collection of texts, as a new list (a one-shot iterator is read once, here): a
// TypeError naming `argument` when the value is one text (or bytes, or a path) instead of a collection,
// is not iterable, or holds something other than text. `what` says what the texts are ("message ids").
py::list require_texts(py::handle value, const std::string &argument, const std::string &what);

// The arguments of a source text linted or fixed in memory (check_code, transform_code): `code` a text,
// `filepath` a path, `settings_modpath` a module name or None.
void require_snippet_arguments(py::handle code, py::handle filepath, py::handle settings_modpath);

}  // namespace qm
