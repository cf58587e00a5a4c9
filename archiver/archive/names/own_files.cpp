// find_own_files, own_file_kind and report_own_file of own_files.h.
#include "archive/names/own_files.h"


namespace qb {
namespace {

// The event that tells a name is the own file of each kind.
constexpr Event KIND_EVENT[OWN_FILE_KINDS] = {Event::own_archive, Event::own_backup, Event::own_scratch,
                                              Event::own_scratch};

// The name of the own file of the given kind.
const char* own_file_name(const Session& s, uint8_t kind) {
    switch (kind) {
    case 0: return s.names.path;
    case 1: return s.names.backup;
    case 2: return s.names.data_scratch;
    default: return s.names.records_scratch;
    }
}

}  // namespace

void find_own_files(const Session& s, OwnFiles* own) {
    for (uint8_t i = 0; i < OWN_FILE_KINDS; ++i) {
        own->present[i] = plat::fs_key(own_file_name(s, i), &own->key[i]);
    }
}

bool may_be_own(const OwnFiles& own, const plat::FileKey& key) {
    for (uint8_t i = 0; i < OWN_FILE_KINDS; ++i) {
        if (own.present[i] && plat::same_key(own.key[i], key)) return true;
    }
    return false;
}

int8_t own_file_kind(const Session& s, const OwnFiles& own, const plat::FileKey& key, const char* name) {
    for (uint8_t i = 0; i < OWN_FILE_KINDS; ++i) {
        if (!own.present[i] || !plat::same_key(own.key[i], key)) continue;
        // Equal keys are one file on the host; DOS's are confirmed by name.
        if (plat::fs_same_file(name, own_file_name(s, i))) return static_cast<int8_t>(i);
    }
    return -1;
}

void report_own_file(const Session& s, const char* name, int8_t kind) { report(s.reporter, KIND_EVENT[kind], name); }

}  // namespace qb
