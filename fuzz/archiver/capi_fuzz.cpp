// The C interface's reader on arbitrary file bytes, in process: opened with
// and without the tree index, every entry's fields, every file read through
// a sink (its length when whole), every path found again, the test, and
// the extract of all, which writes nothing outside its folder. Every call
// ends with a status the header names, and a failure with a message.
#include <filesystem>
#include <set>

#include "fuzz_support.h"
#include "quilbox.h"

namespace {

std::set<std::string> entries(const char* dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

bool known(int status) { return status >= QUILBOX_OK && status <= QUILBOX_NOT_A_FILE; }

// A failure's message is there.
void require_said(quilbox_reader* r, int status) {
    qfz::require(known(status));
    qfz::require(status == QUILBOX_OK || *quilbox_reader_message(r) != '\0');
}

int count_bytes(void* total, const void*, size_t n) {
    *static_cast<uint64_t*>(total) += n;
    return 0;
}

void read_every_entry(quilbox_reader* r) {
    size_t count = 0;
    qfz::require(quilbox_reader_count(r, &count) == QUILBOX_OK);
    for (size_t i = 0; i < count; ++i) {
        quilbox_entry e;
        qfz::require(quilbox_reader_entry(r, i, &e) == QUILBOX_OK);
        qfz::require(e.path && e.target && e.kind >= QUILBOX_FILE && e.kind <= QUILBOX_LINK);
        qfz::require((e.problem == QUILBOX_OK) == (e.problem_text == nullptr));
        std::string path = e.path;  // the next call reuses the reader's copy
        uint64_t length = e.length;
        bool has_length = (e.fields & QUILBOX_HAS_LENGTH) != 0;
        uint64_t total = 0;
        int status = quilbox_reader_read_to(r, i, count_bytes, &total);
        require_said(r, status);
        qfz::require(status != QUILBOX_OK || !has_length || total == length);
        size_t found = 0;
        if (path.size() == std::strlen(path.c_str())) {
            qfz::require(quilbox_reader_find(r, path.c_str(), &found) == QUILBOX_OK && found <= i);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qfz::enter_private_dir();
    if (!qfz::write_file(qfz::ARCHIVE, data, size)) std::abort();
    const std::set<std::string> before = entries(".");
    for (unsigned flags : {0u, QUILBOX_OPEN_MEMBERS}) {
        quilbox_reader* r = quilbox_reader_new();
        int opened = quilbox_reader_open(r, qfz::ARCHIVE, flags);
        require_said(r, opened);
        if (opened == QUILBOX_OK) {
            read_every_entry(r);
            size_t bad = 0;
            require_said(r, quilbox_reader_test(r, &bad));
            require_said(r, quilbox_reader_extract_all(r, "out", 0));
        }
        quilbox_reader_free(r);
        std::set<std::string> after = entries(".");
        after.erase("out");
        qfz::require(after == before);
        std::error_code ec;
        std::filesystem::remove_all("out", ec);
    }
    qfz::require(qfz::read_file(qfz::ARCHIVE) == std::string(reinterpret_cast<const char*>(data), size));
    qfz::clear_dir();
    return 0;
}
