// Archives with a tree index for the qbtool tests, built here from a table
// of entries: each file cut into pieces of PIECE_BYTES, each piece
// compressed with 11-bit codes where that makes it smaller, named as the
// library names pieces, and the index stream laid out field by field so
// that a test can make it say anything a hostile archive may.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/tree_index.h"
#include "archive_fixture.h"
#include "codec/lz.h"
#include "platform/checksum.h"

namespace tsup {

inline uint32_t crc32_of(const std::string& s) {
    return plat::crc32_update(plat::CRC32_EMPTY, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

enum : uint8_t { FILE_ENTRY = 0, FOLDER_ENTRY = 1, LINK_ENTRY = 2 };

// One entry of the tree to pack: for a file its bytes, for a link its target.
struct TreeItem {
    uint8_t kind = FILE_ENTRY;
    std::string path;
    std::string bytes;
    uint16_t mode = 0644;
    int64_t seconds = 1700000000;
    uint32_t nanoseconds = 123456789;
};

// An index entry as the stream holds it.
struct IndexRecord {
    uint8_t kind = FILE_ENTRY;
    uint16_t mode = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint64_t length = 0;
    uint32_t crc = 0;
    uint16_t first = 0;
    uint16_t members = 0;
    std::string path;
    std::string target;
};

struct TableMember {
    std::string name;
    uint16_t size = 0;
    uint8_t type = 0;
    uint32_t crc = 0;
};

// What a tree archive is made of, for a test to change before it is laid out.
struct TreeParts {
    std::vector<FixtureMember> members;  // the files' pieces, in the order of the table
    std::vector<TableMember> table;
    std::vector<IndexRecord> entries;
    long claimed_entries = -1;  // the entry count the header gives; < 0: the true one
};

// A piece as quilbox stores it: compressed (type: the 256-byte units it
// expands to) where that is smaller, else stored.
inline FixtureMember piece_member(const std::string& name, const std::string& bytes) {
    if (!bytes.empty()) {
        std::string out(bytes.size(), '\0');
        std::string in = bytes;
        int32_t n =
            lz_compress(plat::FarBytes(reinterpret_cast<uint8_t*>(in.data())), static_cast<uint16_t>(in.size()),
                        plat::FarBytes(reinterpret_cast<uint8_t*>(out.data())), static_cast<uint16_t>(out.size()), 11);
        if (n > 0 && static_cast<size_t>(n) < bytes.size()) {
            return {name, out.substr(0, static_cast<size_t>(n)), static_cast<uint8_t>((bytes.size() + 255) / 256)};
        }
    }
    return {name, bytes, 0};
}

inline TreeParts tree_parts(const std::vector<TreeItem>& items) {
    TreeParts p;
    for (const TreeItem& it : items) {
        IndexRecord e;
        e.kind = it.kind;
        e.mode = it.mode;
        e.seconds = it.seconds;
        e.nanoseconds = it.nanoseconds;
        e.path = it.path;
        if (it.kind == LINK_ENTRY) e.target = it.bytes;
        if (it.kind == FILE_ENTRY) {
            e.length = it.bytes.size();
            e.crc = crc32_of(it.bytes);
            uint32_t pieces = qb::pieces_for(it.bytes.size());
            e.first = pieces ? static_cast<uint16_t>(p.table.size()) : 0;
            e.members = static_cast<uint16_t>(pieces);
            std::string last = it.path.substr(it.path.rfind('/') + 1);
            for (uint32_t k = 0; k < pieces; ++k) {
                char name[qb::ENTRY_NAME_BYTES + 1];
                qb::member_name_for(reinterpret_cast<const uint8_t*>(last.data()), static_cast<uint16_t>(last.size()),
                                    k, pieces, name);
                FixtureMember m = piece_member(name, it.bytes.substr(size_t{k} * qb::PIECE_BYTES, qb::PIECE_BYTES));
                p.table.push_back({m.name, static_cast<uint16_t>(m.data.size()), m.type, crc32_of(m.data)});
                p.members.push_back(m);
            }
        }
        p.entries.push_back(e);
    }
    return p;
}

// The index stream: header, member table, entries, its CRC-32.
inline std::string index_stream(const TreeParts& p) {
    std::string body;
    for (const TableMember& m : p.table) {
        std::string name = m.name;
        name.resize(12, '\0');
        body += name + le16(m.size) + std::string(1, static_cast<char>(m.type)) + le32(m.crc);
    }
    for (const IndexRecord& e : p.entries) {
        body += std::string(1, static_cast<char>(e.kind)) + le16(e.mode) + le64(static_cast<uint64_t>(e.seconds)) +
                le32(e.nanoseconds) + le64(e.length) + le32(e.crc) + le16(e.first) + le16(e.members) +
                le16(static_cast<uint16_t>(e.path.size())) + le16(static_cast<uint16_t>(e.target.size())) + e.path +
                e.target;
    }
    uint32_t count =
        p.claimed_entries < 0 ? static_cast<uint32_t>(p.entries.size()) : static_cast<uint32_t>(p.claimed_entries);
    uint32_t total = static_cast<uint32_t>(qb::INDEX_HEADER_BYTES + body.size() + qb::INDEX_CRC_BYTES);
    std::string s = std::string("QBTI") + le16(qb::INDEX_VERSION) + le16(0) + le32(count) +
                    le16(static_cast<uint16_t>(p.table.size())) + le32(total) + body;
    return s + le32(crc32_of(s));
}

// The archive: the pieces and the index members (stored), in name order as
// quilbox keeps a directory (members of one name in the order given).
inline std::string tree_archive_of(const TreeParts& p, const std::string& stream) {
    std::vector<FixtureMember> all = p.members;
    for (size_t at = 0, n = 0; at < stream.size(); at += qb::PIECE_BYTES, ++n) {
        char name[qb::ENTRY_NAME_BYTES + 1];
        qb::index_member_name(static_cast<uint16_t>(n), name);
        all.push_back({name, stream.substr(at, qb::PIECE_BYTES), 0});
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const FixtureMember& a, const FixtureMember& b) { return a.name < b.name; });
    return make_archive(all);
}

// Makes entry (after the first) a file reached through a link of the index:
// a link src/out to target goes in before it, and the file becomes
// src/out/escaped.txt, so that an extract that followed the link would
// write into target.
inline void through_index_link(TreeParts* p, size_t entry, const std::string& target) {
    IndexRecord link;
    link.kind = LINK_ENTRY;
    link.mode = 0777;
    link.path = "src/out";
    link.target = target;
    p->entries.insert(p->entries.begin() + 1, link);
    p->entries[entry + 1].path = "src/out/escaped.txt";
}

inline std::string tree_archive(const std::vector<TreeItem>& items) {
    TreeParts p = tree_parts(items);
    return tree_archive_of(p, index_stream(p));
}

}  // namespace tsup
