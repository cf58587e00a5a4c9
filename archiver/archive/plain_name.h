// Whether a name may be written as a file where the user runs the program:
// a plain file name, which cannot reach another folder or drive.
#pragma once

namespace qb {

// True when name is not empty, is not "." or "..", and holds no "/", "\",
// ":" (a drive) and no control byte (0x00 to 0x1F, 0x7F).
bool is_plain_file_name(const char* name);

}  // namespace qb
