// The project's own configuration ([tool.quillmend] of pyproject.toml) and the formatter's code
// style (black's table of the same file, read by black's own reader).
#include "meta.hpp"

#include <string>

namespace meta {
using namespace pybind11::literals;

namespace {

// The settings ProjectConfig keeps, in this order.
const char *const CONFIG_KEYS[] = {"disable", "enable", "ignore", "directories"};

// The project's pyproject.toml, or None: none there, or a symbolic link out of the project root.
py::object find_pyproject_toml(py::handle project_root) {
    py::object path = py::module_::import("os.path").attr("join")(project_root, "pyproject.toml");
    if (py::module_::import("os.path").attr("isfile")(path).cast<bool>() &&
        qm::inside_root_or_warn(project_root, path, logger(), "Not reading the project's configuration file"))
        return path;
    return py::none();
}

// The warnings about one reading of a project's [tool.quillmend]. A host's flow reads the table twice,
// for the file selection and for the project run: each warning is given by the first reading of the
// file as it stands. The texts given are kept per file (by its real path and its state); a project run,
// which ends a flow, forgets them, so that the next flow is told again. Without `remembered`, every
// warning is given.
class TableWarnings {
  public:
    TableWarnings(py::handle path_config, bool remembered) {
        if (!remembered) return;
        py::module_ os = py::module_::import("os");
        py::object status;
        try {
            status = os.attr("stat")(path_config);
        } catch (py::error_already_set &e) {
            if (!qm::matches(e, PyExc_OSError)) throw;
            return;  // gone since it was found: its reading fails and says so
        }
        py::tuple state = py::make_tuple(status.attr("st_dev"), status.attr("st_ino"), status.attr("st_size"),
                                         status.attr("st_mtime_ns"), status.attr("st_ctime_ns"));
        py::dict kept = given_per_file();
        py::object key = os.attr("path").attr("realpath")(path_config);
        if (!kept.contains(key) || !state.equal(py::tuple(kept[key])[0])) kept[key] = py::make_tuple(state, py::set());
        given_ = py::reinterpret_borrow<py::set>(py::tuple(kept[key])[1]);
    }

    // logger.warning(format, *args), unless this state of the file had it said.
    void warning(const char *format, py::tuple args) {
        if (first_time(format, args)) logger().attr("warning")(format, *args);
    }

    void error(const char *text, const py::error_already_set &e) {
        if (first_time(text, py::tuple())) qm::log_exception(logger(), text, e);
    }

    // The texts given per file: {real path: (state, {text})}, kept on the module for the process.
    static py::dict given_per_file() {
        py::module_ m = qm::peer::meta::module();
        if (!py::hasattr(m, "_table_warnings_given")) m.attr("_table_warnings_given") = py::dict();
        return m.attr("_table_warnings_given");
    }

  private:
    bool first_time(const char *format, py::tuple args) {
        if (!given_) return true;
        py::object text = py::len(args) ? py::object(py::str(format).attr("__mod__")(args)) : py::str(format);
        if (given_.contains(text)) return false;
        given_.add(text);
        return true;
    }

    py::set given_{py::reinterpret_steal<py::set>(py::handle())};
};

void forget_table_warnings(py::handle project_root) {
    py::object path_config = py::module_::import("os.path").attr("join")(project_root, "pyproject.toml");
    py::dict kept = TableWarnings::given_per_file();
    py::object key = py::module_::import("os.path").attr("realpath")(path_config);
    if (kept.contains(key)) kept.attr("pop")(key);
}

// data[key] when data is a table holding key, an empty table when it lacks it; a value that is
// not a table is reported and read as an empty table.
py::dict table_entry(py::handle data, const char *key, const char *shown_name, py::handle path_config,
                     TableWarnings &warnings) {
    py::dict table = py::reinterpret_borrow<py::dict>(data);
    if (!table.contains(key)) return py::dict();
    py::object value = table[key];
    if (!py::isinstance<py::dict>(value)) {
        warnings.warning("Ignoring [%s] in %s: it is not a table.", py::make_tuple(shown_name, path_config));
        return py::dict();
    }
    return value;
}

py::object load_toml(py::handle path_config) {
    py::handle decode_error = QM_IMPORT("toml.decoder", "TomlDecodeError");
    try {
        // Read as the reader reads a path (UTF-8), but only ever a regular file, without waiting.
        return QM_IMPORT("toml", "loads")(qm::read_regular_file(path_config, py::none(), "utf-8"));
    } catch (py::error_already_set &e) {
        if (e.matches(decode_error) || qm::matches(e, PyExc_OSError) || e.matches(PyExc_MemoryError) ||
            !qm::is_ordinary_error(e))
            throw;
        // The reader fails on some malformed files with an error of its own making (an unclosed
        // inline table raises IndexError) and on a file that is not UTF-8 with UnicodeDecodeError:
        // either way the file is not valid TOML, so report it as the reader's decode error.
        py::str reason = py::str("Invalid TOML ({}: {})").format(e.type().attr("__name__"), e.value());
        py::object error = decode_error(reason, py::str(""), py::int_(0));
        PyException_SetCause(error.ptr(), e.value().inc_ref().ptr());
        qm::raise(decode_error, error);
    }
}

// The [tool.quillmend] table as written.
py::dict quillmend_table(py::handle path_config, TableWarnings &warnings) {
    py::object data = load_toml(path_config);
    py::dict tool = table_entry(data, "tool", "tool", path_config, warnings);
    return table_entry(tool, "quillmend", "tool.quillmend", path_config, warnings);
}

// A key of the table as ProjectConfig names it: "--ignore" is "ignore", "a-b" is "a_b".
py::object normalised_key(py::handle key) { return key.attr("replace")("--", "").attr("replace")("-", "_"); }

py::dict parse_pyproject_toml(py::handle path_config) {
    TableWarnings warnings(path_config, false);
    py::dict normalised;
    for (auto item : quillmend_table(path_config, warnings)) normalised[normalised_key(item.first)] = item.second;
    return normalised;
}

bool is_config_key(py::handle key) {
    for (const char *known : CONFIG_KEYS)
        if (qm::text_equals(key, known)) return true;
    return false;
}

// The keys of the table that name no setting, as written, in one warning: a misspelt key would
// otherwise change nothing without a word.
void warn_unknown_keys(py::dict table, py::handle path_config, TableWarnings &warnings) {
    py::list unknown;
    for (auto item : table)
        if (!is_config_key(normalised_key(item.first))) unknown.append(py::repr(item.first));
    if (py::len(unknown) == 0) return;
    std::string known;
    for (const char *key : CONFIG_KEYS) known += std::string(known.empty() ? "" : ", ") + key;
    warnings.warning("Ignoring keys of [tool.quillmend] in %s that name no setting: %s (it takes %s).",
                     py::make_tuple(path_config, py::str(", ").attr("join")(unknown), known));
}

py::dict get_toml_config_impl(py::handle project_root) {
    py::dict config;
    py::object path_config = find_pyproject_toml(project_root);
    if (path_config.is_none()) return config;
    TableWarnings warnings(path_config, true);
    py::dict written, table;
    try {
        written = quillmend_table(path_config, warnings);
    } catch (py::error_already_set &e) {
        if (!e.matches(QM_IMPORT("toml.decoder", "TomlDecodeError"))) throw;
        warnings.error("Failed to parse toml config file.", e);
        return config;
    }
    warn_unknown_keys(written, path_config, warnings);
    for (auto item : written) table[normalised_key(item.first)] = item.second;
    for (const char *key : CONFIG_KEYS) {
        if (!table.contains(key)) continue;
        py::object value = table[key];
        // The values go on to the lint engine's options and the file selection, which expect lists
        // of texts: anything else would break them deep inside (a text would be read character by
        // character as a list of ignore entries).
        if (!qm::is_list_of_texts(value)) {
            warnings.warning("Ignoring \"%s\" of [tool.quillmend] in %s: expected a list of texts, got %r.",
                             py::make_tuple(key, path_config, value));
            continue;
        }
        config[key] = value;
    }
    return config;
}

py::object line_length_from(py::handle value, py::handle fallback) {
    try {
        return py::module_::import("builtins").attr("int")(value);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        logger().attr("warning")("Ignoring the formatter's line length %r: it is no integer.", value);
        return py::reinterpret_borrow<py::object>(fallback);
    }
}

py::list target_versions_from(py::handle versions) {
    py::handle target_version = QM_IMPORT("black", "TargetVersion");
    py::list members;
    for (auto version : versions) {
        try {
            members.append(target_version[version.attr("upper")()]);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_AttributeError)) throw;
            logger().attr("warning")("Ignoring the formatter's target version %r: it names no known version.",
                                     version);
        }
    }
    return members;
}

py::dict get_code_style(py::handle lookup_path, py::module_ m) {
    py::object context = m.attr("FakeContext")();
    py::object path_config = find_pyproject_toml(lookup_path);
    if (!path_config.is_none()) {
        // The formatter's reader opens the file by path: here only as a regular file, without waiting.
        qm::NonBlockingOpens opens({"black.files"});
        try {
            QM_IMPORT("black", "read_pyproject_toml")("ctx"_a = context, "param"_a = m.attr("FakeParameter")(),
                                                      "value"_a = path_config);
        } catch (py::error_already_set &e) {
            // black has no FileError of its own: its reader raises click's for a file it cannot
            // read or parse, and the defaults then apply. It fails in other ways on other files (a
            // very deep array makes its TOML reader raise RecursionError, a [tool] that is no table
            // AttributeError, a target version that is no list click's usage error): those are
            // reported, and the defaults apply too, so one odd file does not cost every fix.
            if (!qm::is_ordinary_error(e)) throw;
            if (!e.matches(QM_IMPORT("click", "FileError")))
                logger().attr("warning")("Ignoring the formatter's settings in %s: %s", path_config, qm::describe(e));
            context.attr("default_map") = py::dict();
        }
    }
    py::object default_map = context.attr("default_map");
    py::handle default_line_length = QM_IMPORT("black", "DEFAULT_LINE_LENGTH");
    py::object line_length = default_map.attr("get")("line_length", default_line_length);
    py::list fallback_versions;
    fallback_versions.append("py36");
    py::object versions = default_map.attr("get")("target_version", fallback_versions);
    py::dict style;
    style["line_length"] = line_length_from(line_length, default_line_length);
    style["target_versions"] = target_versions_from(versions);
    return style;
}

void make_fake_click_classes(py::module_ &m) {
    py::dict context_ns;
    context_ns["__doc__"] = "A fake click Context for when calling functions that need it.";
    // The base constructor is not run: black's reader only reads and replaces `default_map`.
    context_ns["__init__"] = qm::init([](py::object self) { self.attr("default_map") = py::dict(); },
                                      py::arg("self"));
    qm::make_class(m, "FakeContext", py::make_tuple(QM_IMPORT("click", "Context")), context_ns);

    py::dict parameter_ns;
    parameter_ns["__doc__"] = "A fake click Parameter for when calling functions that need it.";
    parameter_ns["__init__"] = qm::init([](py::object self) {}, py::arg("self"));
    qm::make_class(m, "FakeParameter", py::make_tuple(QM_IMPORT("click", "Parameter")), parameter_ns);
}

}  // namespace

py::dict get_toml_config(py::handle project_root) { return get_toml_config_impl(project_root); }

void init_config(py::module_ &m) {
    make_fake_click_classes(m);
    qm::def(m, "find_pyproject_toml", [](py::object project_root) { return find_pyproject_toml(project_root); },
            py::arg("project_root"));
    qm::def(m, "parse_pyproject_toml", [](py::object path_config) { return parse_pyproject_toml(path_config); },
            py::arg("path_config"));
    qm::def(m, "get_toml_config", [](py::object project_root) { return get_toml_config_impl(project_root); },
            py::arg("project_root"));
    qm::def(m, "_forget_table_warnings", [](py::object project_root) { forget_table_warnings(project_root); },
            py::arg("project_root"),
            "Ends a host's flow over the project: the next reading of its [tool.quillmend] gives its warnings again.");
    // The substitute classes are looked up on the module at call time.
    qm::def(
        m, "get_code_style",
        [](py::object lookup_path) { return get_code_style(lookup_path, qm::peer::meta::module()); },
        py::arg("lookup_path"));
}

}  // namespace meta
