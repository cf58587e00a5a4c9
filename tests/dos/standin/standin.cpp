// STANDIN.EXE, put in place as TAVIK.EXE: writes its command tail, as it
// finds it in its PSP, to TAIL.TXT between brackets, and on a second line
// its own path from its environment; writes to BLOCKS.TXT, one a line, the
// memory blocks it owns in the DOS chain ("environment", "program" or the
// size of any other in paragraphs); ends with the exit code given as its
// first word (0 when there is none).
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// The chain starts at the segment in the word before the list of lists
// (AH=52h); each block's header holds its kind ('M', or 'Z' for the last),
// its owner's PSP and its size in paragraphs. The lines are gathered before
// the file is opened, whose buffer is a block of its own.
void write_blocks(uint16_t psp) {
    static char text[1024];
    size_t used = 0;
    plat::dos::Regs r = plat::dos::regs(0x5200);
    plat::dos::call(r);
    uint16_t header = plat::dosfar::get16(r.es, static_cast<uint16_t>(r.bx - 2));
    uint16_t env = plat::dosfar::get16(psp, plat::dos::PSP_ENVIRONMENT);
    for (int i = 0; i < 1000 && used + 16 < sizeof text; ++i) {
        uint8_t kind = plat::dosfar::get8(header, 0);
        uint16_t owner = plat::dosfar::get16(header, 1);
        uint16_t size = plat::dosfar::get16(header, 3);
        uint16_t block = static_cast<uint16_t>(header + 1);
        if (owner == psp) {
            const char* name = block == env ? "environment" : block == psp ? "program" : nullptr;
            if (name) {
                std::strcpy(text + used, name);
                used += std::strlen(name);
            } else {
                char digits[6];
                int n = 0;
                do digits[n++] = static_cast<char>('0' + size % 10);
                while ((size /= 10) != 0);
                while (n) text[used++] = digits[--n];
            }
            text[used++] = '\r';
            text[used++] = '\n';
        }
        if (kind != 'M') break;
        header = static_cast<uint16_t>(block + plat::dosfar::get16(header, 3));
    }
    plat::File* f = plat::file_open("BLOCKS.TXT", plat::OpenMode::create);
    if (!f) return;
    plat::file_write(f, text, static_cast<uint32_t>(used));
    plat::file_close(f);
}

}  // namespace

int main(int argc, char** argv) {
    char tail[130];
    uint16_t psp = plat::dos::psp();
    uint8_t len = plat::dosfar::get8(psp, plat::dos::PSP_TAIL_LENGTH);
    tail[0] = '[';
    plat::dosfar::copy_out(psp, plat::dos::PSP_TAIL, tail + 1, len);
    tail[1 + len] = ']';
    tail[2 + len] = '\r';
    tail[3 + len] = '\n';
    plat::File* f = plat::file_open("TAIL.TXT", plat::OpenMode::create);
    if (f) {
        plat::file_write(f, tail, static_cast<uint32_t>(len + 4));
        plat::file_write(f, argv[0], static_cast<uint32_t>(std::strlen(argv[0])));
        plat::file_write(f, "\r\n", 2);
        plat::file_close(f);
    }
    write_blocks(psp);
    unsigned code = 0;
    if (argc > 1)
        for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) code = code * 10 + static_cast<unsigned>(*p - '0');
    return static_cast<int>(code & 0xFF);
}
