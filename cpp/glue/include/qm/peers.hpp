// Every call one module of the package makes into another, named once: the map of who depends on
// whom. The calls name a module of the package as text only here, and each attribute one module reads
// of another; a rename is one edit in this file.
//
// One group per module called, in dependency order: a module calls only the modules of the groups
// above its own, except where a comment says otherwise, and a group's comment says who calls it. A
// module that reads its own attributes through the package (so that a replacement is seen) does so
// through its module(). Nothing is looked up while a module loads: the modules import each other
// lazily, at the first call. Per group:
//   module()             the module itself, imported at the call;
//   logger()             the module's logger (logging.getLogger of its name), without importing it;
//   QM_PEER_KEPT(f, "a") f() is module.a, looked up on first use and kept for the process: a function,
//                        class or table the module defines when it loads and no one replaces (the
//                        hot calls of the rule checkers);
//   QM_PEER_LIVE(f, "a") f() is module.a, looked up at each call, so that what a host or a test puts on
//                        the module in its place is what runs.
#pragma once
#include <pybind11/pybind11.h>

#include <string>

#include "qm/modules.hpp"
#include "qm/names.hpp"

#define QM_PEER_MODULE(relative)                                                   \
    inline constexpr const char *MODULE = relative;                                \
    inline ::pybind11::module_ module() { return ::qm::import_package_module(MODULE); } \
    inline ::pybind11::object logger() { return ::qm::package_logger(MODULE); }
#define QM_PEER_KEPT(accessor, attribute) \
    inline ::pybind11::handle accessor() { return QM_PACKAGE_ATTR(MODULE, attribute); }
#define QM_PEER_LIVE(accessor, attribute) \
    inline ::pybind11::object accessor() { return ::qm::attr(module(), QM_NAME(attribute)); }

namespace qm {
namespace peer {

// Node predicates, value conversion and parsing: called by the glue, the rule modules, shims, meta,
// checker, suggest, diff and transformer. It calls shims while parsing (the one cycle: shims loads
// helpers when it loads).
namespace helpers {
QM_PEER_MODULE("helpers")
QM_PEER_KEPT(context_string, "context_string")
QM_PEER_KEPT(NodeTransformVisitor, "NodeTransformVisitor")
QM_PEER_KEPT(module_path_from_file, "module_path_from_file")
QM_PEER_KEPT(read_code_from_file, "read_code_from_file")
QM_PEER_KEPT(build_atok, "build_atok")
QM_PEER_KEPT(find_node_by_position, "find_node_by_position")
QM_PEER_KEPT(statement_on_line, "statement_on_line")
QM_PEER_KEPT(astroid_node_to_value, "astroid_node_to_value")
QM_PEER_KEPT(const_factory, "const_factory")
QM_PEER_KEPT(preserve_metadata, "preserve_metadata")
QM_PEER_KEPT(add_to_keywords, "add_to_keywords")
QM_PEER_KEPT(get_function_name, "get_function_name")
QM_PEER_KEPT(set_function_name, "set_function_name")
QM_PEER_KEPT(get_member_name, "get_member_name")
QM_PEER_KEPT(get_node_explicit_arguments, "get_node_explicit_arguments")
QM_PEER_KEPT(get_node_default_arguments, "get_node_default_arguments")
QM_PEER_KEPT(is_model, "is_model")
QM_PEER_KEPT(is_model_field, "is_model_field")
QM_PEER_KEPT(is_model_manager, "is_model_manager")
QM_PEER_KEPT(is_model_admin, "is_model_admin")
QM_PEER_KEPT(is_node_abstract_model, "is_node_abstract_model")
QM_PEER_KEPT(is_queryset, "is_queryset")
QM_PEER_KEPT(is_migration_file, "is_migration_file")
QM_PEER_KEPT(DJANGO_STRING_FIELDS, "DJANGO_STRING_FIELDS")
QM_PEER_KEPT(DJANGO_BOOLEAN_FIELDS, "DJANGO_BOOLEAN_FIELDS")
}  // namespace helpers

// The inference shims: helpers registers them on the manager of every tree it parses; meta builds
// settings modules in their scope.
namespace shims {
QM_PEER_MODULE("shims")
QM_PEER_LIVE(register_transforms, "register_transforms")
QM_PEER_LIVE(BuilderWithSettingsTransforms, "BuilderWithSettingsTransforms")
}  // namespace shims

// The rule-id sets (a data module), read anew at each use by suggest; diff loads it.
namespace constants {
QM_PEER_MODULE("constants")
QM_PEER_LIVE(TRANSFORMABLE_MODEL_FIELD_RULES, "TRANSFORMABLE_MODEL_FIELD_RULES")
QM_PEER_LIVE(TRANSFORMABLE_QUERYSET_RULES, "TRANSFORMABLE_QUERYSET_RULES")
QM_PEER_LIVE(TRANSFORMABLE_URL_RULES, "TRANSFORMABLE_URL_RULES")
QM_PEER_LIVE(TRANSFORMABLE_MIGRATION_RULES, "TRANSFORMABLE_MIGRATION_RULES")
QM_PEER_LIVE(TRANSFORMABLE_SETTINGS_RULES, "TRANSFORMABLE_SETTINGS_RULES")
QM_PEER_LIVE(TRANSFORMABLE_RULES, "TRANSFORMABLE_RULES")
QM_PEER_LIVE(SKIP_LINE_ID, "SKIP_LINE_ID")
}  // namespace constants

// The advice texts by message id (a data module): listed by checker, read by render.
namespace message_templates {
QM_PEER_MODULE("message_templates")
}  // namespace message_templates

// The default settings of one Django series (data modules named by dependencies' own table).
namespace library_default_settings {
inline pybind11::module_ series(const char *name) {
    return import_package_module(std::string("library_default_settings.") + name);
}
}  // namespace library_default_settings

// Project discovery and configuration: called by dependencies, checker, suggest and transformer, and
// by meta itself (the substitute classes of get_code_style, its error class).
namespace meta {
QM_PEER_MODULE("meta")
QM_PEER_LIVE(get_toml_config, "get_toml_config")
QM_PEER_LIVE(forget_table_warnings, "_forget_table_warnings")
QM_PEER_LIVE(get_code_style, "get_code_style")
QM_PEER_LIVE(get_manage_file, "get_manage_file")
QM_PEER_LIVE(ManageFileMissingError, "ManageFileMissingError")
QM_PEER_LIVE(get_settings_files, "get_settings_files")
QM_PEER_LIVE(get_root_urlconf, "get_root_urlconf")
QM_PEER_LIVE(get_static_url_setting, "get_static_url_setting")
}  // namespace meta

// The Django version of a project and its default settings: called by checker, the glue (the series of
// the current call's project) and settings.
namespace dependencies {
QM_PEER_MODULE("dependencies")
QM_PEER_LIVE(resolve_django_version, "resolve_django_version")
QM_PEER_LIVE(get_default_django_settings, "get_default_django_settings")
QM_PEER_LIVE(django_requirement_outside_series, "_django_requirement_outside_series")
QM_PEER_LIVE(versions, "versions")
}  // namespace dependencies

// The rule modules: checker registers each one's Checker; suggest and transformer run their fixes.
// layout and settings also read themselves through module().
namespace admin {
QM_PEER_MODULE("checkers.admin")
QM_PEER_LIVE(Checker, "Checker")
}  // namespace admin
namespace columns {
QM_PEER_MODULE("checkers.columns")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
}  // namespace columns
namespace layout {
QM_PEER_MODULE("checkers.layout")
QM_PEER_LIVE(Checker, "Checker")
}  // namespace layout
namespace migrations {
QM_PEER_MODULE("checkers.migrations")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
}  // namespace migrations
namespace retrieval {
QM_PEER_MODULE("checkers.retrieval")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
}  // namespace retrieval
namespace settings {
QM_PEER_MODULE("checkers.settings")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
QM_PEER_LIVE(remove_node, "remove_node")
}  // namespace settings
namespace templates {
QM_PEER_MODULE("checkers.templates")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
}  // namespace templates
namespace urls {
QM_PEER_MODULE("checkers.urls")
QM_PEER_LIVE(Checker, "Checker")
QM_PEER_LIVE(build_transformer_visitor, "build_transformer_visitor")
}  // namespace urls

// The advice of records: called by checker's snippet check (a test replaces it).
namespace render {
QM_PEER_MODULE("render")
QM_PEER_LIVE(render_message_centric_advice, "render_message_centric_advice")
}  // namespace render

// The lint driver: suggest reads its message-id store, transformer lints a fixed text; checker reads
// itself through module() (hosts and tests replace its linter factory and checker lists).
namespace checker {
QM_PEER_MODULE("checker")
QM_PEER_LIVE(create_linter, "create_linter")
QM_PEER_LIVE(CodeLinter, "CodeLinter")
QM_PEER_LIVE(message_id_symbol_store, "message_id_symbol_store")
}  // namespace checker

// The fix suggestions: called by diff and transformer, and by suggest itself (its quote hook).
namespace suggest {
QM_PEER_MODULE("suggest")
QM_PEER_LIVE(python_line_fixes, "_python_line_fixes")
QM_PEER_LIVE(get_suggestions_for_python, "get_suggestions_for_python")
QM_PEER_LIVE(get_suggestions_for_html, "get_suggestions_for_html")
QM_PEER_LIVE(node_as_string, "node_as_string")
QM_PEER_LIVE(get_comma_character_target, "get_comma_character_target")
QM_PEER_LIVE(format_code, "format_code")
}  // namespace suggest

// The fixed files and line listings: called by transformer, and by diff itself.
namespace diff {
QM_PEER_MODULE("diff")
QM_PEER_LIVE(get_diff_plaintext, "get_diff_plaintext")
QM_PEER_LIVE(fixed_files_and_sources, "_fixed_files_and_sources")
QM_PEER_LIVE(FixedFile, "FixedFile")
QM_PEER_LIVE(ReplacementPair, "ReplacementPair")
}  // namespace diff

// The in-memory and whole-file fixers: called by no module of the package; diff writes the whole-file
// fixer's warnings to its logger.
namespace transformer {
QM_PEER_MODULE("transformer")
}  // namespace transformer

}  // namespace peer
}  // namespace qm

#undef QM_PEER_MODULE
#undef QM_PEER_KEPT
#undef QM_PEER_LIVE
