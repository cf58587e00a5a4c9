// What qbtool's pack, add and delete share: the paths a run is given, from
// its command line and from a list (--files-from), the words for a scratch
// archive that cannot be made and a file that cannot be packed, and the flat
// pack that makes members of the files alone.
#pragma once

#include <cstdint>

#include "archive/run/member_packer.h"
#include "archive/run/rebuild.h"
#include "platform/large_memory.h"
#include "tool.h"

namespace qbt {

// The paths given, in the order given, each ended by a NUL, and the path
// each is stored under: the path itself, or one the caller gave (the C
// interface's writer; qbtool's command line gives none).
struct PathList {
    plat::LargeBlock pool;    // the paths
    plat::LargeBlock starts;  // a uint32_t offset in pool for each
    plat::LargeBlock as;      // a uint32_t offset in pool of the path each is stored under
    uint32_t count = 0;

    const char* path(uint32_t i) const {
        return reinterpret_cast<const char*>(pool.bytes) + reinterpret_cast<const uint32_t*>(starts.bytes)[i];
    }
    const char* stored_as(uint32_t i) const {
        return reinterpret_cast<const char*>(pool.bytes) + reinterpret_cast<const uint32_t*>(as.bytes)[i];
    }
};

// Adds path, to be stored under stored_as (null: under path itself). False
// when memory runs out.
bool add_path(PathList* list, const char* path, const char* stored_as);

// The operands after the archive, then the lines of a.files_from (standard
// input for "-"; empty lines skipped, a "\r" before a line end dropped).
// False, after one line on standard error, when the list cannot be read or
// memory runs out.
bool gather_paths(const Args& a, PathList* out);

void release_paths(PathList* list);

// Why begin_rebuild could not make the scratch archive, for the run's
// closing line: a folder that may not be written in is named as such.
const char* scratch_failure(const qb::Rebuild& rb);

// Why a file whose packing ended in r (not ok) is left out; read_failed
// tells a read that failed from one that met the end of a file cut short.
const char* packing_failure(qb::PackResult r, bool read_failed);

// What a tree pack, add or delete tells of its run besides its summary:
// qbtool's lines, or a library caller's record of them.
class PackVoice {
public:
    // A path (made safe to print) that should have gone in and did not, and why.
    virtual void left_out(const char* shown, const char* why) = 0;
    // A note about a path that changes nothing of the result (-v's lines among them).
    virtual void said(const char* shown, const char* text) = 0;
    // Why the run stops with nothing written, and how the archive stands.
    virtual void stopped(const char* text) = 0;

protected:
    ~PackVoice() = default;
};

enum class PackMode : uint8_t { pack, add, remove };

// The tree pack, add (PackMode::add) or delete (remove, the selectors in
// a.operand[1] on) of the archive a.operand[0] from paths, under the
// archive's exclusive lock, telling voice what it would print but the
// summary (which a.quiet leaves out). The exit code.
int pack_tree(const Args& a, PackMode mode, const PathList& paths, PackVoice* voice);

// pack --flat: a member of each file below the folders given, in member-name
// order, with no index. The exit code.
int run_flat_pack(const Args& a, const PathList& paths);

}  // namespace qbt
