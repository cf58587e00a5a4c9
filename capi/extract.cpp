// Extracting through quilbox.h: the tree's entries given back by qbtool's
// own extract (extract_tree), which resolves each path part by part from
// the folder held open and never follows a link, and the members outside a
// tree written under their own plain names by the same whole-file calls.
#include "extract.h"
#include "archive/format/member.h"
#include "archive/names/plain_name.h"
#include "platform/format.h"
#include "reader.h"

namespace qbc {
namespace {

// Keeps the first refusal of a run as the reader's failure.
class FirstRefusal final : public qbt::ExtractReporter {
public:
    explicit FirstRefusal(quilbox_reader* r) : r_(r) {}

    void refused(const char* shown, const char* why) override {
        if (!any_) fail(&r_->failure, QUILBOX_REFUSED, shown, why);
        any_ = true;
    }

    // The run's own failure (no memory) is the status the extract returns.
    void failed(const char*) override {}

private:
    quilbox_reader* r_;
    bool any_ = false;
};

// Writes member entry i into the run's folder under its own name, which
// must be a plain file name.
void extract_member(quilbox_reader* r, qbt::ExtractRun* run, size_t i) {
    const qb::DirEntry& d = member_record(*r, i);
    char shown[qbt::SHOWN_NAME_CHARS];
    qbt::shown_name(d.name, shown);
    if (!qb::is_plain_file_name(d.name)) {
        qbt::refuse(run, shown, "not a plain file name; not written");
        return;
    }
    plat::Block bytes;
    uint16_t length = 0;
    qb::MemberRead got = qb::read_member(r->arc.file, r->arc.length, d, &bytes, &length);
    const char* why = "";
    if (member_status(got, &why) != QUILBOX_OK) {
        char line[96];
        plat::fmt_format(line, sizeof line, "%s; not written", why);
        qbt::refuse(run, shown, line);
        return;
    }
    plat::WholeFile w;
    if (qbt::begin_file(run, run->root, d.name, shown, &w) && qbt::write_part(run, &w, shown, bytes.bytes, length)) {
        qbt::commit_file(run, &w, d.name, shown);
    }
    plat::mem_release(&bytes);
}

// Extracts entry only (or every entry) into folder.
int extract(quilbox_reader* r, size_t only, const char* folder, unsigned flags) {
    if (!r || !folder) return QUILBOX_INVALID;
    if (!r->open) return fail(&r->failure, QUILBOX_INVALID, nullptr, "the reader holds no archive");
    size_t count = entry_count(*r);
    if (only != SIZE_MAX && only >= count)
        return fail(&r->failure, QUILBOX_INVALID, nullptr, "no entry of that number");
    qbt::Args a;
    a.command = "extract";
    a.force = (flags & QUILBOX_EXTRACT_REPLACE) != 0;
    a.count = 1;
    FirstRefusal first(r);
    qbt::ExtractRun run;
    run.args = &a;
    run.arc = &r->arc;
    run.hooks.reporter = &first;
    plat::FileError err = plat::FileError::none;
    run.root = plat::folder_open(folder, true, &err);
    if (!run.root) {
        char shown[qbt::SHOWN_PATH_CHARS];
        return fail(&r->failure, err == plat::FileError::is_link ? QUILBOX_REFUSED : status_of(err),
                    qbt::shown_path(folder, shown, sizeof shown), file_error_text(err), err);
    }
    bool done = true;
    size_t tree_entries = r->has_tree ? r->tree.index.entry_count : 0;
    if (r->has_tree && (only == SIZE_MAX || only < tree_entries)) {
        run.tree = &r->tree;
        run.hooks.one_entry = only == SIZE_MAX ? 0 : static_cast<uint32_t>(only + 1);
        done = qbt::extract_tree(&run);
    }
    for (size_t i = tree_entries; i < count && done; ++i) {
        if (only == SIZE_MAX || only == i) extract_member(r, &run, i);
    }
    plat::folder_close(run.root);
    if (!done) return fail(&r->failure, QUILBOX_NO_MEMORY, nullptr, "not enough memory to give the tree back");
    return run.refused ? QUILBOX_REFUSED : succeed(&r->failure);
}

}  // namespace
}  // namespace qbc

extern "C" {

int quilbox_reader_extract(quilbox_reader* r, size_t i, const char* folder, unsigned flags) {
    if (i == SIZE_MAX) return QUILBOX_INVALID;
    return qbc::extract(r, i, folder, flags);
}

int quilbox_reader_extract_all(quilbox_reader* r, const char* folder, unsigned flags) {
    return qbc::extract(r, SIZE_MAX, folder, flags);
}

}  // extern "C"
