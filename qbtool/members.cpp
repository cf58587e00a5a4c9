// The members in archive order, over the directory cursor or the old
// layout's headers.
#include "members.h"

namespace qbt {

bool open_members(OpenArchive* arc, Members* m) {
    m->arc = arc;
    if (arc->layout != qb::Layout::old) {
        if (!qb::open_dir_cursor(arc->file, arc->tail_fill, &m->cursor)) return false;
        m->count = m->cursor.count;
        return true;
    }
    old_scan_begin(arc, &m->scan);
    OldItem item;
    OldStep step;
    // Counting stops at MAX_MEMBERS + 1, enough to tell too many from exactly full without
    // scanning a long file to its end.
    uint32_t n = 0;
    while ((step = old_scan_next(&m->scan, &item)) == OldStep::member && n <= qb::MAX_MEMBERS) ++n;
    if (n > qb::MAX_MEMBERS) return false;
    m->count = static_cast<uint16_t>(n);
    // Damage does not fail the open: the n members before the bad header are still given, and
    // next_member fails only after them.
    if (step == OldStep::damaged) m->damage = item.damage;
    // The counting pass used up the scan, so it must start over before the first next_member.
    seek_member(m, 0);
    return true;
}

MemberStep next_member(Members* m, qb::DirEntry* e) {
    if (m->arc->layout != qb::Layout::old) {
        qb::CursorStep step = qb::next_dir_record(&m->cursor, e);
        // Copied from the cursor so that next reads alike in both layouts.
        m->next = m->cursor.next;
        return step == qb::CursorStep::record ? MemberStep::member
               : step == qb::CursorStep::end  ? MemberStep::end
                                              : MemberStep::failed;
    }
    if (m->next == m->count) return *m->damage ? MemberStep::failed : MemberStep::end;
    OldItem item;
    // A member read since the last header moved the stream.
    if (!plat::file_seek_set(m->arc->file, m->resume) || old_scan_next(&m->scan, &item) != OldStep::member) {
        return MemberStep::failed;
    }
    *e = qb::DirEntry{};
    qb::set_entry_name(e, item.m.name);
    e->size = item.m.length;
    e->offset = item.offset;
    // With offset 100 and length 50, the next call seeks to 150, wherever reading the member left
    // the stream.
    m->resume = item.offset + item.m.length;
    ++m->next;
    return MemberStep::member;
}

void seek_member(Members* m, uint16_t index) {
    if (m->arc->layout != qb::Layout::old) {
        qb::seek_dir_record(&m->cursor, index);
        m->next = m->cursor.next;
        return;
    }
    // The headers are read again from the first up to index.
    old_scan_begin(m->arc, &m->scan);
    m->resume = 0;
    m->next = 0;
    qb::DirEntry e;
    // A step that gives no member ends the loop, so next can stay below index.
    while (m->next < index && next_member(m, &e) == MemberStep::member) {
    }
}

}  // namespace qbt
