// The texts of the statuses, and the failure record every handle keeps.
#include <cerrno>
#include <cstring>

#include "handle.h"
#include "platform/format.h"

// Turns status codes and platform file errors into what a caller of the C interface sees: a
// status, a message and an errno value. A file error passes through status_of and file_error_text,
// and fail then stores the message and number in the handle's Failure, while succeed clears both.
// The texts are string literals, so nobody frees them.
extern "C" const char* quilbox_status_text(int status) {
    switch (status) {
    case QUILBOX_OK: return "no error";
    case QUILBOX_INVALID: return "an argument the call does not take";
    case QUILBOX_NOT_FOUND: return "not found";
    case QUILBOX_NOT_ARCHIVE: return "not an archive";
    case QUILBOX_DAMAGED: return "the archive is damaged";
    case QUILBOX_REFUSED: return "refused, to keep what is on disk safe";
    case QUILBOX_SYSTEM: return "the system refused a call";
    case QUILBOX_NO_MEMORY: return "not enough memory";
    case QUILBOX_TOO_SMALL: return "the buffer is too small for the entry";
    case QUILBOX_STOPPED: return "stopped by the caller";
    case QUILBOX_NOT_A_FILE: return "the entry is a folder or a link, not a file";
    default: return "an unknown status";
    }
}

namespace qbc {

// Wipes what an earlier failure left, so an empty message goes with QUILBOX_OK.
int succeed(Failure* f) {
    f->message[0] = '\0';
    f->error_number = 0;
    return QUILBOX_OK;
}

// Returns the status it was given, so a caller can record and return in one statement.
int fail(Failure* f, int status, const char* what, const char* why, plat::FileError err) {
    if (what && *what) {
        plat::fmt_format(f->message, sizeof f->message, "%s: %s", what, why);
    } else {
        plat::fmt_format(f->message, sizeof f->message, "%s", why);
    }
    // Other statuses store 0 whatever err holds; QUILBOX_SYSTEM with FileError::none still stores
    // EIO, through the default of errno_of.
    f->error_number = status == QUILBOX_SYSTEM || status == QUILBOX_NOT_FOUND ? errno_of(err) : 0;
    return status;
}

int errno_of(plat::FileError err) {
    switch (err) {
    case plat::FileError::not_found: return ENOENT;
    case plat::FileError::access: return EACCES;
    case plat::FileError::is_link: return ELOOP;
    case plat::FileError::locked: return EWOULDBLOCK;
    case plat::FileError::no_space: return ENOSPC;
    case plat::FileError::exists: return EEXIST;
    case plat::FileError::no_memory: return ENOMEM;
    case plat::FileError::unsupported: return ENOTSUP;
    default: return EIO;
    }
}

// Errors without a status of their own become QUILBOX_SYSTEM, and the errno tells them apart:
// locked gives QUILBOX_SYSTEM with EWOULDBLOCK, but not_regular gives QUILBOX_NOT_ARCHIVE, for
// which fail stores 0.
int status_of(plat::FileError err) {
    switch (err) {
    case plat::FileError::not_found: return QUILBOX_NOT_FOUND;
    case plat::FileError::no_memory: return QUILBOX_NO_MEMORY;
    case plat::FileError::not_regular: return QUILBOX_NOT_ARCHIVE;
    default: return QUILBOX_SYSTEM;
    }
}

// Never null, so the result can go straight to fail as its why.
const char* file_error_text(plat::FileError err) {
    switch (err) {
    case plat::FileError::not_found: return "no such file";
    case plat::FileError::access: return "access refused";
    case plat::FileError::is_link: return "a symbolic link, never followed";
    case plat::FileError::locked: return "it is locked";
    case plat::FileError::no_space: return "the disk is full";
    case plat::FileError::exists: return "the name is taken";
    case plat::FileError::no_memory: return "not enough memory";
    case plat::FileError::not_regular: return "not a regular file";
    default: return "input or output failed";
    }
}

}  // namespace qbc
