/*
 * Checks and opens the files of a project, and converts between their bytes and their text.
 * Opening goes through one function that gives descriptors of regular files only; the readers put
 * a file object over one, read it whole and close it. Python source is read as bytes first, so
 * that its declared encoding can be detected, and its text then travels with that encoding in a
 * PythonSource, which bytes_to_write needs to encode changed text. Opening does not test whether a
 * path lies inside the root: that is a separate step for the caller.
 */
#include "qm/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "qm/errors.hpp"
#include "qm/names.hpp"
#include "qm/project_files.hpp"

namespace qm {
using namespace pybind11::literals;

namespace {

py::module_ os_module() { return py::module_::import("os"); }

// The encodings whose decoding the interpreter's compiler always agrees with, and which give back
// the bytes they decode: tokenize names UTF-8 so, with or without a byte order mark.
bool is_utf8(py::handle encoding) {
    return py::str(encoding).equal(py::str("utf-8")) || py::str(encoding).equal(py::str("utf-8-sig"));
}

// A UnicodeError "<path>: <what>", caused by the error being handled.
[[noreturn]] void raise_undecodable(py::handle path, const std::string &what, py::error_already_set &e) {
    py::object error = py::reinterpret_borrow<py::object>(PyExc_UnicodeError)(
        py::str("{}: {}").format(path, py::str(what)));
    PyException_SetCause(error.ptr(), e.value().inc_ref().ptr());
    raise(PyExc_UnicodeError, error);
}

// value.encode(encoding) or value.decode(encoding) (`method`), or null when it fails so.
py::object converted_or_null(py::handle value, const char *method, py::handle encoding) {
    try {
        return value.attr(method)(encoding);
    } catch (py::error_already_set &e) {
        // Only a UnicodeError becomes null; a codec that does not exist raises LookupError, which
        // goes on to the caller.
        if (!e.matches(PyExc_UnicodeError)) throw;
        return py::object();
    }
}

py::object encoded_or_null(py::handle text, py::handle encoding) { return converted_or_null(text, "encode", encoding); }

const char *kind_of(unsigned mode) {
    if (S_ISFIFO(mode)) return "named pipe";
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISSOCK(mode)) return "socket";
    return "special file";
}

// What `make` gives; when it fails, the descriptor `fd` (which its result was to own) is closed.
template <typename Make>
py::object owning_descriptor(py::handle fd, Make make) {
    try {
        return make();
    } catch (...) {
        try {
            // A failure to close is dropped, so that the rethrow below gives the error `make`
            // raised.
            os_module().attr("close")(fd);
        } catch (py::error_already_set &) {
        }
        throw;
    }
}

}  // namespace

// fspath unwraps os.PathLike objects and fsdecode turns a bytes path into text, so callers may
// pass either.
py::str path_text(py::handle path) {
    py::module_ os = os_module();
    return os.attr("fsdecode")(os.attr("fspath")(path));
}

// Paths are handled as the bytes the file system sees (the interpreter's file-system encoding), so
// a file name that is not valid UTF-8 is carried through instead of failing a conversion.
std::string fs_bytes(py::handle text) {
    py::object fspath = os_module().attr("fspath")(text);
    PyObject *encoded = PyUnicode_EncodeFSDefault(fspath.ptr());
    if (!encoded) throw py::error_already_set();
    py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
    return std::string(bytes);
}

py::str fs_text(const std::string &bytes) {
    PyObject *decoded = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// Both paths are resolved first, so a link inside the root that leads out of it counts as outside,
// as does a path that leaves through "..". A relative path is resolved against the working
// directory, not the root. The root itself does not count as inside.
bool lies_inside_root(py::handle project_root, py::handle path) {
    py::str root = path_text(project_root);
    py::str target = path_text(path);
    // No file has a name with a NUL byte. Python 3.9's realpath passes one through (later ones raise
    // ValueError), and the file would only fail to open later on.
    py::str nul("\0", 1);
    if (root.contains(nul) || target.contains(nul)) return false;
    py::handle realpath = QM_IMPORT("os.path", "realpath");
    py::str real_root, real_target;
    try {
        real_root = realpath(root);
        real_target = realpath(target);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return false;
    }
    py::str separator = os_module().attr("sep");
    // The separator keeps siblings apart: for the root /a/proj the prefix is /a/proj/, which
    // /a/project/x.py does not start with. A root such as / already ends with it and gets no
    // second one.
    py::str prefix = py::cast<bool>(real_root.attr("endswith")(separator)) ? real_root : py::str(real_root + separator);
    return !real_target.equal(real_root) && py::cast<bool>(real_target.attr("startswith")(prefix));
}

// Gives a hint to append to a message, empty when the path is absolute or the working directory is
// the root. An ordinary error on the way, such as a working directory that has been deleted, also
// gives the empty string, so the message is merely shorter.
std::string working_directory_note(py::handle project_root, py::handle path, const char *what) {
    py::module_ os_path = py::module_::import("os.path");
    try {
        if (py::cast<bool>(os_path.attr("isabs")(path))) return "";
        py::object here = os_path.attr("realpath")(os_module().attr("getcwd")());
        if (here.equal(os_path.attr("realpath")(path_text(project_root)))) return "";
        return std::string(" (") + what + " are read relative to the working directory, " +
               py::repr(here).cast<std::string>() + ", which is not the project root)";
    } catch (py::error_already_set &e) {
        if (!is_ordinary_error(e)) throw;
        return "";
    }
}

void require_inside_root(py::handle project_root, py::handle path, const char *what, const std::string &note) {
    if (lies_inside_root(project_root, path)) return;
    raise(PyExc_ValueError, std::string("The ") + what + " path " + py::repr(path).cast<std::string>() +
                                " lies outside the project root" + note + ".");
}

bool inside_root_or_warn(py::handle project_root, py::handle path, py::handle logger, const std::string &passing_over) {
    if (lies_inside_root(project_root, path)) return true;
    warn_once_per_call(logger, py::str(passing_over + " %s: it lies outside the project root."),
                       py::make_tuple(path_text(path)));
    return false;
}

py::str require_project_root(py::handle project_root, const char *argument) {
    py::module_ os = os_module();
    py::object text;
    try {
        text = os.attr("fspath")(project_root);
    } catch (py::error_already_set &e) {
        // A TypeError leaves `text` null, and the test below then reports it under the argument's
        // name. A bytes path is refused there too.
        if (!e.matches(PyExc_TypeError)) throw;
    }
    if (!text || !py::isinstance<py::str>(text))
        raise(PyExc_TypeError, std::string(argument) + " must be a path (str or os.PathLike), not " +
                                   py::str(py::type::handle_of(project_root).attr("__name__")).cast<std::string>());
    py::object path_module = os.attr("path");
    if (!py::cast<bool>(path_module.attr("exists")(text))) {
        py::object error = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(
            ENOENT, std::string(argument) + ": no such directory", text);
        raise(PyExc_FileNotFoundError, error);
    }
    if (!py::cast<bool>(path_module.attr("isdir")(text)))
        raise(PyExc_ValueError, std::string(argument) + " must name a directory, the project root; " +
                                    py::repr(text).cast<std::string>() + " is not one");
    return text;
}

// The kind of file is tested on the open descriptor, not on the path beforehand, so the file
// tested is the one that is read even if the path is replaced meanwhile. With `follow_links`
// false, a path whose last part is a symbolic link fails to open. The caller owns the descriptor
// returned.
py::object open_regular_descriptor(py::handle path, bool follow_links) {
    py::module_ os = os_module();
    // Opening does not wait for a writer of a named pipe, and never makes a terminal the process's own.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    py::object fd = os.attr("open")(path, flags);
    return owning_descriptor(fd, [&] {
        unsigned file_mode = os.attr("fstat")(fd).attr("st_mode").cast<unsigned>();
        // Opening a directory read-only succeeds, so it has to be turned away here.
        if (S_ISDIR(file_mode)) {
            py::object error = py::reinterpret_borrow<py::object>(PyExc_IsADirectoryError)(
                EISDIR, os.attr("strerror")(EISDIR), path);
            raise(PyExc_IsADirectoryError, error);
        }
        if (!S_ISREG(file_mode))
            raise(PyExc_OSError, std::string("Not a regular file (a ") + kind_of(file_mode) +
                                     "): " + py::repr(path).cast<std::string>());
        // O_NONBLOCK was wanted for the opening only; readers get an ordinary blocking descriptor.
        os.attr("set_blocking")(fd, true);
        return fd;
    });
}

py::object open_regular_file(py::handle path, const char *mode, py::handle newline, const char *encoding,
                             bool follow_links) {
    py::object fd = open_regular_descriptor(path, follow_links);
    // Once open() succeeds, the file object owns the descriptor, and closing the one closes the
    // other.
    return owning_descriptor(fd, [&] {
        py::object encoding_name = encoding ? py::object(py::str(encoding)) : py::object(py::none());
        return QM_IMPORT("builtins", "open")(fd, mode, "newline"_a = newline, "encoding"_a = encoding_name);
    });
}

py::object read_and_close(py::handle stream) {
    py::object data;
    try {
        data = stream.attr("read")();
    } catch (...) {
        stream.attr("close")();
        throw;
    }
    stream.attr("close")();
    return data;
}

py::object read_regular_file(py::handle path, py::handle newline, const char *encoding) {
    return read_and_close(open_regular_file(path, "r", newline, encoding));
}

PythonSource read_python_source(py::handle path, py::handle newline) {
    return decode_python_source(read_and_close(open_regular_file(path, "rb")), path, newline);
}

PythonSource decode_python_source(py::handle data, py::handle path, py::handle newline) {
    py::object buffer = QM_IMPORT("io", "BytesIO")(data);
    py::str encoding;
    try {
        encoding = QM_IMPORT("tokenize", "detect_encoding")(buffer.attr("readline"))[py::int_(0)];
    } catch (py::error_already_set &e) {
        // The detection reports a declaration of an unknown encoding, or a first line that is not
        // valid UTF-8 after a byte order mark, as a SyntaxError: it is a failure to decode the file.
        if (!e.matches(PyExc_SyntaxError)) throw;
        raise_undecodable(path, py::str(e.value()), e);
    }
    // The detection has read up to two lines; without the rewind the text would lack them.
    buffer.attr("seek")(0);
    py::object text;
    try {
        py::object wrapper = QM_IMPORT("io", "TextIOWrapper")(buffer, "encoding"_a = encoding, "newline"_a = newline);
        text = wrapper.attr("read")();
    } catch (py::error_already_set &e) {
        // A declared codec that is no text encoding (rot13, base64) decodes nothing.
        if (!e.matches(PyExc_LookupError)) throw;
        raise_undecodable(path, py::str(e.value()), e);
    }
    require_compiler_decodes(data, encoding, path);
    return {py::str(text), encoding};
}

// Repeats the decoding on data whose line ends are all made \n, and raises a UnicodeError naming
// the path if that fails. An encoding in which the bytes 0D or 0A are part of other characters can
// decode the untouched data and still fail here. The decoded text is dropped: only success counts.
void require_compiler_decodes(py::handle data, py::handle encoding, py::handle path) {
    if (is_utf8(encoding)) return;
    // \r\n goes first, as replacing \r alone would make two line ends of it: a\r\nb\rc becomes
    // a\nb\nc, and the next step adds the final \n. Empty data becomes a single \n.
    py::object compiled = data.attr("replace")(py::bytes("\r\n"), py::bytes("\n")).attr("replace")(py::bytes("\r"), py::bytes("\n"));
    if (!py::cast<bool>(compiled.attr("endswith")(py::bytes("\n")))) compiled = compiled + py::bytes("\n");
    try {
        compiled.attr("decode")(encoding);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_UnicodeError) && !e.matches(PyExc_LookupError)) throw;
        raise_undecodable(path, "the interpreter cannot decode it as " + py::repr(encoding).cast<std::string>() +
                                    " (" + describe(e) + ")",
                          e);
    }
}

// Raises a UnicodeError for a file that decode_python_source would refuse, and gives nothing back.
// For UTF-8 it stops after the detection, without decoding the rest of the file.
void require_python_decodable(py::handle path) {
    py::object file = open_regular_file(path, "rb");
    py::object encoding;
    try {
        encoding = QM_IMPORT("tokenize", "detect_encoding")(file.attr("readline"))[py::int_(0)];
    } catch (py::error_already_set &e) {
        file.attr("close")();
        if (!e.matches(PyExc_SyntaxError)) throw;
        return;  // the parser reports the declaration itself
    }
    if (is_utf8(encoding)) {
        file.attr("close")();
        return;
    }
    // decode_python_source detects the encoding again, so it needs the data from the first byte.
    file.attr("seek")(0);
    decode_python_source(read_and_close(file), path);
}

py::object decoded_or_null(py::handle data, py::handle encoding) { return converted_or_null(data, "decode", encoding); }

// Gives `text` in the source's encoding, or null with `reason` set. For an encoding other than
// UTF-8, `source` must hold its text with the line ends found in `data`: had \r\n been read as \n,
// encoding it would give other bytes and the file would be refused.
py::object bytes_to_write(py::handle data, const PythonSource &source, py::handle text, std::string &reason) {
    std::string named = py::repr(source.encoding).cast<std::string>();
    if (!is_utf8(source.encoding)) {
        py::object again = encoded_or_null(source.text, source.encoding);
        if (!again || !again.equal(data)) {
            reason = "its encoding " + named + " does not give back the bytes it was read from, so writing it would change the whole file";
            return py::object();
        }
    }
    // Even UTF-8 can fail here, on a lone surrogate in the text.
    py::object written = encoded_or_null(text, source.encoding);
    if (written && !is_utf8(source.encoding)) {
        // Encoding without an error does not prove that the same text comes back. Dropping the
        // bytes sends this case to the same reason as a failed encoding.
        py::object read_back = decoded_or_null(written, source.encoding);
        if (!read_back || !read_back.equal(text)) written = py::object();
    }
    if (!written) reason = "its encoding " + named + " cannot hold the fixed text";
    return written;
}

}  // namespace qm
