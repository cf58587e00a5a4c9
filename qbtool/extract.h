// What the two halves of qbtool extract share: the run, its lines, and a
// file written whole inside a folder held open. extract.cpp writes members
// under their own names; extract_tree.cpp gives a tree index's paths back.
#pragma once

#include <cstdint>

#include "archive/format/archive.h"
#include "extract_hooks.h"
#include "name_set.h"
#include "platform/memory.h"
#include "platform/tree.h"
#include "platform/whole_file.h"
#include "progress.h"
#include "tool.h"

namespace qbt {

struct Tree;

struct ExtractRun {
    const Args* args = nullptr;
    OpenArchive* arc = nullptr;
    const Tree* tree = nullptr;    // the archive's tree index, when it is read; else null
    plat::Folder* root = nullptr;  // DIR, held open; null with --stdout
    const char* folder = "";       // DIR as given, "" for the current folder
    NameSet names;                 // every plain stored name, and the names given
    Progress progress;
    uint32_t written = 0;  // members written under their own names
    uint32_t files = 0;    // the tree's files written
    uint32_t folders = 0;  // the tree's folders made or found
    uint32_t links = 0;    // the tree's links made
    uint32_t refused = 0;
    bool matched[MAX_OPERANDS] = {};  // which NAMEs picked something
    // What a library caller sets (the target's extract_hooks.h); nothing on DOS.
    [[no_unique_address]] ExtractHooks hooks;
};

// Says what (a member name or a path, made safe to print) was not written
// and why, in a line on standard error or to the hooks' reporter, and
// counts it: the run then ends with 1. Each target has its own
// (refuse_*.cpp): DOS has no reporter.
void refuse(ExtractRun* r, const char* shown, const char* why);

// A file begun in folder under name: the whole-file calls, with --force
// replacing a file of the name. False after saying why (shown names it).
bool begin_file(ExtractRun* r, plat::Folder* folder, const char* name, const char* shown, plat::WholeFile* w);

// Writes n bytes to the file begun; false after saying why (the file is
// then abandoned).
bool write_part(ExtractRun* r, plat::WholeFile* w, const char* shown, plat::FarBytes bytes, uint16_t n);

// Puts the file in place under name; false after saying why.
bool commit_file(ExtractRun* r, plat::WholeFile* w, const char* name, const char* shown);

// Writes n bytes to standard output; false after saying why.
bool write_out(ExtractRun* r, const char* shown, plat::FarBytes bytes, uint16_t n);

// The tree's paths given back into r->root (or to standard output): the hooks' one entry,
// or each entry the names pick, at its turn; refusals counted in
// r->refused. False when memory for the run cannot be had (one line, or
// the hooks' reporter, said so).
bool extract_tree(ExtractRun* r);

}  // namespace qbt
