// quilbox._native: the Python module's bridge to the C API (quilbox.h). It
// turns the API's handles into Python objects, its statuses into Python
// exceptions, and runs every call that reads, expands, compresses or writes
// with the interpreter's lock released. The Python face of the module
// (quilbox/__init__.py) is built over it.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "quilbox.h"

namespace py = pybind11;

namespace {

// quilbox.BadArchive, made when the module is imported.
PyObject* bad_archive = nullptr;

// A path argument as the system takes it: str (encoded as os.fsencode
// does), bytes or an os.PathLike of either.
std::string fs_path(const py::object& p) {
    PyObject* out = nullptr;
    if (!PyUnicode_FSConverter(p.ptr(), &out)) throw py::error_already_set();
    py::bytes b = py::reinterpret_steal<py::bytes>(out);
    return std::string(b);
}

// A path from the archive as str, the bytes decoded as os.fsdecode does
// (undecodable bytes kept as surrogates, so that os.fsencode gives them
// back).
py::object fs_str(const char* bytes, size_t n) {
    PyObject* s = PyUnicode_DecodeFSDefaultAndSize(bytes, static_cast<Py_ssize_t>(n));
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

// Raises the Python exception for a failed call: BadArchive for an archive
// that is not one or is damaged or hostile, OSError (its subclass for the
// errno) for the system's refusals, KeyError for a path not in the archive,
// MemoryError, and ValueError for a call the handle does not take.
[[noreturn]] void raise_status(int status, const char* message, int err) {
    const char* text = (message && *message) ? message : quilbox_status_text(status);
    switch (status) {
        case QUILBOX_NOT_FOUND:
            if (err) break;
            PyErr_SetObject(PyExc_KeyError, fs_str(text, std::strlen(text)).ptr());
            throw py::error_already_set();
        case QUILBOX_NOT_ARCHIVE:
        case QUILBOX_DAMAGED:
        case QUILBOX_REFUSED:
            PyErr_SetObject(bad_archive, fs_str(text, std::strlen(text)).ptr());
            throw py::error_already_set();
        case QUILBOX_NO_MEMORY:
            PyErr_SetString(PyExc_MemoryError, text);
            throw py::error_already_set();
        case QUILBOX_SYSTEM:
            break;
        default:
            PyErr_SetObject(PyExc_ValueError, fs_str(text, std::strlen(text)).ptr());
            throw py::error_already_set();
    }
    // OSError(errno, message) becomes the subclass of its errno
    // (FileNotFoundError for ENOENT, PermissionError for EACCES, ...).
    py::object args = py::make_tuple(err ? err : EIO, fs_str(text, std::strlen(text)));
    PyErr_SetObject(PyExc_OSError, args.ptr());
    throw py::error_already_set();
}

// A handle's own lock. The API's handles are for one thread at a time, and
// their calls run with the interpreter's lock released, so each handle has a
// lock of its own. It is only ever waited for with the interpreter's lock
// released (a thread in a call holds the handle's lock and will want the
// interpreter's back); taken at once when free.
class Hold {
public:
    explicit Hold(std::mutex& m) : lock_(m, std::try_to_lock) {
        if (!lock_.owns_lock()) {
            py::gil_scoped_release unlocked;
            lock_.lock();
        }
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// An archive open for reading.
class Reader {
public:
    Reader(const py::object& path, bool members) {
        r_ = quilbox_reader_new();
        if (!r_) throw std::bad_alloc();
        std::string p = fs_path(path);
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_open(r_, p.c_str(), members ? QUILBOX_OPEN_MEMBERS : 0u);
        }
        if (st != QUILBOX_OK) {
            std::string msg = quilbox_reader_message(r_);
            int err = quilbox_reader_errno(r_);
            quilbox_reader_free(r_);
            r_ = nullptr;
            raise_status(st, msg.c_str(), err);
        }
    }
    ~Reader() { quilbox_reader_free(r_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void close() {
        Hold hold(lock_);
        quilbox_reader_free(r_);
        r_ = nullptr;
    }

    bool has_index() {
        Hold hold(lock_);
        return quilbox_reader_has_index(open_reader()) == 1;
    }

    // Every entry as a tuple: (path, kind, length, stored_size, method,
    // mtime_s, mtime_ns, mode, crc32, target, fields, problem text or None).
    py::list entries() {
        Hold hold(lock_);
        quilbox_reader* r = open_reader();
        size_t n = 0;
        check(quilbox_reader_count(r, &n));
        py::list out(n);
        for (size_t i = 0; i < n; ++i) {
            quilbox_entry e;
            check(quilbox_reader_entry(r, i, &e));
            py::object problem = e.problem_text ? fs_str(e.problem_text, std::strlen(e.problem_text)) : py::none();
            out[i] = py::make_tuple(fs_str(e.path, e.path_bytes), e.kind, e.length, e.stored_size, e.method,
                                    e.mtime_s, e.mtime_ns, e.mode, e.crc32, fs_str(e.target, e.target_bytes),
                                    e.fields, problem);
        }
        return out;
    }

    // The number of the entry of path; KeyError when there is none.
    size_t find(const py::object& path) {
        std::string p = fs_path(path);
        Hold hold(lock_);
        size_t i = 0;
        int st = quilbox_reader_find(open_reader(), p.c_str(), &i);
        if (st == QUILBOX_NOT_FOUND) {
            PyErr_SetObject(PyExc_KeyError, path.ptr());
            throw py::error_already_set();
        }
        check(st);
        return i;
    }

    // A file entry's bytes, whole and checked; a link's target.
    py::bytes read(size_t i) {
        Hold hold(lock_);
        quilbox_entry e;
        quilbox_reader* r = open_reader();
        check(quilbox_reader_entry(r, i, &e));
        if (e.kind == QUILBOX_LINK) return py::bytes(e.target, e.target_bytes);
        if (e.kind == QUILBOX_FOLDER) {
            py::object args = py::make_tuple(EISDIR, std::strerror(EISDIR), fs_str(e.path, e.path_bytes));
            PyErr_SetObject(PyExc_IsADirectoryError, args.ptr());
            throw py::error_already_set();
        }
        // Without an index a compressed member's length may be unknown: the
        // largest block a member expands to is then room enough.
        size_t capacity = (e.fields & QUILBOX_HAS_LENGTH) ? static_cast<size_t>(e.length) : 65535u * 8u;
        PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
        if (!out) throw py::error_already_set();
        py::object owned = py::reinterpret_steal<py::object>(out);
        size_t length = 0;
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_read(r, i, PyBytes_AS_STRING(out), capacity, &length);
        }
        check(st);
        if (length != capacity && _PyBytes_Resize(&out, static_cast<Py_ssize_t>(length)) != 0) {
            owned.release();
            throw py::error_already_set();
        }
        owned.release();
        return py::reinterpret_steal<py::bytes>(out);
    }

    // The number of the first entry test finds bad, or None.
    py::object test() {
        Hold hold(lock_);
        quilbox_reader* r = open_reader();
        size_t bad = 0;
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_test(r, &bad);
        }
        if (st == QUILBOX_DAMAGED) return py::int_(bad);
        check(st);
        return py::none();
    }

private:
    quilbox_reader* open_reader() {
        if (!r_) {
            PyErr_SetString(PyExc_ValueError, "I/O operation on a closed archive");
            throw py::error_already_set();
        }
        return r_;
    }
    void check(int st) {
        if (st != QUILBOX_OK) raise_status(st, quilbox_reader_message(r_), quilbox_reader_errno(r_));
    }

    quilbox_reader* r_ = nullptr;
    std::mutex lock_;
};

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The C API of quilbox archives, as the quilbox module uses it.";
    bad_archive = PyErr_NewExceptionWithDoc("quilbox.BadArchive",
                                            "The file is not an archive, or the archive is damaged or hostile.",
                                            PyExc_ValueError, nullptr);
    if (!bad_archive) throw py::error_already_set();
    m.attr("BadArchive") = py::reinterpret_borrow<py::object>(bad_archive);

    py::class_<Reader>(m, "Reader")
        .def(py::init<const py::object&, bool>(), py::arg("path"), py::arg("members") = false)
        .def("close", &Reader::close)
        .def("has_index", &Reader::has_index)
        .def("entries", &Reader::entries)
        .def("find", &Reader::find)
        .def("read", &Reader::read)
        .def("test", &Reader::test);
}
