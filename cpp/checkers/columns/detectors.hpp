// The field rule detectors, in the form the checker hooks share inference through.
#pragma once
#include "services.hpp"

namespace columns {

py::object null_stringfield(FieldCall &call);                        // C2000
py::object missing_blank_true(FieldCall &call);                      // C2003
py::object fk_missing_related_name(FieldCall &call);                 // C2005
py::object huge_char_field(FieldCall &call, py::handle limit);       // C2006
py::object nullboolean(FieldCall &call);                             // C2008
py::object non_unique_fk(FieldCall &call);                           // C2011
py::object fragile_unique_for(py::handle keyword);                   // C2004

// C2002 for one keyword of `parent`: the detector's answer and the keyword's converted value.
struct KeywordRedundancy {
    py::object result;
    py::object value;
};
KeywordRedundancy redundant_kwarg(py::handle keyword, FieldCall &parent);

// Whether keyword `arg` is the `blank` of a field that the blank rule (C2003) asks blank=True of:
// there blank=False is the value to change, not a repetition of the default to drop (C2002).
bool is_blank_to_change(FieldCall &call, py::handle arg);

// Whether the constructors of the call's field class leave the default of keyword `arg` to their
// signatures for a keyword given `value`: none of them puts or reads it with another value.
bool kwargs_keep_default(FieldCall &call, py::handle arg, py::handle value);

// The max_length the huge-field rule judges, for the message: the explicit one, else the effective one.
py::object judged_max_length(FieldCall &call);

}  // namespace columns
