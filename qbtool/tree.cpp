// The tree index of an archive as list, test and extract read it, and the
// one loop that reads its files' pieces in index order.
#include "tree.h"

#include "archive/format/member.h"
#include "archive/run/prefetcher.h"
#include "platform/checksum.h"

namespace qbt {

// Works in three stages, each needing the one before: the index, then the directory's records,
// then the matching of the two. A stage that fails releases what the earlier ones loaded, so a
// stage added here must extend the releases in those after it. The fault is cleared first, so one
// used before carries nothing over.
TreeLoad load_tree(OpenArchive* arc, Tree* t, TreeFault* fault) {
    *fault = TreeFault{};
    // The old text-headed layout has no tree index, which is no fault: the caller goes on with
    // plain members.
    if (arc->layout != qb::Layout::current) return TreeLoad::none;
    bool none_found = false;
    fault->index = qb::load_tree_index(arc->file, arc->length, arc->tail_fill, &t->index, &none_found);
    if (fault->index == qb::IndexError::ok && none_found) return TreeLoad::none;
    if (fault->index != qb::IndexError::ok) return TreeLoad::refused;
    if (!qb::read_all_records(arc->file, arc->tail_fill, &t->records, &t->record_count)) {
        fault->directory_unread = true;
        qb::release_tree_index(&t->index);
        return TreeLoad::refused;
    }
    qb::ArchiveBlocks blocks{arc->file, arc->length};
    if (!qb::match_members(t->index, reinterpret_cast<const qb::DirEntry*>(t->records.bytes), t->record_count,
                           qb::archive_block_crc, &blocks, &t->matching)) {
        fault->no_memory = true;
        plat::large_release(&t->records);
        qb::release_tree_index(&t->index);
        return TreeLoad::refused;
    }
    return TreeLoad::loaded;
}

// Only a refusal is put into words; none and loaded go back silently. The two flags are tested
// before the index error because they are set only after the index itself was found ok, when its
// error text would explain nothing.
TreeLoad open_tree(const char* command, OpenArchive* arc, Tree* t) {
    TreeFault fault;
    TreeLoad loaded = load_tree(arc, t, &fault);
    if (loaded != TreeLoad::refused) return loaded;
    if (fault.directory_unread) {
        complain(command, "the directory of %s cannot be read", arc->names.path);
    } else if (fault.no_memory) {
        complain(command, "not enough memory to match the tree index of %s to its members", arc->names.path);
    } else {
        complain(command, "%s: %s; its members are taken as they are", arc->names.path,
                 qb::index_error_text(fault.index));
    }
    return TreeLoad::refused;
}

// Releases in the reverse of load_tree's order. References got from Tree::record point into the
// records block and must not be used after this.
void close_tree(Tree* t) {
    qb::release_matching(&t->matching);
    plat::large_release(&t->records);
    qb::release_tree_index(&t->index);
}

bool entry_readable(const Tree& t, const qb::IndexEntry& e) {
    return e.problem == qb::EntryProblem::none && qb::entry_is_whole(t.matching, e);
}

// An entry without members gives 0. Files that share a run of members each count the whole run, so
// adding this up over entries can exceed what the archive really stores.
uint64_t entry_stored(const Tree& t, const qb::IndexEntry& e) {
    uint64_t n = 0;
    for (uint32_t k = 0; k < e.members; ++k) n += t.index.member(static_cast<uint16_t>(e.first_member + k)).stored_size;
    return n;
}

// The path comes with a length, while shown_path takes a terminated string, so it is copied first;
// one longer than INDEX_MAX_PATH_BYTES is cut to that. The result lies in out, not in the local
// copy.
const char* shown_entry(const qb::IndexEntry& e, char out[SHOWN_PATH_CHARS]) {
    char path[qb::INDEX_MAX_PATH_BYTES + 1];
    std::string_view p = entry_path(e);
    // A NUL in a refused path ends what is shown of it.
    size_t n = p.size() < sizeof path - 1 ? p.size() : sizeof path - 1;
    for (size_t i = 0; i < n; ++i) path[i] = p[i];
    path[n] = '\0';
    return shown_path(path, out, SHOWN_PATH_CHARS);
}

// whole and stopped give an empty text, as neither is a fault in the archive. The switch has no
// default, so a compiler that checks enum switches can point out a new verdict without words.
const char* verdict_text(FileVerdict v) {
    switch (v) {
    case FileVerdict::unreadable: return "its data cannot be read";
    case FileVerdict::damaged: return "its compressed data is damaged";
    case FileVerdict::no_memory: return "not enough memory to expand it";
    case FileVerdict::wrong_length: return "a member of it expands to another length than its place in the file";
    case FileVerdict::wrong_crc: return "its bytes are not those the index holds the CRC-32 of";
    case FileVerdict::whole:
    case FileVerdict::stopped: break;
    }
    return "";
}

// Checks the data as stored, without expanding it. For an entry with no members the result is true
// and neither *member nor *read is written, so a caller may look at them only after false.
bool stored_blocks_match(OpenArchive* arc, const Tree& t, const qb::IndexEntry& e, uint16_t* member, bool* read) {
    qb::ArchiveBlocks blocks{arc->file, arc->length};
    for (uint32_t k = 0; k < e.members; ++k) {
        *member = static_cast<uint16_t>(e.first_member + k);
        uint32_t record = t.matching.record_for(*member);
        uint32_t crc = 0;
        *read = qb::archive_block_crc(&blocks, t.record(record), record, &crc);
        if (!*read || crc != t.index.member(*member).crc) return false;
    }
    return true;
}

const char* stored_block_text(bool read) {
    return read ? "the stored data of its member %s is damaged: its CRC-32 is not the index's"
                : "the stored data of its member %s cannot be read";
}

namespace {

// What the read-ahead callback works from: the pieces of all wanted files in one flat list,
// numbered from 0 across files. The list is filled completely before the read-ahead starts and
// stays unchanged until the last piece is taken.
struct Pieces {
    OpenArchive* arc = nullptr;
    const Tree* tree = nullptr;
    plat::LargeBlock records;  // the record of each piece to read, in the order read
    uint32_t count = 0;

    uint32_t at(uint32_t k) const { return reinterpret_cast<const uint32_t*>(records.bytes)[k]; }
};

// Reads piece k ahead of its turn.
bool read_piece_ahead(void* pieces, uint16_t k, qb::MemberSlot* slot) {
    const Pieces* p = static_cast<const Pieces*>(pieces);
    // A failure here is not reported: with held false, visit_files reads the piece again at its
    // turn, and that read decides the verdict.
    slot->held = qb::read_member_ahead(p->arc->file, p->arc->length, p->tree->record(p->at(k)), &slot->m);
    return true;
}

// Covers only what reading one piece can show. wrong_length and stopped are added by take_piece,
// wrong_crc by file_verdict.
FileVerdict verdict_of(qb::MemberRead got) {
    switch (got) {
    case qb::MemberRead::ok: return FileVerdict::whole;
    case qb::MemberRead::outside:
    case qb::MemberRead::read_failed: return FileVerdict::unreadable;
    case qb::MemberRead::no_memory: return FileVerdict::no_memory;
    case qb::MemberRead::no_room:
    case qb::MemberRead::damaged:
    case qb::MemberRead::ended_early: break;
    }
    return FileVerdict::damaged;
}

// Piece p of file entry i (e) as it was read (got; on ok length bytes in
// *bytes, released here): its verdict, the CRC-32 carried over it, and the
// piece handed to v when whole (stopped when v takes no more).
FileVerdict take_piece(const qb::IndexEntry& e, uint32_t i, uint32_t p, qb::MemberRead got, plat::Block* bytes,
                       uint16_t length, uint32_t* crc, FileVisitor* v) {
    FileVerdict verdict = verdict_of(got);
    // Each piece has a fixed place in the file, so a wrong length would shift all that follows. In
    // a file of PIECE_BYTES + 10 bytes, piece 0 must expand to PIECE_BYTES and piece 1 to 10.
    if (verdict == FileVerdict::whole && length != qb::piece_length(e.length, p)) verdict = FileVerdict::wrong_length;
    if (verdict == FileVerdict::whole) {
        *crc = plat::crc32_update_far(*crc, bytes->bytes, 0, length);
        // The visitor gets the bytes before the CRC-32 of the whole file can be judged, so it must
        // be ready to give them up when end brings another verdict than whole.
        if (!v->piece(i, *bytes, length)) verdict = FileVerdict::stopped;
    }
    // Reached after a failed read too, so the caller passes a fresh Block each time. The bytes are
    // gone after this; a visitor that needs them longer copies them in piece.
    plat::mem_release(bytes);
    return verdict;
}

// The verdict on a file whose pieces all came as verdict says, their CRC-32 crc.
FileVerdict file_verdict(const qb::IndexEntry& e, FileVerdict verdict, uint32_t crc) {
    // The CRC-32 is compared only when every piece came: after an early stop it covers just part
    // of the file, and the first failure is the one to report.
    return verdict == FileVerdict::whole && crc != e.crc ? FileVerdict::wrong_crc : verdict;
}

}  // namespace

FileVerdict read_file(OpenArchive* arc, const Tree& t, uint32_t i, FileVisitor* v) {
    const qb::IndexEntry e = t.index.entry(i);
    if (!v->begin(i)) return FileVerdict::stopped;
    FileVerdict verdict = FileVerdict::whole;
    uint32_t crc = plat::CRC32_EMPTY;
    // Ends at the first piece that fails. An empty file has no turn here, so its verdict rests on
    // CRC32_EMPTY against the index's CRC-32.
    for (uint32_t p = 0; p < e.members && verdict == FileVerdict::whole; ++p) {
        uint32_t r = t.matching.record_for(static_cast<uint16_t>(e.first_member + p));
        plat::Block bytes;
        uint16_t length = 0;
        qb::MemberRead got = qb::read_member(arc->file, arc->length, t.record(r), &bytes, &length);
        verdict = take_piece(e, i, p, got, &bytes, length, &crc, v);
    }
    verdict = file_verdict(e, verdict, crc);
    v->end(i, verdict);
    return verdict;
}

// Two passes over the entries: the first asks wants and lists the pieces, the second reads them.
// Both go in index order and use the same wanted bytes, which keeps the running piece number in
// step with the list.
bool visit_files(OpenArchive* arc, const Tree& t, FileVisitor* v) {
    const qb::TreeIndex& index = t.index;
    // Whether each entry is read: a byte for each.
    plat::LargeBlock wanted;
    Pieces pieces;
    pieces.arc = arc;
    pieces.tree = &t;
    if (!plat::large_resize(&wanted, index.entry_count)) return false;
    bool held = true;
    for (uint32_t i = 0; i < index.entry_count && held; ++i) {
        const qb::IndexEntry& e = index.entry(i);
        // The order of the tests matters: wants is asked last, so the visitor never sees a folder,
        // a link or an unreadable file.
        wanted.bytes[i] = e.kind == qb::EntryKind::file && entry_readable(t, e) && v->wants(i);
        for (uint32_t k = 0; wanted.bytes[i] && k < e.members && held; ++k) {
            uint32_t r = t.matching.record_for(static_cast<uint16_t>(e.first_member + k));
            held = plat::large_append(&pieces.records, &r, sizeof r);
        }
    }
    if (!held) {
        plat::large_release(&wanted);
        plat::large_release(&pieces.records);
        return false;
    }
    pieces.count = static_cast<uint32_t>(pieces.records.size / sizeof(uint32_t));
    // The prefetcher counts its names in 16 bits: pieces past its count are
    // read at their turn.
    uint32_t ahead = pieces.count < qb::Prefetcher<qb::MemberSlot>::STREAM
                         ? pieces.count
                         : qb::Prefetcher<qb::MemberSlot>::STREAM - 1u;
    // When pieces.count equals STREAM, ahead is STREAM - 1, and the last piece, k = STREAM - 1, is
    // read at its turn.
    qb::Prefetcher<qb::MemberSlot> prefetch(static_cast<uint16_t>(ahead), plat::jobs_ahead(), read_piece_ahead,
                                            &pieces);
    prefetch.start();
    // Runs on across files while p restarts: with two wanted files of 3 and 2 pieces, the second
    // has p 0 and 1 at k 3 and 4.
    uint32_t k = 0;  // the next piece of the list
    for (uint32_t i = 0; i < index.entry_count; ++i) {
        if (!wanted.bytes[i]) continue;
        const qb::IndexEntry& e = index.entry(i);
        bool going = v->begin(i);
        // Kept apart from going, which also turns false when a piece fails: a file that was begun
        // still gets its end, one passed over gets none.
        bool begun = going;
        FileVerdict verdict = FileVerdict::whole;
        uint32_t crc = plat::CRC32_EMPTY;
        // Runs through all the pieces even when the file was passed over or has failed. Leaving
        // early would put k and the prefetcher out of step, and the next file would get this one's
        // pieces.
        for (uint32_t p = 0; p < e.members; ++p, ++k) {
            qb::MemberSlot* slot = k < ahead ? prefetch.take(static_cast<uint16_t>(k)) : nullptr;
            if (going) {
                plat::Block bytes;
                uint16_t length = 0;
                qb::MemberRead got = qb::MemberRead::ok;
                if (slot && slot->held) {
                    // Cleared before finish_member takes the slot's contents, so that they count
                    // as used up.
                    slot->held = false;
                    got = qb::finish_member(&slot->m, &bytes, &length);
                } else {
                    // Serves both the pieces past the read-ahead's count and those it could not
                    // hold.
                    got = qb::read_member(arc->file, arc->length, t.record(pieces.at(k)), &bytes, &length);
                }
                verdict = take_piece(e, i, p, got, &bytes, length, &crc, v);
                going = verdict == FileVerdict::whole;
            }
            if (k < ahead) prefetch.advance(static_cast<uint16_t>(k));
        }
        if (begun) v->end(i, file_verdict(e, verdict, crc));
    }
    plat::large_release(&wanted);
    plat::large_release(&pieces.records);
    // True says only that the visit ran; how each file fared went to v->end.
    return true;
}

}  // namespace qbt
