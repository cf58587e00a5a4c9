// Whether a name may be written as a file where the user runs the program:
// a plain file name, which cannot reach another folder or drive.
#pragma once

namespace qb {

// True when name is not empty, is not "." or "..", and holds no "/", "\",
// ":" (a drive) and no control byte (0x00 to 0x1F, 0x7F): a name that leads
// to no other folder or drive on any system.
bool is_bare_file_name(const char* name);

// True when name is a bare file name that is not the name of a device of
// the system the program runs on (on DOS: CON, NUL.C...; fs_is_device_name).
bool is_plain_file_name(const char* name);

}  // namespace qb
