// quilbox._native: the Python module's bridge to the C API (quilbox.h). It
// turns the API's handles into Python objects, its statuses into Python
// exceptions, and runs every call that reads, expands, compresses or writes
// with the interpreter's lock released. The Python face of the module
// (quilbox/__init__.py) is built over it.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>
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

// The C API's file layer is shared by a writer's finish and every other
// call: a finish runs alone in the process, the readers' calls beside one
// another. A reader's call holds it shared, a finish whole; each is waited
// for with the interpreter's lock released.
std::shared_mutex file_layer;

class SharedCall {
public:
    SharedCall() {
        if (!file_layer.try_lock_shared()) {
            py::gil_scoped_release unlocked;
            file_layer.lock_shared();
        }
    }
    ~SharedCall() { file_layer.unlock_shared(); }
    SharedCall(const SharedCall&) = delete;
    SharedCall& operator=(const SharedCall&) = delete;
};

// An archive open for reading, with as many of the API's readers on it as
// threads call it at once (up to MAX_READERS): a reader is for one thread
// at a time, and its calls run with the interpreter's lock released, so
// that threads reading one archive run side by side. Each call leases a
// reader from the idle ones, opening another when none is idle. The pool's
// lock is held only to take or give back a reader, never while the
// interpreter's lock is waited for.
class Reader {
public:
    static constexpr size_t MAX_READERS = 8;

    Reader(const py::object& path, bool members)
        : path_(fs_path(path)), flags_(members ? QUILBOX_OPEN_MEMBERS : 0u) {
        SharedCall shared;
        quilbox_reader* r = open_one();
        idle_.push_back(r);
        total_ = 1;
    }
    ~Reader() {
        SharedCall shared;
        for (quilbox_reader* r : idle_) quilbox_reader_free(r);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Closes the archive: idle readers now, leased ones as they come back.
    void close() {
        SharedCall shared;
        std::lock_guard<std::mutex> hold(pool_lock_);
        closed_ = true;
        for (quilbox_reader* r : idle_) quilbox_reader_free(r);
        idle_.clear();
        freed_.notify_all();
    }

    bool has_index() {
        Lease r(*this);
        return quilbox_reader_has_index(r.get()) == 1;
    }

    // Every entry as a tuple: (path, kind, length, stored_size, method,
    // mtime_s, mtime_ns, mode, crc32, target, fields, problem text or None).
    py::list entries() {
        Lease r(*this);
        size_t n = 0;
        r.check(quilbox_reader_count(r.get(), &n));
        py::list out(n);
        for (size_t i = 0; i < n; ++i) {
            quilbox_entry e;
            r.check(quilbox_reader_entry(r.get(), i, &e));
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
        Lease r(*this);
        size_t i = 0;
        int st = quilbox_reader_find(r.get(), p.c_str(), &i);
        if (st == QUILBOX_NOT_FOUND) {
            PyErr_SetObject(PyExc_KeyError, path.ptr());
            throw py::error_already_set();
        }
        r.check(st);
        return i;
    }

    // A file entry's bytes, whole and checked; a link's target.
    py::bytes read(size_t i) {
        Lease r(*this);
        quilbox_entry e;
        r.check(quilbox_reader_entry(r.get(), i, &e));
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
            st = quilbox_reader_read(r.get(), i, PyBytes_AS_STRING(out), capacity, &length);
        }
        r.check(st);
        if (length != capacity) {
            owned.release();
            if (_PyBytes_Resize(&out, static_cast<Py_ssize_t>(length)) != 0) throw py::error_already_set();
            owned = py::reinterpret_steal<py::object>(out);
        }
        return py::reinterpret_steal<py::bytes>(owned.release());
    }

    // The number of the first entry test finds bad, or None.
    py::object test() {
        Lease r(*this);
        size_t bad = 0;
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_test(r.get(), &bad);
        }
        if (st == QUILBOX_DAMAGED) return py::int_(bad);
        r.check(st);
        return py::none();
    }

    // Writes entry i into folder as qbtool extract does, an existing file
    // or link under its name replaced.
    void extract(size_t i, const py::object& folder) {
        std::string f = fs_path(folder);
        Lease r(*this);
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_extract(r.get(), i, f.c_str(), QUILBOX_EXTRACT_REPLACE);
        }
        r.check(st);
    }

    // Writes every entry into folder; one refused does not stop the others,
    // and the first is raised after the last.
    void extract_all(const py::object& folder) {
        std::string f = fs_path(folder);
        Lease r(*this);
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_extract_all(r.get(), f.c_str(), QUILBOX_EXTRACT_REPLACE);
        }
        r.check(st);
    }

private:
    // One reader of the pool, given back when the call ends.
    class Lease {
    public:
        explicit Lease(Reader& pool) : pool_(pool), r_(pool.take()) {}
        ~Lease() { pool_.give_back(r_); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        quilbox_reader* get() const { return r_; }
        // Raises the exception of a failed call on this reader.
        void check(int st) const {
            if (st != QUILBOX_OK) raise_status(st, quilbox_reader_message(r_), quilbox_reader_errno(r_));
        }

    private:
        SharedCall shared_;  // taken before the reader, let go after it is given back
        Reader& pool_;
        quilbox_reader* r_;
    };

    // A new reader on the archive (the interpreter's lock released while it
    // opens); the exception of its failure.
    quilbox_reader* open_one() {
        quilbox_reader* r = quilbox_reader_new();
        if (!r) throw std::bad_alloc();
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_reader_open(r, path_.c_str(), flags_);
        }
        if (st != QUILBOX_OK) {
            std::string msg = quilbox_reader_message(r);
            int err = quilbox_reader_errno(r);
            quilbox_reader_free(r);
            raise_status(st, msg.c_str(), err);
        }
        return r;
    }

    [[noreturn]] static void raise_closed() {
        PyErr_SetString(PyExc_ValueError, "the archive is closed");
        throw py::error_already_set();
    }

    // An idle reader, or a new one while there are fewer than MAX_READERS,
    // or the next one given back.
    quilbox_reader* take() {
        std::unique_lock<std::mutex> hold(pool_lock_);
        if (closed_) raise_closed();
        if (idle_.empty() && total_ < MAX_READERS) {
            ++total_;
            hold.unlock();
            try {
                return open_one();
            } catch (...) {
                hold.lock();
                --total_;
                throw;
            }
        }
        quilbox_reader* r = nullptr;
        if (idle_.empty()) {
            // Waited for with the interpreter's lock released, and the pool's
            // let go before the interpreter's is taken back.
            hold.unlock();
            py::gil_scoped_release unlocked;
            hold.lock();
            freed_.wait(hold, [this] { return closed_ || !idle_.empty(); });
            if (!closed_) {
                r = idle_.back();
                idle_.pop_back();
            }
            hold.unlock();
        } else {
            r = idle_.back();
            idle_.pop_back();
        }
        if (!r) raise_closed();
        return r;
    }

    void give_back(quilbox_reader* r) {
        std::lock_guard<std::mutex> hold(pool_lock_);
        if (closed_) {
            quilbox_reader_free(r);
            return;
        }
        idle_.push_back(r);
        freed_.notify_one();
    }

    const std::string path_;
    const unsigned flags_;
    std::mutex pool_lock_;
    std::condition_variable freed_;
    std::vector<quilbox_reader*> idle_;  // readers no call holds
    size_t total_ = 0;                   // readers open, idle or leased
    bool closed_ = false;
};

// A change of an archive, or a new one, made when it is finished.
class Writer {
public:
    Writer(const py::object& path, bool fresh, bool backup) {
        w_ = quilbox_writer_new();
        if (!w_) throw std::bad_alloc();
        std::string p = fs_path(path);
        unsigned flags = (fresh ? QUILBOX_WRITE_NEW : 0u) | (backup ? 0u : QUILBOX_WRITE_NO_BACKUP);
        int st = quilbox_writer_open(w_, p.c_str(), flags);
        if (st != QUILBOX_OK) {
            std::string msg = quilbox_writer_message(w_);
            int err = quilbox_writer_errno(w_);
            quilbox_writer_free(w_);
            w_ = nullptr;
            raise_status(st, msg.c_str(), err);
        }
    }
    ~Writer() {
        SharedCall shared;
        quilbox_writer_free(w_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The file, folder (everything below it) or link at path, under
    // stored_as (None: under path itself).
    void add_path(const py::object& path, const py::object& stored_as) {
        std::string p = fs_path(path);
        std::string as = stored_as.is_none() ? std::string() : fs_path(stored_as);
        SharedCall shared;
        check(quilbox_writer_add_path(open_writer(), p.c_str(), stored_as.is_none() ? nullptr : as.c_str()));
    }

    // Bytes as the file stored_as, with mode and time.
    void add_bytes(const py::object& stored_as, const py::buffer& data, uint32_t mode, int64_t mtime_s,
                   uint32_t mtime_ns) {
        std::string as = fs_path(stored_as);
        py::buffer_info view = data.request();
        if (view.ndim != 1 || view.itemsize != 1 || view.strides[0] != 1) {
            PyErr_SetString(PyExc_TypeError, "the data must be bytes or a buffer of contiguous bytes");
            throw py::error_already_set();
        }
        quilbox_writer* w = open_writer();
        SharedCall shared;
        int st;
        {
            py::gil_scoped_release unlocked;
            st = quilbox_writer_add_bytes(w, as.c_str(), view.ptr, static_cast<size_t>(view.size), mode, mtime_s,
                                          mtime_ns);
        }
        check(st);
    }

    // Makes the archive and puts it in place: compresses and writes with
    // the interpreter's lock released. The writer holds nothing afterwards.
    void finish() {
        quilbox_writer* w = open_writer();
        int st;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::shared_mutex> alone(file_layer);
            st = quilbox_writer_finish(w);
        }
        done_ = true;
        check(st);
    }

    // Leaves the archive as it was (the bytes staged for it removed).
    void abandon() {
        SharedCall shared;
        quilbox_writer_free(w_);
        w_ = nullptr;
        done_ = true;
    }

private:
    quilbox_writer* open_writer() {
        if (!w_ || done_) {
            PyErr_SetString(PyExc_ValueError, "the archive is closed");
            throw py::error_already_set();
        }
        return w_;
    }
    // A path that could not go in, or a run that could not be done, is the
    // system's refusal (OSError), with the errno where the system gave one.
    void check(int st) {
        if (st == QUILBOX_OK) return;
        const char* msg = quilbox_writer_message(w_);
        int err = quilbox_writer_errno(w_);
        if (st == QUILBOX_REFUSED && err == 0) {
            PyErr_SetObject(PyExc_OSError, fs_str(msg, std::strlen(msg)).ptr());
            throw py::error_already_set();
        }
        raise_status(st == QUILBOX_REFUSED ? QUILBOX_SYSTEM : st, msg, err);
    }

    quilbox_writer* w_ = nullptr;
    bool done_ = false;  // finished or abandoned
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
        .def("test", &Reader::test)
        .def("extract", &Reader::extract)
        .def("extract_all", &Reader::extract_all);

    py::class_<Writer>(m, "Writer")
        .def(py::init<const py::object&, bool, bool>(), py::arg("path"), py::arg("new"), py::arg("backup"))
        .def("add_path", &Writer::add_path)
        .def("add_bytes", &Writer::add_bytes)
        .def("finish", &Writer::finish)
        .def("abandon", &Writer::abandon);
}
