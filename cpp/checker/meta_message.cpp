// The Django-version record of a project run: the project's Django requirement and the releases
// of a fixed grid of Django versions that it admits.
#include "project_run.hpp"

#include <string>

namespace checker {
namespace {

constexpr const char *META_MESSAGE_ID = "C1000";
constexpr int GRID_MAJORS[] = {2, 3};
constexpr int GRID_MINORS = 3;   // x.0 .. x.2
// A patch release above 29 is not in the grid, so a requirement of ==2.2.40 matches nothing.
constexpr int GRID_PATCHES = 30; // x.y.0 .. x.y.29

using qm::truthy;

// Counts up by major, minor and patch, giving 2 * 3 * 30 = 180 strings from "2.0.0" to "3.2.29".
py::list version_grid() {
    py::list grid;
    for (int major : GRID_MAJORS)
        for (int minor = 0; minor < GRID_MINORS; ++minor)
            for (int patch = 0; patch < GRID_PATCHES; ++patch)
                grid.append(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
    return grid;
}

// Returns an empty list when no version is resolved, otherwise a list holding one message.
py::list get_meta_messages(py::object project_root) {
    py::object details = qm::peer::dependencies::resolve_django_version()(project_root);
    py::list messages;
    if (!truthy(details)) return messages;
    py::object specifiers = QM_IMPORT("packaging.specifiers", "SpecifierSet")(details["specs"]);
    // The filter keeps the grid's order and its strings: ">=2.2,<3.0" leaves "2.2.0" to "2.2.29".
    // An empty result still yields a message.
    py::list matching(specifiers.attr("filter")(version_grid()));

    py::dict body;
    body["specs"] = details["specs"];
    body["minor"] = details["version"];
    body["matching_versions"] = matching;
    py::dict message;
    message["message-id"] = META_MESSAGE_ID;
    message["path"] = details["path"];
    message["message_type"] = "meta";
    message["body"] = body;
    messages.append(message);
    return messages;
}

}  // namespace

// get_messages looks this function up on the module by its name, and only when `files` holds META.
void init_meta_message(py::module_ &m) {
    qm::def(m, "get_meta_messages", &get_meta_messages, py::arg("project_root"),
            "[MetaMessage] for the project's Django requirement, or [] when it declares none.");
}

}  // namespace checker
