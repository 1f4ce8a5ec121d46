// The argument and result types of the entry functions, as their signatures show them (help(), the
// first line of __doc__). Each is a py::object that takes any value, as py::object does: the function
// checks its arguments itself and raises its own errors; only the type named in the signature differs.
#pragma once
#include <pybind11/pybind11.h>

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
