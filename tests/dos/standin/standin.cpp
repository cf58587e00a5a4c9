// STANDIN.EXE, put in place as TAVIK.EXE: writes its command tail, as it
// finds it in its PSP, to TAIL.TXT between brackets, and on a second line
// its own path from its environment; ends with the exit code given as its
// first word (0 when there is none).
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "far_bytes_target.h"
#include "platform/files.h"
#include "platform/process.h"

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
    unsigned code = 0;
    if (argc > 1)
        for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) code = code * 10 + static_cast<unsigned>(*p - '0');
    return static_cast<int>(code & 0xFF);
}
