// The tree index reader on arbitrary streams. The first byte says whether
// the rest is taken as it is or with its length and CRC-32 made right, so
// that most runs reach the entry checks behind them. What the reader keeps
// without a problem the writer must take back in the same order and make
// into a stream the reader keeps whole; matching the table against its own
// records, in reverse, must find every member.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/format/tree_index.h"
#include "platform/checksum.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The stream's length field and its last four bytes made right.
std::vector<uint8_t> resealed(const uint8_t* data, size_t n) {
    std::vector<uint8_t> s(data, data + n);
    if (s.size() < qb::INDEX_HEADER_BYTES + qb::INDEX_CRC_BYTES) return s;
    uint32_t total = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) s[14 + i] = static_cast<uint8_t>(total >> (8 * i));
    uint32_t crc = plat::crc32_update(plat::CRC32_EMPTY, s.data(), s.size() - 4);
    for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return s;
}

bool same_entry(const qb::IndexEntry& a, const qb::IndexEntry& b) {
    return a.kind == b.kind && a.mode == b.mode && a.mtime_s == b.mtime_s && a.mtime_ns == b.mtime_ns &&
           a.length == b.length && a.crc == b.crc && a.first_member == b.first_member && a.members == b.members &&
           a.path_bytes == b.path_bytes && std::memcmp(a.path, b.path, a.path_bytes) == 0 &&
           a.target_bytes == b.target_bytes && std::memcmp(a.target, b.target, a.target_bytes) == 0;
}

bool crc_of_member(void* index, const qb::DirEntry&, uint32_t r, uint32_t* crc) {
    const auto* t = static_cast<const qb::TreeIndex*>(index);
    *crc = t->member(static_cast<uint16_t>(t->member_count - 1 - r)).crc;
    return true;
}

void check_kept(const qb::TreeIndex& index) {
    qb::IndexWriter w;
    for (uint16_t i = 0; i < index.member_count; ++i) {
        uint16_t at = 0;
        require(qb::add_index_member(&w, index.member(i), &at) == qb::IndexAdd::ok && at == i);
    }
    std::vector<uint32_t> kept;
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        const qb::IndexEntry& e = index.entry(i);
        qb::EntryProblem p;
        qb::IndexAdd added = qb::add_index_entry(&w, e, &p);
        require((added == qb::IndexAdd::ok) == (e.problem == qb::EntryProblem::none));
        if (added == qb::IndexAdd::ok) kept.push_back(i);
    }
    plat::LargeBlock stream;
    require(qb::finish_tree_index(w, &stream));
    qb::TreeIndex again;
    require(qb::parse_tree_index(stream.bytes, stream.size, &again) == qb::IndexError::ok);
    require(again.problems == 0 && again.entry_count == kept.size());
    for (uint32_t i = 0; i < again.entry_count; ++i) require(same_entry(again.entry(i), index.entry(kept[i])));
    qb::release_tree_index(&again);
    plat::large_release(&stream);
    qb::release_index_writer(&w);

    std::vector<qb::DirEntry> records(index.member_count);
    for (uint16_t i = 0; i < index.member_count; ++i) {
        const qb::IndexMember& m = index.member(i);
        qb::DirEntry& r = records[index.member_count - 1 - i];
        qb::set_entry_name(&r, m.name);
        r.size = m.stored_size;
        r.type = m.type;
    }
    qb::Matching m;
    require(qb::match_members(index, records.data(), static_cast<uint32_t>(records.size()), crc_of_member,
                              const_cast<qb::TreeIndex*>(&index), &m));
    // Members alike in name, size, type and CRC may take each other's
    // records; none is left without one.
    require(m.missing == 0 && m.unmatched == 0);
    qb::release_matching(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> s = (data[0] & 1) ? resealed(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    qb::TreeIndex index;
    qb::IndexError e = qb::parse_tree_index(s.data(), s.size(), &index);
    if (e != qb::IndexError::ok) {
        require(index.entries.bytes == nullptr && index.stream.bytes == nullptr);
        return 0;
    }
    check_kept(index);
    qb::release_tree_index(&index);
    return 0;
}
