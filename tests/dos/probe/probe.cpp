// PROBE.EXE: a small DOS program that drives the DOS backend of the platform
// layer, one service per command word, and prints what it sees, so that the
// DOSBox suite can compare the output with the bytes it expects.
//   PROBE ARGS ...    the arguments, one a line
//   PROBE CON         standard output and standard error, line ends
//   PROBE LINES       standard input, line by line
//   PROBE FILES       create, write, seek, read, length, cut, status, rename, delete
//   PROBE MEM         memory blocks: six of 65,520 bytes at once, far copies
//   PROBE ENV NAME    an environment variable
//   PROBE EXIT n      ends with exit code n
//   PROBE VEC         interrupt vectors read directly against AH=35h
//   PROBE TAG         the five bytes before the INT 09h handler
//   PROBE FREE        the largest free memory block, in paragraphs
//   PROBE START p t   starts program p in its own place with tail t (as typed)
//   PROBE SHELL ...   runs the rest of the line through the command interpreter
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/exec.h"
#include "platform/vectors.h"
#include "shell.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/whole_file.h"

using plat::Stream;

namespace {

void out(const char* s) { plat::con_puts(Stream::out, s); }

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

unsigned to_unsigned(const char* s) {
    unsigned v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<unsigned>(*s++ - '0');
    return v;
}

void check(const char* what, bool ok) { plat::con_printf(Stream::out, "%s %s\n", what, ok ? "ok" : "FAILED"); }

int args(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) plat::con_printf(Stream::out, "[%s]\n", argv[i]);
    return 0;
}

int con() {
    out("one\n");
    plat::con_puts(Stream::err, "two\n");
    plat::con_printf(Stream::out, "%d %u %x %c %s\n", -42, 65535u, 0xbeefu, 'z', "end");
    return 0;
}

int lines() {
    char buf[8];
    size_t n;
    for (;;) {
        plat::LineResult r = plat::con_read_line(buf, sizeof buf, &n);
        if (r == plat::LineResult::end_of_input) break;
        plat::con_printf(Stream::out, "%s %u [%s]\n", r == plat::LineResult::ok ? "line" : "long",
                         static_cast<unsigned>(n), buf);
    }
    out("end\n");
    return 0;
}

int files() {
    using namespace plat;
    FileError err;
    File* f = file_open("PROBE.DAT", OpenMode::create_update, open_default, &err);
    check("create", f != nullptr);
    if (!f) return 1;
    // More than one buffer's worth, so that both the buffered and the direct
    // paths are taken.
    static char big[20000];
    for (unsigned i = 0; i < sizeof big; ++i) big[i] = static_cast<char>('a' + i % 26);
    check("write small", file_write(f, "0123456789", 10));
    check("write big", file_write(f, big, sizeof big));
    uint32_t len = 0, pos = 0;
    check("length", file_length(f, &len) && len == 20010);
    check("tell", file_tell(f, &pos) && pos == 20010);
    char got[16] = {};
    check("seek set", file_seek_set(f, 5));
    check("read", file_read(f, got, 8) == 8 && std::memcmp(got, "56789abc", 8) == 0);
    check("seek cur", file_seek_cur(f, -3) && file_tell(f, &pos) && pos == 10);
    check("overwrite", file_write(f, "XY", 2));
    check("seek end", file_seek_end(f, 4));
    std::memset(got, 0, sizeof got);
    check("read at end", file_read(f, got, 16) == 4);
    check("read past end", file_read(f, got, 16) == 0);
    check("cut", file_set_length(f, 12) && file_length(f, &len) && len == 12);
    check("extend", file_set_length(f, 100) && file_length(f, &len) && len == 100);
    check("read back", file_seek_set(f, 8) && file_read(f, got, 6) == 6 && std::memcmp(got, "89XY\0\0", 6) == 0);
    check("sync", file_sync(f));
    check("close", file_close(f));

    FileStatus st;
    check("status", fs_status("probe.dat", &st) && st.exists && !st.is_directory && st.size_bytes == 100);
    check("status of missing", !fs_status("NOPE.DAT", &st) && !st.exists);
    FileError e2 = FileError::none;
    check("open missing",
          file_open("NOPE.DAT", OpenMode::read, open_default, &e2) == nullptr && e2 == FileError::not_found);
    check("remove missing", !fs_remove("NOPE.DAT"));
    check("rename",
          fs_rename("PROBE.DAT", "PROBE2.DAT") && fs_status("PROBE2.DAT", &st) && !fs_status("PROBE.DAT", &st));

    File* g = file_open("PROBE2.DAT", OpenMode::read, open_default, &err);
    check("open read", g != nullptr);
    check("write refused", g && !file_write(g, "x", 1) && file_failed(g));
    file_close(g);

    // A finished scratch file put in place over an existing file.
    File* h = file_open("PROBE3.DAT", OpenMode::create, open_default, &err);
    check("install", h && file_write(h, "new", 3) && file_install(h, "PROBE3.DAT", "PROBE2.DAT"));
    check("installed", fs_status("PROBE2.DAT", &st) && st.size_bytes == 3 && !fs_status("PROBE3.DAT", &st));
    check("same file",
          fs_same_file("probe2.dat", "C:\\PROBE2.DAT") && fs_same_file("SUB\\..\\PROBE2.DAT", "PROBE2.DAT"));
    check("other file", !fs_same_file("PROBE2.DAT", "A.TXT") && !fs_same_file("NOPE.DAT", "NOPE.DAT"));
    static FileKey k1;
    static FileKey k2;
    check("key", fs_key("probe2.dat", &k1) && fs_key("SUB\\..\\PROBE2.DAT", &k2) && same_key(k1, k2) &&
                     !fs_key("NOPE.DAT", &k2));
    FileError e3 = FileError::none;
    check("create new refused",
          file_open("PROBE2.DAT", OpenMode::create_new, open_default, &e3) == nullptr && e3 == FileError::exists);
    // A whole file beside its target, over one that is there.
    WholeFile w;
    check("whole begin", whole_file_begin("PROBE2.DAT", &w, &e3) && std::strcmp(w.temp_name, "qb000000.$$$") == 0);
    check("whole commit", w.file && file_write(w.file, "whole", 5) && whole_file_commit(&w, "PROBE2.DAT", &e3));
    check("whole in place", fs_status("PROBE2.DAT", &st) && st.size_bytes == 5 && !fs_status("QB000000.$$$", &st));
    check("remove", fs_remove("PROBE2.DAT") && !fs_status("PROBE2.DAT", &st));

    uint64_t free_bytes = 0;
    check("free space", fs_free_bytes("", &free_bytes) && free_bytes > 0);
    check("directory", fs_status("SUB", &st) && st.is_directory);
    return 0;
}

int mem() {
    using namespace plat;
    constexpr int N = 6;
    Block b[N];
    bool all = true;
    for (int i = 0; i < N; ++i) all = mem_get(MAX_BLOCK_BYTES, &b[i]) && all;
    check("six blocks", all);
    if (!all) return 1;
    for (int i = 0; i < N; ++i) {
        b[i].bytes.fill(0, static_cast<uint8_t>(i + 1), b[i].size);
        b[i].bytes.set16(MAX_BLOCK_BYTES - 2, static_cast<uint16_t>(0x1234 + i));
    }
    bool kept = true;
    for (int i = 0; i < N; ++i) {
        kept = kept && b[i].bytes.get(0) == i + 1 && b[i].bytes.get(MAX_BLOCK_BYTES - 3) == i + 1 &&
               b[i].bytes.get16(MAX_BLOCK_BYTES - 2) == 0x1234 + i && b[i].bytes.get(MAX_BLOCK_BYTES - 2) == 0x34 + i;
    }
    check("blocks apart", kept);

    FarBytes p = b[0].bytes;
    p.copy_in(0, "abcdefgh", 8);
    char got[9] = {};
    p.offset(2).copy_out(0, got, 4);
    check("near and far", std::memcmp(got, "cdef", 4) == 0);
    FarBytes::copy(p, 2, p, 0, 6);  // overlapping, upwards
    p.copy_out(0, got, 8);
    check("overlap up", std::memcmp(got, "ababcdef", 8) == 0);
    FarBytes::copy(p, 0, p, 2, 6);  // overlapping, downwards
    p.copy_out(0, got, 8);
    check("overlap down", std::memcmp(got, "abcdefef", 8) == 0);
    FarBytes::copy(b[1].bytes, 100, p, 0, 8);
    b[1].bytes.copy_out(100, got, 8);
    check("block to block", std::memcmp(got, "abcdefef", 8) == 0 && b[1].bytes.get(108) == 2);

    Block too_big;
    check("too large refused", !mem_get(MAX_BLOCK_BYTES + 1, &too_big) && too_big.bytes.null());
    for (int i = 0; i < N; ++i) mem_release(&b[i]);
    check("released", b[0].bytes.null());
    // Everything given back can be had again.
    all = true;
    for (int i = 0; i < N; ++i) all = mem_get(MAX_BLOCK_BYTES, &b[i]) && all;
    check("again", all);
    for (int i = 0; i < N; ++i) mem_release(&b[i]);
    Block empty;
    check("empty block", mem_get(0, &empty) && !empty.bytes.null() && empty.size == 0);
    mem_release(&empty);
    return 0;
}

int vec() {
    bool all = true;
    static const uint8_t vectors[] = {0x08, 0x09, 0x21, 0x2F};
    for (uint8_t n : vectors) {
        plat::FarAddress v;
        bool read = plat::vec_read_entry(n, &v);
        plat::dos::Regs r = plat::dos::regs(static_cast<uint16_t>(0x3500 | n));
        plat::dos::call(r);
        all = all && read && v.segment == r.es && v.offset == r.bx && (v.segment | v.offset) != 0;
    }
    check("vectors", all);
    return 0;
}

int tag() {
    plat::FarAddress v;
    plat::vec_read_entry(0x09, &v);
    uint8_t bytes[5];
    plat::vec_read_bytes(v.segment, static_cast<uint16_t>(v.offset - 5), bytes, 5);
    char t[6] = {};
    for (int i = 0; i < 5; ++i) t[i] = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    plat::con_printf(Stream::out, "tag [%s]\n", t);
    return 0;
}

int free_memory() {
    plat::dos::Regs r = plat::dos::regs(0x4800);
    r.bx = 0xFFFF;
    plat::dos::call(r);
    plat::con_printf(Stream::out, "free %u\n", unsigned{r.bx});
    return 0;
}

// The command tail after the first n words, as typed, without the blanks
// that some interpreters (FreeCOM) leave at its end where they took out the
// redirections.
const char* tail_after(unsigned words) {
    static char raw[128];
    uint16_t psp = plat::dos::psp();
    uint8_t len = plat::dosfar::get8(psp, plat::dos::PSP_TAIL_LENGTH);
    plat::dosfar::copy_out(psp, plat::dos::PSP_TAIL, raw, len);
    raw[len] = '\0';
    char* p = raw;
    for (unsigned w = 0; w < words; ++w) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ' && *p != '\r') ++p;
    }
    while (*p == ' ') ++p;
    char* end = p;
    while (*end && *end != '\r') ++end;
    while (end > p && end[-1] == ' ') --end;
    *end = '\0';
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        out("usage: PROBE ARGS|CON|LINES|FILES|MEM|ENV name|EXIT n\n");
        return 2;
    }
    const char* cmd = argv[1];
    if (same(cmd, "ARGS")) return args(argc, argv);
    if (same(cmd, "CON")) return con();
    if (same(cmd, "LINES")) return lines();
    if (same(cmd, "FILES")) return files();
    if (same(cmd, "MEM")) return mem();
    if (same(cmd, "ENV") && argc > 2) {
        const char* v = plat::proc_getenv(argv[2]);
        plat::con_printf(Stream::out, "%s=%s\n", argv[2], v ? v : "(none)");
        return 0;
    }
    if (same(cmd, "VEC")) return vec();
    if (same(cmd, "TAG")) return tag();
    if (same(cmd, "FREE")) return free_memory();
    if (same(cmd, "START") && argc > 2) {
        out("starting\n");
        static char tail[130] = " ";
        std::strcpy(tail + 1, tail_after(2));
        plat::ExecError e = plat::exec_in_place(argv[2], tail);
        plat::con_printf(Stream::out, "not started %d\n", static_cast<int>(e));
        return 1;
    }
    if (same(cmd, "SHELL")) {
        int code = -1;
        uint16_t error = plat::dos::run_command(tail_after(1), &code);
        plat::con_printf(Stream::out, "shell %u %d\n", unsigned{error}, code);
        return 0;
    }
    if (same(cmd, "EXIT") && argc > 2) plat::proc_exit(static_cast<int>(to_unsigned(argv[2])));
    out("unknown command\n");
    return 2;
}
