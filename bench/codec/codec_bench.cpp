// Speed of the codec on real text, member by member as the archiver works:
// every regular file under 43,688 bytes below a source tree (default
// /usr/include), compressed and decompressed one call per file, and the same
// bytes end to end cut into members of 16 to 43 KB, the size of the members
// of large files. Prints MB/s of uncompressed data (median of several
// rounds, of the thread's processor time, so that time the core gave to
// other processes does not count) for both code widths of the host form and
// the plain form, beside memcpy, zlib's deflate at levels 1 and 6 and
// libdeflate at level 1, then the ratios between them. libdeflate runs on
// raw deflate streams (no header, no checksum, like our members) with one
// compressor and one decompressor kept for the whole run, as a program using
// it would.
//
//   codec_bench [tree] [rounds]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "lz.h"
#include "lz_forms.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct Member {
    Bytes data;
    Bytes packed;  // the compressed form, made by the codec under test
    uint32_t packed_size = 0;
};

std::vector<Bytes> load_tree(const fs::path& root) {
    std::vector<Bytes> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        auto size = it->file_size(ec);
        if (ec || size == 0 || size > 43687) continue;
        std::ifstream in(it->path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() == size) files.push_back(std::move(b));
    }
    return files;
}

// One codec: compress into dest (room given), decompress into dest (room
// given); each returns the byte count or -1.
struct Codec {
    const char* name;
    std::function<long(const Bytes&, Bytes&, size_t)> pack;
    std::function<long(const Bytes&, size_t, Bytes&, size_t)> unpack;
};

long plain_compress(const Bytes& src, Bytes& dst, size_t room, uint16_t max_bits) {
    lz_encoder e;
    if (!lz_plain::open_encoder(&e, max_bits)) return -1;
    e.source = plat::FarBytes(const_cast<uint8_t*>(src.data()));
    e.source_length = static_cast<uint32_t>(src.size());
    e.dest = plat::FarBytes(dst.data());
    e.dest_capacity = static_cast<uint32_t>(room);
    long r = lz_plain::encode(&e);
    lz_plain::close_encoder(&e);
    return r;
}

long plain_decompress(const Bytes& src, size_t n, Bytes& dst, size_t room, uint16_t max_bits) {
    lz_decoder d;
    if (!lz_plain::open_decoder(&d, max_bits)) return -1;
    d.source = plat::FarBytes(const_cast<uint8_t*>(src.data()));
    d.source_length = static_cast<uint32_t>(n);
    d.dest = plat::FarBytes(dst.data());
    d.dest_capacity = static_cast<uint32_t>(room);
    long r = lz_plain::decode(&d);
    lz_plain::close_decoder(&d);
    return r;
}

Codec ours(const char* name, uint16_t max_bits) {
    return {name,
            [=](const Bytes& s, Bytes& d, size_t room) -> long {
                return lz_compress(plat::FarBytes(const_cast<uint8_t*>(s.data())), static_cast<uint16_t>(s.size()),
                                   plat::FarBytes(d.data()), static_cast<uint16_t>(room), max_bits);
            },
            [=](const Bytes& s, size_t n, Bytes& d, size_t room) -> long {
                return lz_decompress(plat::FarBytes(const_cast<uint8_t*>(s.data())), static_cast<uint16_t>(n),
                                     plat::FarBytes(d.data()), static_cast<uint16_t>(room), max_bits);
            }};
}

Codec plain(const char* name, uint16_t max_bits) {
    return {name, [=](const Bytes& s, Bytes& d, size_t room) { return plain_compress(s, d, room, max_bits); },
            [=](const Bytes& s, size_t n, Bytes& d, size_t room) { return plain_decompress(s, n, d, room, max_bits); }};
}

Codec zlib_level(const char* name, int level) {
    return {name,
            // The room of the whole buffer: a tiny file needs more than ours
            // for the header and the checksum.
            [=](const Bytes& s, Bytes& d, size_t) -> long {
                uLongf out = d.size();
                if (compress2(d.data(), &out, s.data(), s.size(), level) != Z_OK) return -1;
                return static_cast<long>(out);
            },
            [](const Bytes& s, size_t n, Bytes& d, size_t room) -> long {
                uLongf out = room;
                if (uncompress(d.data(), &out, s.data(), n) != Z_OK) return -1;
                return static_cast<long>(out);
            }};
}

Codec libdeflate_level(const char* name, int level) {
    // Owned for the whole run; the process ends with them.
    libdeflate_compressor* packer = libdeflate_alloc_compressor(level);
    libdeflate_decompressor* unpacker = libdeflate_alloc_decompressor();
    if (!packer || !unpacker) {
        std::fprintf(stderr, "%s: cannot allocate\n", name);
        std::exit(1);
    }
    return {name,
            [=](const Bytes& s, Bytes& d, size_t) -> long {
                size_t n = libdeflate_deflate_compress(packer, s.data(), s.size(), d.data(), d.size());
                return n == 0 ? -1 : static_cast<long>(n);
            },
            [=](const Bytes& s, size_t n, Bytes& d, size_t room) -> long {
                size_t out = 0;
                if (libdeflate_deflate_decompress(unpacker, s.data(), n, d.data(), room, &out) != LIBDEFLATE_SUCCESS)
                    return -1;
                return static_cast<long>(out);
            }};
}

Codec copy() {
    return {"memcpy",
            [](const Bytes& s, Bytes& d, size_t) -> long {
                std::memcpy(d.data(), s.data(), s.size());
                return static_cast<long>(s.size());
            },
            [](const Bytes& s, size_t n, Bytes& d, size_t) -> long {
                std::memcpy(d.data(), s.data(), n);
                return static_cast<long>(n);
            }};
}

// Seconds of processor time the calling thread has used.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> pack_s, unpack_s;
    uint64_t packed_total = 0;
};

// One round of one codec over every member; the first round also checks
// that each member decodes to its original bytes.
void round_of(const Codec& c, std::vector<Member>& members, Bytes& out, Figures& f) {
    double t0 = thread_seconds();
    for (Member& m : members) {
        size_t room = std::min<size_t>((m.data.size() + 4) / 2 * 3, 65535);
        if (m.packed.size() < room + 1024) m.packed.resize(room + 1024);
        long n = c.pack(m.data, m.packed, room);
        if (n < 0) {
            std::fprintf(stderr, "%s: compression failed\n", c.name);
            std::exit(1);
        }
        m.packed_size = static_cast<uint32_t>(n);
    }
    double t1 = thread_seconds();
    for (Member& m : members) {
        long n = c.unpack(m.packed, m.packed_size, out, std::max<size_t>(m.data.size(), 2));
        if (n != static_cast<long>(m.data.size())) {
            std::fprintf(stderr, "%s: decompression failed\n", c.name);
            std::exit(1);
        }
    }
    double t2 = thread_seconds();
    f.pack_s.push_back(t1 - t0);
    f.unpack_s.push_back(t2 - t1);
    if (f.packed_total == 0) {
        for (Member& m : members) {
            c.unpack(m.packed, m.packed_size, out, std::max<size_t>(m.data.size(), 2));
            if (!std::equal(m.data.begin(), m.data.end(), out.begin())) {
                std::fprintf(stderr, "%s: round trip differs\n", c.name);
                std::exit(1);
            }
            f.packed_total += m.packed_size;
        }
    }
}

// The bytes of files end to end, cut into members of 16,384 to 43,687 bytes
// (sizes from a fixed sequence, the same in every run).
std::vector<Member> cut_into_members(const std::vector<Member>& files) {
    std::vector<Member> members;
    Bytes member;
    uint32_t seed = 1;
    size_t size = 0;
    for (const Member& file : files) {
        for (uint8_t b : file.data) {
            if (member.size() == size) {
                if (!member.empty()) members.push_back({std::move(member), {}, 0});
                member.clear();
                seed = seed * 1103515245u + 12345u;
                size = 16384 + (seed >> 8) % (43688 - 16384);
            }
            member.push_back(b);
        }
    }
    if (!member.empty()) members.push_back({std::move(member), {}, 0});
    return members;
}

struct Speed {
    double pack_mbs, unpack_mbs;
};

// One set of members and its figures, codec by codec.
struct Set {
    const char* name;
    std::vector<Member> members;
    uint64_t total = 0;
    std::vector<Figures> raw;
};

template <size_t N>
void report(const Set& set, const Codec (&codecs)[N]) {
    std::vector<Speed> f;
    double mb = static_cast<double>(set.total) / 1e6;
    std::printf("%s: %zu members, %.1f MB\n\n", set.name, set.members.size(), mb);
    std::printf("%-14s %12s %12s %8s\n", "", "compress", "decompress", "size");
    for (size_t i = 0; i < N; ++i) {
        f.push_back({mb / median(set.raw[i].pack_s), mb / median(set.raw[i].unpack_s)});
        std::printf("%-14s %8.0f MB/s %8.0f MB/s %7.1f%%\n", codecs[i].name, f.back().pack_mbs, f.back().unpack_mbs,
                    100.0 * static_cast<double>(set.raw[i].packed_total) / static_cast<double>(set.total));
    }
    const Speed &z1 = f[1], &d1 = f[3], &p11 = f[4], &p12 = f[5], &l11 = f[6], &l12 = f[7];
    auto ratio = [](const char* what, const char* target, double r11, double r12) {
        std::printf("%-32s %-9s %6.2f  %6.2f\n", what, target, r11, r12);
    };
    std::printf("\n%-32s %-9s %6s  %6s\n", "ratios", "(target)", "11-bit", "12-bit");
    ratio("decompression vs plain", "(>= 3.0)", l11.unpack_mbs / p11.unpack_mbs, l12.unpack_mbs / p12.unpack_mbs);
    ratio("decompression vs zlib-1", "(>= 1.8)", l11.unpack_mbs / z1.unpack_mbs, l12.unpack_mbs / z1.unpack_mbs);
    ratio("decompression vs libdeflate-1", "(>= 2.0)", l11.unpack_mbs / d1.unpack_mbs, l12.unpack_mbs / d1.unpack_mbs);
    ratio("compression vs plain", "(>= 2.0)", l11.pack_mbs / p11.pack_mbs, l12.pack_mbs / p12.pack_mbs);
    ratio("compression vs zlib-1", "(>= 1.5)", l11.pack_mbs / z1.pack_mbs, l12.pack_mbs / z1.pack_mbs);
    ratio("compression vs libdeflate-1", "(>= 1.0)", l11.pack_mbs / d1.pack_mbs, l12.pack_mbs / d1.pack_mbs);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = argc > 1 ? argv[1] : "/usr/include";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    Set files{"every file a member", {}, 0, {}};
    for (Bytes& b : load_tree(root)) {
        files.total += b.size();
        files.members.push_back({std::move(b), {}, 0});
    }
    if (files.members.empty()) {
        std::fprintf(stderr, "no files under %s\n", root.c_str());
        return 1;
    }
    Set cut{"the same bytes in 16-43 KB members", cut_into_members(files.members), files.total, {}};
    std::printf("%zu files below %s, %.1f MB, median of %d rounds\n\n", files.members.size(), root.c_str(),
                static_cast<double>(files.total) / 1e6, rounds);

    const Codec codecs[] = {copy(),
                            zlib_level("zlib level 1", 1),
                            zlib_level("zlib level 6", 6),
                            libdeflate_level("libdeflate 1", 1),
                            plain("plain 11-bit", 11),
                            plain("plain 12-bit", 12),
                            ours("lz 11-bit", 11),
                            ours("lz 12-bit", 12)};
    // Rounds go over both sets and every codec in turn, so that a change in
    // the machine's load falls on all of them alike.
    constexpr size_t N = sizeof codecs / sizeof *codecs;
    Set* const sets[] = {&files, &cut};
    for (Set* set : sets) set->raw.resize(N);
    Bytes out(65536);
    for (int r = 0; r < rounds; ++r)
        for (Set* set : sets)
            for (size_t i = 0; i < N; ++i) round_of(codecs[i], set->members, out, set->raw[i]);

    for (const Set* set : sets) report(*set, codecs);
    return 0;
}
