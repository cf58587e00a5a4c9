// A File over a duplicate of a caller's descriptor.
#include "platform/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "open_at.h"
#include "sys.h"

namespace plat {

// Works on a duplicate throughout, so the caller's fd stays open and is still the caller's to
// close, whether this succeeds or returns null.
File* file_open_descriptor(int fd, FileError* err) {
    FileError e = FileError::none;
    File* f = nullptr;
    // Close-on-exec keeps the duplicate out of a program started by exec_in_place.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st = {};
    if (own < 0) {
        e = host::error_from_errno(errno);
    } else if (host::stat_fd(own, &st) != 0) {
        // errno is read before the close, which may overwrite it.
        e = host::error_from_errno(errno);
        host::sys().close(own);
    } else if (!S_ISREG(st.st_mode)) {
        // A directory gives access; a pipe or terminal gives not_regular.
        e = S_ISDIR(st.st_mode) ? FileError::access : FileError::not_regular;
        host::sys().close(own);
    } else {
        f = host::file_over(own, &st, false);
        if (!f) e = FileError::no_memory;
    }
    if (err) *err = e;
    return f;
}

}  // namespace plat
