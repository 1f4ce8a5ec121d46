// Files named by the host: the check that keeps a path inside the project root, and an open that
// only ever opens a regular file.
#pragma once
#include <pybind11/pybind11.h>

#include <string>

namespace qm {
namespace py = pybind11;

// A path given as text, bytes or path object, as text (file names that are not valid in the file-system
// encoding carried through as the interpreter does).
py::str path_text(py::handle path);

// A path (text or path object) as the bytes the file system sees, in the interpreter's file-system
// encoding, and back: file names that are not valid UTF-8 are carried through unchanged.
std::string fs_bytes(py::handle path);
py::str fs_text(const std::string &bytes);

// True when `path` (relative to the working directory, or absolute), with every symbolic link
// resolved, names something strictly inside `project_root` (resolved the same way). A path that
// cannot be resolved at all (a NUL byte in it) lies nowhere, so it is not inside either.
bool lies_inside_root(py::handle project_root, py::handle path);

// What a message about `path`, a path the host names relative to the working directory (`what`: "comment
// paths"), adds when the working directory is not the project root, as the most likely reason why the
// path lies outside the root or names no file: " (<what> are read relative to the working directory,
// '<directory>', which is not the project root)". Empty for an absolute path, when the working directory
// is the root, and when either cannot be told.
std::string working_directory_note(py::handle project_root, py::handle path, const char *what);

// lies_inside_root, or a ValueError naming the path: "The <what> path '...' lies outside the
// project root<note>." (a working_directory_note, say).
void require_inside_root(py::handle project_root, py::handle path, const char *what, const std::string &note = "");

// lies_inside_root, for a file the package reads of its own accord (a configuration or requirement
// file the project keeps in a known place, which a symbolic link may lead out of); else false and a
// warning on `logger`, once per call of the host: "<passing_over> <path>: it lies outside the project
// root."
bool inside_root_or_warn(py::handle project_root, py::handle path, py::handle logger, const std::string &passing_over);

// The project root a host passed as the argument `argument`, as text: a TypeError when it is no path
// (text or path object), a FileNotFoundError when nothing is there, a ValueError when it is no
// directory. Each names the argument.
py::str require_project_root(py::handle project_root, const char *argument);

// The encoding Django reads template files in (its engines' default `file_charset`), strictly: a
// template that is not UTF-8 text fails to load.
constexpr const char *TEMPLATE_ENCODING = "utf-8";

// A descriptor (an int) of the file at `path`, opened for reading so that nothing but a regular file is
// ever opened in full: see open_regular_file. The caller closes it (or hands it to a file object).
py::object open_regular_descriptor(py::handle path, bool follow_links = true);

// open(path, mode, newline=newline, encoding=encoding) for reading, done so that nothing but a regular
// file is ever opened in full: the file is first opened without waiting (a named pipe with no writer,
// a device or a socket would otherwise block the caller or act on the device), and anything that is
// not a regular file is refused with an OSError naming its kind (IsADirectoryError for a directory).
// `newline` None translates line endings, "" keeps them; `encoding` null is the platform's default.
// Without `follow_links`, a symbolic link is refused too (an OSError, ELOOP).
py::object open_regular_file(py::handle path, const char *mode = "r", py::handle newline = py::none(),
                             const char *encoding = nullptr, bool follow_links = true);

// What a stream reads to its end; the stream is closed again on every path.
py::object read_and_close(py::handle stream);

// The whole text of a regular file (see open_regular_file), the file closed again on every path.
py::object read_regular_file(py::handle path, py::handle newline = py::none(), const char *encoding = nullptr);

// A Python source file's text and the encoding it was decoded with.
struct PythonSource {
    py::str text;
    py::str encoding;
};

// The text of a Python source file decoded as the interpreter decodes it (tokenize.open): a UTF-8
// byte order mark or a coding declaration on the first two lines names the encoding, UTF-8 otherwise;
// the mark itself is not part of the text. Only a regular file is opened (see open_regular_file).
// `newline` as for open(): None translates line ends, "" keeps them. A file that does not decode
// raises UnicodeError (UnicodeDecodeError for bytes its encoding does not allow; a plain
// UnicodeError for a coding declaration that names no known encoding or no text encoding, and for
// a file that the interpreter's compiler cannot decode, see require_compiler_decodes).
PythonSource read_python_source(py::handle path, py::handle newline = py::none());

// The bytes of a Python source file (read from `path`, which the errors name) decoded as
// read_python_source decodes them.
PythonSource decode_python_source(py::handle data, py::handle path, py::handle newline = py::none());

// The interpreter's compiler decodes a source with its line ends made "\n" and a final one added;
// some codecs then fail where decoding the bytes as they are succeeds (punycode, whose encoded part
// cannot hold a line break; UTF-16, whose added byte leaves half a character). A UnicodeError naming
// `path` for such bytes `data` in `encoding`, as the interpreter refuses to compile them.
void require_compiler_decodes(py::handle data, py::handle encoding, py::handle path);

// UnicodeError when the Python source file at `path` (a regular file) is one the interpreter cannot
// decode; nothing for a file whose encoding is not known (a declaration naming none, which the
// parser reports itself). Reads past the first two lines only for a file not in UTF-8.
void require_python_decodable(py::handle path);

// `data` (bytes) strictly decoded in `encoding`, or null when it does not decode so.
py::object decoded_or_null(py::handle data, py::handle encoding);

// The bytes to write for `text` in place of the file that `data` decoded to `source` (line ends
// kept): `text` in the file's encoding. Null, with the reason, when that encoding would not write the
// file as it reads it: the text read does not encode back to `data` byte for byte (unicode_escape
// writes a line break as the two characters "\n"), or `text` does not encode, or not to bytes that
// read back as `text`.
py::object bytes_to_write(py::handle data, const PythonSource &source, py::handle text, std::string &reason);

}  // namespace qm
