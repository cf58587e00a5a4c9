// Speed of CRC-32 over the blocks the tree index checks: a whole piece
// (65,024 bytes), a typical source file (4 KB) and a short one (100 bytes),
// each over 64 MB a round. The contenders run in one process, in
// interleaved rounds whose order turns each round, and the median of each is
// given in MB/s with its ratio to the fastest: libdeflate's crc32 (the
// host's), zlib's (Windows') and the table form (DOS').
//
//   crc_bench [rounds]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/checksum.h"

namespace {

struct Contender {
    const char* name;
    uint32_t (*crc)(const uint8_t* p, size_t n);
};

uint32_t with_libdeflate(const uint8_t* p, size_t n) { return libdeflate_crc32(0, p, n); }
uint32_t with_zlib(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }
uint32_t with_table(const uint8_t* p, size_t n) { return plat::crc32_update(plat::CRC32_EMPTY, p, n); }

const Contender CONTENDERS[] = {{"libdeflate", with_libdeflate}, {"zlib", with_zlib}, {"table", with_table}};
constexpr size_t N = sizeof CONTENDERS / sizeof CONTENDERS[0];
constexpr size_t ROUND_BYTES = 64u << 20;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
    if (rounds < 1) rounds = 1;
    std::vector<uint8_t> bytes(1u << 20);
    uint32_t s = 1;
    for (auto& b : bytes) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
    for (size_t n : {size_t{65024}, size_t{4096}, size_t{100}}) {
        std::vector<double> mbs[N];
        uint32_t sink = 0;
        for (int r = 0; r < rounds; ++r) {
            for (size_t k = 0; k < N; ++k) {
                size_t c = (k + static_cast<size_t>(r)) % N;
                auto t0 = std::chrono::steady_clock::now();
                size_t at = 0;
                for (size_t done = 0; done < ROUND_BYTES; done += n) {
                    if (at + n > bytes.size()) at = 0;
                    sink += CONTENDERS[c].crc(bytes.data() + at, n);
                    at += n;
                }
                double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                mbs[c].push_back(ROUND_BYTES / 1e6 / sec);
            }
        }
        double best = 0;
        for (size_t c = 0; c < N; ++c) best = std::max(best, median(mbs[c]));
        std::printf("blocks of %zu bytes, median of %d rounds (%08x):\n", n, rounds, sink);
        for (size_t c = 0; c < N; ++c) {
            double m = median(mbs[c]);
            std::printf("  %-10s %9.0f MB/s  %5.2fx the fastest\n", CONTENDERS[c].name, m, m / best);
        }
    }
    return 0;
}
