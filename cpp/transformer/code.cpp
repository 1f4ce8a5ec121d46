// The in-memory fixer: every automatic fix run over one source text at once, the result printed back
// with its comments and blank lines and formatted, together with the ids the unchanged text breaks.
#include "transformer.hpp"

#include "checkers/fixing_modules.hpp"
#include "checkers/settings/fixes.hpp"

namespace transformer {
namespace {
using namespace pybind11::literals;

// The module name a path stands for, as the lint of the project names the file: its path below the
// project root (the working directory, or the longest module search root that holds the file, when
// that is deeper), without ".py", the folders read as packages. A path below none of them keeps its
// own folders, without leading dots. `relative` is set to the path below that root, which the lint
// run then checks, so that it names the module the same way.
py::object module_name(py::object filepath, py::object &relative_out) {
    py::module_ os = py::module_::import("os");
    py::module_ os_path = py::module_::import("os.path");
    py::str path = os.attr("fspath")(filepath);
    py::str absolute = os_path.attr("abspath")(path);
    py::list roots;
    roots.append(os.attr("getcwd")());
    for (py::handle entry : py::module_::import("sys").attr("path"))
        if (py::isinstance<py::str>(entry)) roots.append(os_path.attr("abspath")(py::len(entry) ? entry : py::str(".")));
    py::object base = py::none();
    for (py::handle root : roots) {
        py::list both;
        both.append(root);
        both.append(absolute);
        bool holds = false;
        try {
            holds = os_path.attr("commonpath")(both).equal(root) && !py::str(root).equal(absolute);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;
        }
        if (holds && (base.is_none() || py::len(root) > py::len(base))) base = py::reinterpret_borrow<py::object>(root);
    }
    py::str relative = base.is_none() ? path : py::str(os_path.attr("relpath")(absolute, base));
    relative_out = base.is_none() ? py::object(path) : py::object(relative);
    py::str stem = relative.attr("endswith")(".py").cast<bool>() ? py::str(relative[py::slice(0, py::len(relative) - 3, 1)])
                                                                 : relative;
    py::list parts;
    for (py::handle part : stem.attr("replace")(os_path.attr("sep"), "/").attr("split")("/"))
        if (py::len(part) && !py::str(part).equal(py::str(".")) && !py::str(part).equal(py::str(".."))) parts.append(part);
    if (py::len(parts) > 1 && py::str(parts[py::len(parts) - 1]).equal(py::str("__init__"))) parts.attr("pop")();
    return py::str(".").attr("join")(parts);
}

py::object build_registry(py::object noise, py::object settings_modpath) {
    py::object visitor = QM_IMPORT("astroid.transforms", "TransformVisitor")();

    // Every statement fix runs, whatever the text breaks.
    for (const checkers::FixingModule &rules : checkers::STATEMENT_FIXING_MODULES) {
        py::module_ module = rules.module();
        for (const qm::FixRow &row : rules.fixes) qm::register_fix(visitor, module, row, qm::fix_predicate(module, row));
    }

    // The settings module's fixes, each switched off when the host counts its id as noise.
    py::module_ settings = qm::peer::settings::module();
    py::object codes = settings.attr("Codes");
    for (const qm::FixRow &row : ::settings::FIXES) {
        if (qm::contains(noise, codes.attr(row.id))) continue;
        qm::register_fix(visitor, settings, row,
                         ::settings::settings_module_predicate(settings.attr(row.detector), settings_modpath));
    }
    return visitor;
}

// Every id the lint run reports on the text, less the host's noise.
py::set lint_reasons(py::object code, py::object filepath, py::object settings_modpath, py::object noise) {
    py::set reasons;
    for (py::handle record : qm::lint_text(code, filepath, settings_modpath)) {
        py::object id = record["message-id"];
        if (!qm::contains(noise, id)) reasons.add(id);
    }
    return reasons;
}

// The comments of a text, each as many times as it occurs; empty when the text does not tokenize.
py::object comment_counts(py::object text) {
    py::object counts = QM_IMPORT("collections", "Counter")();
    try {
        py::object readline = QM_IMPORT("io", "StringIO")(text).attr("readline");
        py::object comment_kind = py::reinterpret_borrow<py::object>(QM_IMPORT("token", "COMMENT"));
        for (py::handle token : QM_IMPORT("tokenize", "generate_tokens")(readline))
            if (py::object(token.attr("type")).equal(comment_kind)) {
                py::object key = token.attr("string").attr("strip")();
                counts[key] = py::object(counts[key]) + py::int_(1);
            }
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
    }
    return counts;
}

// The text parsed, its blank and comment lines kept as placeholders. Code nested too deeply for the
// parser cannot be fixed: a ValueError says so.
py::object parse_for_fixes(py::object code, py::object filepath, py::object modname) {
    try {
        return qm::peer::helpers::build_atok()(code, "modname"_a = modname, "absolute_path"_a = filepath,
                                               "parse_non_code"_a = true);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_RecursionError) && !e.matches(PyExc_MemoryError)) throw;
        qm::raise_cannot_fix(py::repr(filepath), e);
    }
}

// Every fix run over the parsed text, printed back and formatted. A fix that cannot be computed (a
// statement nested too deeply for the printer or the formatter, a fixer failing on an unusual tree)
// is a ValueError that says so, never the error of the library it met.
py::object fixed_and_formatted(py::object atok, py::object filepath, py::object settings_modpath, py::object noise) {
    try {
        py::object tree = qm::attr(atok, QM_NAME("tree"));
        build_registry(noise, settings_modpath).attr("visit")(tree);
        py::object transformed = qm::peer::suggest::node_as_string()("atok"_a = atok, "node"_a = tree);

        py::object target = qm::peer::suggest::get_comma_character_target()(qm::attr(atok, QM_NAME("text")));
        py::dict code_style;
        code_style["line_length"] = 79;
        py::object formatted = qm::peer::suggest::format_code()(
            transformed, "indentation"_a = "", "code_style"_a = code_style, "comma_character_target"_a = target);
        // black joins a bracketed stretch that has no trailing comma, and the comments of its lines then
        // become one: the printed text, which holds each of them, is given back unformatted instead.
        if (qm::truthy(comment_counts(transformed).attr("__sub__")(comment_counts(formatted))))
            formatted = py::str(transformed).attr("strip")("\n");
        return formatted;
    } catch (py::error_already_set &e) {
        if (!qm::is_ordinary_error(e)) throw;
        qm::raise_cannot_fix(py::repr(filepath), e);
    }
}

py::object transform_code(py::module_ m, py::object code, py::object filepath, py::object settings_modpath,
                          py::object noise) {
    qm::require_snippet_arguments(code, filepath, settings_modpath);
    noise = noise.is_none() ? py::list() : qm::require_texts(noise, "noise", "message ids");
    // The modules the text imports are read as they are now.
    qm::CurrentTrees trees;
    py::object lint_path;
    py::object modname = module_name(filepath, lint_path);
    py::object atok = parse_for_fixes(code, filepath, modname);
    py::object formatted = fixed_and_formatted(atok, filepath, settings_modpath, noise);
    py::set reasons = lint_reasons(code, lint_path, settings_modpath, noise);
    return m.attr("TransformResult")(formatted, reasons);
}

}  // namespace

void init_code(py::module_ &m) {
    py::object result = QM_IMPORT("collections", "namedtuple")("TransformResult", py::make_tuple("formatted", "reasons"),
                                                              "module"_a = m.attr("__name__"));
    m.attr("TransformResult") = result;
    // The default noise is made once and never changed: the fixer only asks it for membership.
    py::list default_noise;
    qm::def(
        m, "transform_code",
        [m](qm::typed::Text code, qm::typed::Text filepath, qm::typed::Text settings_modpath,
            qm::typed::Texts noise) -> qm::typed::TransformResult {
            return transform_code(m, code, filepath, settings_modpath, noise);
        },
        py::arg("code"), py::arg("filepath"), py::arg("settings_modpath"), py::arg("noise") = default_noise,
        "Fix one source text in memory, linted as the file `filepath` with `settings_modpath` as its settings "
        "module: TransformResult(formatted, reasons), the fixed text, formatted, and the ids the unchanged text "
        "breaks, less those in `noise`.");
}

}  // namespace transformer
