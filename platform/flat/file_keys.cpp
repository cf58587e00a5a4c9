// The calls built on file keys, for the backends whose keys tell files
// apart (the host, Windows): there equal keys are one file.
#include "platform/files.h"
#include "platform/filesys.h"

namespace plat {

bool fs_same_file(const char* a, const char* b) {
    FileKey ka;
    FileKey kb;
    return fs_key(a, &ka) && fs_key(b, &kb) && same_key(ka, kb);
}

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
