// Writing through quilbox.h: a new archive, or a change of one, made by
// qbtool's own tree pack, add and delete (pack_tree) at the finish, under
// the archive's exclusive lock, through its scratch files, with a backup
// unless asked not to. Bytes from memory are staged as files in a folder of
// the writer's own beside the archive, each under the last part of the
// path it is stored under, and packed from there like any file given.
#include <cstring>

#include "archive/run/session.h"
#include "handle.h"
#include "pack.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "platform/tree.h"
#include "platform/whole_file.h"

struct quilbox_writer {
    plat::LargeBlock own;  // the handle's own memory
    qbc::Failure failure;
    bool open = false;
    unsigned flags = 0;
    char archive[qb::MAX_PATH_CHARS + 1] = {};
    qbt::PathList adds;              // what add_path and add_bytes gave, in order
    qbt::PathList deletes;           // the selectors, as paths
    plat::Folder* parent = nullptr;  // the archive's folder, while bytes are staged
    plat::Folder* stage = nullptr;   // the staging folder in it
    char stage_name[40] = {};
    char stage_path[qb::MAX_PATH_CHARS + 48] = {};
    qbt::PathList staged;  // the name of each staged file: stage/<n>/<name> for the n-th
};

namespace qbc {
namespace {

constexpr uint32_t MAX_SELECTORS = qbt::MAX_OPERANDS - 1;

// The archive's folder as a path: what comes before its last '/', "." when none.
void folder_of(const char* path, char* out, size_t cap) {
    const char* slash = std::strrchr(path, '/');
    size_t n = slash ? static_cast<size_t>(slash - path) : 0;
    if (slash && n == 0) n = 1;  // the root
    if (!slash || n >= cap) {
        std::memcpy(out, ".", 2);
        return;
    }
    std::memcpy(out, path, n);
    out[n] = '\0';
}

// Removes the staged files and the staging folder.
void remove_stage(quilbox_writer* w) {
    for (uint32_t n = 0; w->stage && n < w->staged.count; ++n) {
        char number[12];
        plat::fmt_format(number, sizeof number, "%u", n);
        plat::FileError err = plat::FileError::none;
        if (plat::Folder* sub = plat::folder_open_sub(w->stage, number, false, &err)) {
            plat::folder_remove(sub, w->staged.path(n));
            plat::folder_close(sub);
        }
        plat::folder_remove(w->stage, number);
    }
    qbt::release_paths(&w->staged);
    plat::folder_close(w->stage);
    w->stage = nullptr;
    if (w->parent && w->stage_name[0]) plat::folder_remove(w->parent, w->stage_name);
    plat::folder_close(w->parent);
    w->parent = nullptr;
    w->stage_name[0] = '\0';
}

// Makes the staging folder beside the archive, under a name no entry has.
int make_stage(quilbox_writer* w) {
    char folder[qb::MAX_PATH_CHARS + 1];
    folder_of(w->archive, folder, sizeof folder);
    plat::FileError err = plat::FileError::none;
    w->parent = plat::folder_open(folder, false, &err);
    if (!w->parent) return fail(&w->failure, status_of(err), folder, file_error_text(err), err);
    for (uint32_t k = 0; k < 1000; ++k) {
        plat::fmt_format(w->stage_name, sizeof w->stage_name, ".quilbox-staged-%x-%u",
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(w) & 0xFFFFFFFu), k);
        plat::EntryKind kind = plat::EntryKind::other;
        if (plat::folder_entry_kind(w->parent, w->stage_name, &kind)) continue;
        w->stage = plat::folder_open_sub(w->parent, w->stage_name, true, &err);
        if (!w->stage) break;
        plat::fmt_format(w->stage_path, sizeof w->stage_path, "%s/%s", folder, w->stage_name);
        return QUILBOX_OK;
    }
    w->stage_name[0] = '\0';
    plat::folder_close(w->parent);
    w->parent = nullptr;
    return fail(&w->failure, QUILBOX_SYSTEM, folder, "no folder for the bytes to store can be made in it", err);
}

// The last part of a path to store under; empty when it has none.
const char* last_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Stages n bytes as the file stage/<number>/<name>, with the stamp given.
int stage_file(quilbox_writer* w, const char* name, const void* bytes, size_t n, const plat::Stamp& stamp, char* path,
               size_t cap) {
    char number[12];
    plat::fmt_format(number, sizeof number, "%u", w->staged.count);
    if (!qbt::add_path(&w->staged, name, nullptr))
        return fail(&w->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory");
    plat::FileError err = plat::FileError::none;
    plat::Folder* sub = plat::folder_open_sub(w->stage, number, true, &err);
    if (!sub) return fail(&w->failure, QUILBOX_SYSTEM, w->stage_path, "cannot hold the bytes to store", err);
    plat::WholeFile file;
    bool done = plat::whole_file_begin_in(sub, name, false, &file, &err);
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    for (size_t left = n; done && left > 0;) {
        uint32_t part = left < (1u << 30) ? static_cast<uint32_t>(left) : (1u << 30);
        done = plat::file_write(file.file, at, part);
        at += part;
        left -= part;
    }
    if (done && !plat::file_set_stamp(file.file, stamp)) done = false;
    if (!done) {
        if (file.file) err = plat::file_error(file.file);
        if (file.file) plat::whole_file_abandon(&file);
    } else {
        done = plat::whole_file_commit_in(&file, name, &err);
    }
    plat::folder_close(sub);
    if (!done)
        return fail(&w->failure, QUILBOX_SYSTEM, w->stage_path, "the bytes to store cannot be written there", err);
    plat::fmt_format(path, cap, "%s/%s/%s", w->stage_path, number, name);
    return QUILBOX_OK;
}

// What a pack, add or delete run told, kept as the writer's failure: the
// line that stopped it, or the first path left out.
class FailureVoice final : public qbt::PackVoice {
public:
    explicit FailureVoice(Failure* f) : f_(f) {}

    void left_out(const char* shown, const char* why) override {
        if (!any_) fail(f_, QUILBOX_REFUSED, shown, why);
        any_ = true;
    }
    void said(const char*, const char*) override {}
    void stopped(const char* text) override {
        fail(f_, QUILBOX_REFUSED, nullptr, text);
        any_ = true;
    }

private:
    Failure* f_;
    bool any_ = false;
};

// Runs one pack, add or delete over the writer's archive; OK or REFUSED.
int run(quilbox_writer* w, qbt::PackMode mode, const char* command, bool no_backup) {
    qbt::Args a;
    a.command = command;
    a.quiet = true;
    a.no_backup = no_backup;
    a.store = (w->flags & QUILBOX_WRITE_STORE) != 0;
    a.operand[0] = w->archive;
    a.count = 1;
    for (uint32_t i = 0; mode == qbt::PackMode::remove && i < w->deletes.count; ++i) {
        a.operand[a.count++] = w->deletes.path(i);
    }
    FailureVoice voice(&w->failure);
    qbt::PathList none;
    int code = qbt::pack_tree(a, mode, mode == qbt::PackMode::remove ? none : w->adds, &voice);
    if (code == qbt::EXIT_OK) return QUILBOX_OK;
    if (!w->failure.message[0]) fail(&w->failure, QUILBOX_REFUSED, w->archive, "the run could not be done");
    return QUILBOX_REFUSED;
}

void reset(quilbox_writer* w) {
    remove_stage(w);
    qbt::release_paths(&w->adds);
    qbt::release_paths(&w->deletes);
    w->open = false;
    w->flags = 0;
    w->archive[0] = '\0';
}

int ready(quilbox_writer* w) {
    if (!w) return QUILBOX_INVALID;
    if (!w->open) return fail(&w->failure, QUILBOX_INVALID, nullptr, "the writer holds no archive");
    return QUILBOX_OK;
}

}  // namespace
}  // namespace qbc

using qbc::fail;
using qbc::succeed;

extern "C" {

quilbox_writer* quilbox_writer_new(void) { return qbc::make_handle<quilbox_writer>(); }

void quilbox_writer_free(quilbox_writer* w) {
    if (!w) return;
    qbc::reset(w);
    qbc::free_handle(w);
}

int quilbox_writer_open(quilbox_writer* w, const char* path, unsigned flags) {
    if (!w || !path) return QUILBOX_INVALID;
    qbc::reset(w);
    char shown[qbt::SHOWN_PATH_CHARS];
    qbt::shown_path(path, shown, sizeof shown);
    if (std::strlen(path) > qb::MAX_PATH_CHARS) {
        char why[80];
        plat::fmt_format(why, sizeof why, "the archive's name is longer than %u characters", qb::MAX_PATH_CHARS);
        return fail(&w->failure, QUILBOX_INVALID, shown, why);
    }
    plat::FileStatus st;
    if (!(flags & QUILBOX_WRITE_NEW) && !plat::fs_status(path, &st)) {
        return fail(&w->failure, QUILBOX_NOT_FOUND, shown, "no such file", plat::FileError::not_found);
    }
    std::memcpy(w->archive, path, std::strlen(path) + 1);
    w->flags = flags;
    w->open = true;
    return succeed(&w->failure);
}

int quilbox_writer_add_path(quilbox_writer* w, const char* path, const char* stored_as) {
    int status = qbc::ready(w);
    if (status != QUILBOX_OK) return status;
    if (!path || !*path) return fail(&w->failure, QUILBOX_INVALID, nullptr, "an empty path");
    if (stored_as && std::strcmp(qbc::last_part(stored_as), qbc::last_part(path)) != 0) {
        char shown[qbt::SHOWN_PATH_CHARS];
        return fail(&w->failure, QUILBOX_INVALID, qbt::shown_path(stored_as, shown, sizeof shown),
                    "a path stored under another name must end in the same last part");
    }
    if (!qbt::add_path(&w->adds, path, stored_as))
        return fail(&w->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory");
    return succeed(&w->failure);
}

int quilbox_writer_add_bytes(quilbox_writer* w, const char* stored_as, const void* bytes, size_t n, uint32_t mode,
                             int64_t mtime_s, uint32_t mtime_ns) {
    int status = qbc::ready(w);
    if (status != QUILBOX_OK) return status;
    const char* name = stored_as ? qbc::last_part(stored_as) : "";
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (!bytes && n > 0) ||
        mtime_ns > 999999999 || n > 0xFFFFFFFFu) {
        return fail(&w->failure, QUILBOX_INVALID, nullptr,
                    "bytes are stored under a path that ends in a name, with a time and a length the format holds");
    }
    if (!w->stage && (status = qbc::make_stage(w)) != QUILBOX_OK) return status;
    char path[qb::MAX_PATH_CHARS + 48 + 16 + qb::INDEX_MAX_PATH_BYTES];
    status = qbc::stage_file(w, name, bytes, n, plat::Stamp{static_cast<uint16_t>(mode & 0777), mtime_s, mtime_ns},
                             path, sizeof path);
    if (status != QUILBOX_OK) return status;
    if (!qbt::add_path(&w->adds, path, stored_as))
        return fail(&w->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory");
    return succeed(&w->failure);
}

int quilbox_writer_delete(quilbox_writer* w, const char* selector) {
    int status = qbc::ready(w);
    if (status != QUILBOX_OK) return status;
    if (!selector || !*selector) return fail(&w->failure, QUILBOX_INVALID, nullptr, "an empty selector");
    if (w->flags & QUILBOX_WRITE_NEW) {
        return fail(&w->failure, QUILBOX_INVALID, nullptr, "a new archive has nothing to delete");
    }
    if (w->deletes.count == qbc::MAX_SELECTORS) {
        return fail(&w->failure, QUILBOX_INVALID, nullptr, "more selectors than one finish takes (1,023)");
    }
    if (!qbt::add_path(&w->deletes, selector, nullptr)) {
        return fail(&w->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory");
    }
    return succeed(&w->failure);
}

int quilbox_writer_finish(quilbox_writer* w) {
    int status = qbc::ready(w);
    if (status != QUILBOX_OK) return status;
    bool no_backup = (w->flags & QUILBOX_WRITE_NO_BACKUP) != 0;
    if (w->deletes.count > 0) {
        status = qbc::run(w, qbt::PackMode::remove, "delete", no_backup);
        // The backup, when there is one, is of the archive as it was before.
        no_backup = true;
    }
    if (status == QUILBOX_OK && (w->adds.count > 0 || (w->flags & QUILBOX_WRITE_NEW))) {
        bool fresh = (w->flags & QUILBOX_WRITE_NEW) != 0;
        status = qbc::run(w, fresh ? qbt::PackMode::pack : qbt::PackMode::add, fresh ? "pack" : "add", no_backup);
    }
    qbc::reset(w);
    return status == QUILBOX_OK ? succeed(&w->failure) : status;
}

const char* quilbox_writer_message(const quilbox_writer* w) { return w ? w->failure.message : ""; }

int quilbox_writer_errno(const quilbox_writer* w) { return w ? w->failure.error_number : 0; }

}  // extern "C"
