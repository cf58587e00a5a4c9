// The file system's floor for an extract: the same files made in the current
// folder with nothing but the calls each one needs, to time beside quilbox -x
// and unzip (measure.py). Like an extract, it reads one file that holds
// every member: PACK is a run of records "name\nsize\n" followed by the size
// bytes of the file.
//
//   create_floor plain|rename|unnamed PACK
//
// plain: open with O_CREAT|O_EXCL, write, close; rename: the same under a
// temporary name, then a rename onto the name, as a file written whole
// beside its target under a temporary name is; unnamed: an unnamed file
// (O_TMPFILE) written and then linked in under the name, as a file written
// whole where the file system offers them is.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string form = argc == 3 ? argv[1] : "";
    if (form != "plain" && form != "rename" && form != "unnamed") {
        std::fprintf(stderr, "usage: create_floor plain|rename|unnamed PACK\n");
        return 2;
    }
    const bool with_rename = form == "rename";
    const bool unnamed = form == "unnamed";
    // Read in one call, as the extract reads its archive in large blocks: a
    // read byte by byte would cost more than the files' own calls.
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::vector<char> pack(static_cast<size_t>(in.tellg()) + 1, '\0');
    in.seekg(0);
    if (!in.read(pack.data(), static_cast<std::streamsize>(pack.size() - 1))) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[2]);
        return 1;
    }
    const char* temp = "floor.$$$";
    char* p = pack.data();
    char* end = p + pack.size() - 1;
    while (p < end) {
        char* name = p;
        char* line = std::strchr(name, '\n');
        if (!line) break;
        *line = '\0';
        char* bytes = nullptr;
        size_t n = std::strtoul(line + 1, &bytes, 10);
        ++bytes;  // past the size's line end
        if (bytes + n > end) {
            std::fprintf(stderr, "%s: the pack ends inside %s\n", argv[2], name);
            return 1;
        }
        const char* made = with_rename ? temp : name;
        int fd = unnamed ? open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666)
                         : open(made, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (fd < 0 || !write_all(fd, bytes, n) ||
            (unnamed && linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) || close(fd) != 0 ||
            (with_rename && rename(temp, name) != 0)) {
            std::perror(name);
            return 1;
        }
        p = bytes + n;
    }
    return 0;
}
