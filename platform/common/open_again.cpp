// file_open_again over file_open and file_key, for the backends whose files
// have keys (the host, Windows).
#include "platform/files.h"
#include "platform/filesys.h"

namespace plat {

File* file_open_again(const File* f, const char* path) {
    File* again = file_open(path, OpenMode::read);
    FileKey was;
    FileKey now;
    if (again && !(file_key(f, &was) && file_key(again, &now) && same_key(was, now))) {
        file_close(again);
        return nullptr;
    }
    return again;
}

}  // namespace plat
