// tree_probe.exe: the Windows backend's tree calls (tree.h, and whole files
// inside a held folder), run under Wine in a fresh folder. Each check prints
// one line, "ok" or "FAIL" and what it checks; the exit code is the count of
// failures. What it looks at on disk it reads through Win32 itself, so that
// a name is seen in the system's own UTF-16.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/filesys.h"
#include "platform/tree.h"
#include "platform/whole_file.h"

namespace {

int g_failures = 0;

void check(const char* what, bool ok) {
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++g_failures;
}

bool write_in(plat::Folder* folder, const char* name, const char* text, bool replace, plat::FileError* err) {
    plat::WholeFile w;
    if (!plat::whole_file_begin_in(folder, name, replace, &w, err)) return false;
    if (!plat::file_write(w.file, text, static_cast<uint32_t>(std::strlen(text)))) {
        plat::whole_file_abandon(&w);
        return false;
    }
    return plat::whole_file_commit_in(&w, name, err);
}

std::string read_all(const wchar_t* path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(none)";
    char buf[256];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
}

// The entry of that name in the scan of dir; false when there is none.
bool scanned(const char* dir, const char* name, plat::DirItem* out) {
    plat::DirScan* scan = plat::fs_open_scan(dir);
    bool failed = false;
    bool found = false;
    while (scan && !found && plat::fs_next_entry(scan, out, &failed)) found = std::strcmp(out->name, name) == 0;
    plat::fs_close_scan(scan);
    return found;
}

}  // namespace

int main() {
    plat::FileError err;
    plat::Folder* top = plat::folder_open("out", true, &err);
    check("a missing top folder is made and opened", top != nullptr);
    if (!top) return 1;
    // "ファイル": a name in UTF-8 here, UTF-16 on disk.
    const char* const UTF8_NAME = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab";
    plat::Folder* sub = plat::folder_open_sub(top, UTF8_NAME, true, &err);
    check("a sub-folder is made under its UTF-8 name", sub != nullptr);
    if (!sub) return 1;
    check("it is UTF-16 on disk", GetFileAttributesW(L"out\\\x30d5\x30a1\x30a4\x30eb") & FILE_ATTRIBUTE_DIRECTORY);

    check("a new file is written whole", write_in(sub, "a.txt", "first", false, &err));
    check("a taken name is refused without replace",
          !write_in(sub, "a.txt", "second", false, &err) && err == plat::FileError::exists);
    check("and replaced with it", write_in(sub, "a.txt", "third", true, &err));
    check("the file holds the last bytes", read_all(L"out\\\x30d5\x30a1\x30a4\x30eb\\a.txt") == "third");
    check("no temporary name is left",
          GetFileAttributesW(L"out\\\x30d5\x30a1\x30a4\x30eb\\qb000000.$$$") == INVALID_FILE_ATTRIBUTES);

    plat::EntryKind kind = plat::EntryKind::other;
    check("an entry's kind", plat::folder_entry_kind(top, UTF8_NAME, &kind) && kind == plat::EntryKind::directory);
    check("no link is made", !plat::folder_make_link(top, "l", "a.txt", &err) && err == plat::FileError::unsupported);
    check("a rename within the folder", plat::folder_rename(sub, "a.txt", "b.txt", &err));

    // Modes and times: the read-only attribute for the mode, the time to 100 ns.
    plat::WholeFile w;
    bool begun = plat::whole_file_begin_in(top, "ro.txt", false, &w, &err);
    bool stamped = begun && plat::file_write(w.file, "ro", 2) &&
                   plat::file_set_stamp(w.file, plat::Stamp{0444, 1234567890, 123456700});
    check("an open file is stamped", stamped && plat::whole_file_commit_in(&w, "ro.txt", &err));
    check("a folder is stamped", plat::folder_set_stamp(sub, plat::Stamp{0755, 1000000000, 900}));
    check("an entry is stamped", plat::folder_set_entry_stamp(sub, "b.txt", plat::Stamp{0644, 1500000000, 0}));
    plat::DirItem item;
    check("the walk gives a read-only file 0444 and its time", scanned("out", "ro.txt", &item) && item.mode == 0444 &&
                                                                   item.mtime_s == 1234567890 &&
                                                                   item.mtime_ns == 123456700);
    check("a folder 0755 and its time",
          scanned("out", UTF8_NAME, &item) && item.mode == 0755 && item.mtime_s == 1000000000 && item.mtime_ns == 900);
    check("a written file 0644 and its time",
          scanned("out/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab", "b.txt", &item) && item.mode == 0644 &&
              item.mtime_s == 1500000000 && item.mtime_ns == 0);
    check("a read-only file is not replaced",
          !write_in(top, "ro.txt", "x", true, &err) && err == plat::FileError::access);

    // A file opened from its scan must be the one the walk saw.
    check("a file for the walk", write_in(top, "w.txt", "walked", false, &err));
    plat::DirScan* scan = plat::fs_open_scan("out");
    bool failed = false;
    bool found = false;
    while (scan && !found && plat::fs_next_entry(scan, &item, &failed)) found = std::strcmp(item.name, "w.txt") == 0;
    plat::File* f = found ? plat::fs_open_scanned(scan, item, &err) : nullptr;
    check("is opened from its scan", f != nullptr);
    plat::file_close(f);
    check("another file under its name", write_in(top, "w.txt", "another", true, &err));
    f = found ? plat::fs_open_scanned(scan, item, &err) : nullptr;
    check("is refused as changed after the walk", f == nullptr && err == plat::FileError::changed);
    plat::fs_close_scan(scan);

    check("a file is removed", plat::folder_remove(sub, "b.txt"));
    plat::folder_close(sub);
    check("and an empty folder", plat::folder_remove(top, UTF8_NAME));
    plat::folder_close(top);
    return g_failures;
}
