// Name resolution for the host file layer. DOS ignores letter case and takes
// "\" as a separator; Linux does neither, so names are mapped here once.
#include "path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace plat::host {
namespace {

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// The one entry of dir whose name equals part ignoring case; empty when there
// is none or more than one.
std::string match_in(const std::string& dir, const std::string& part) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    int candidates = 0;
    while (dirent* e = readdir(d)) {
        if (same_ignoring_case(e->d_name, part.c_str())) {
            ++candidates;
            found = e->d_name;
        }
    }
    closedir(d);
    return candidates == 1 ? found : std::string();
}

std::string join(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    if (dir.back() == '/') return dir + part;
    return dir + "/" + part;
}

struct Split {
    std::string root;                 // "/" for an absolute name, else ""
    std::vector<std::string> parts;   // the parts, empty ones dropped
    bool trailing_sep = false;
};

Split split(const char* dos_name) {
    Split s;
    std::string name(dos_name);
    for (char& c : name)
        if (c == '\\') c = '/';
    size_t i = 0;
    if (!name.empty() && name[0] == '/') {
        s.root = "/";
        i = 1;
    }
    std::string cur;
    for (; i < name.size(); ++i) {
        if (name[i] == '/') {
            if (!cur.empty()) s.parts.push_back(cur);
            cur.clear();
        } else {
            cur += name[i];
        }
    }
    if (!cur.empty()) s.parts.push_back(cur);
    s.trailing_sep = !name.empty() && name.back() == '/' && name != "/";
    return s;
}

// Resolves parts [0, n) below the root; returns false when one is missing.
bool resolve_parts(const Split& s, size_t n, std::string* out) {
    std::string path = s.root;
    for (size_t k = 0; k < n; ++k) {
        const std::string& part = s.parts[k];
        std::string exact = join(path, part);
        if (part == "." || part == ".." || exists(exact)) {
            path = exact;
            continue;
        }
        std::string m = match_in(path, part);
        if (m.empty()) return false;
        path = join(path, m);
    }
    *out = path;
    return true;
}

std::string converted(const char* dos_name) {
    std::string name(dos_name);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

}  // namespace

std::string resolve_existing(const char* dos_name) {
    Split s = split(dos_name);
    std::string out;
    if (!resolve_parts(s, s.parts.size(), &out)) return converted(dos_name);
    if (out.empty()) return converted(dos_name);
    return out;
}

std::string resolve_for_create(const char* dos_name) {
    Split s = split(dos_name);
    if (s.parts.empty()) return converted(dos_name);
    std::string dir;
    if (!resolve_parts(s, s.parts.size() - 1, &dir)) return converted(dos_name);
    const std::string& last = s.parts.back();
    std::string exact = join(dir, last);
    if (exists(exact)) return exact;
    std::string m = match_in(dir, last);
    return m.empty() ? exact : join(dir, m);
}

std::string directory_of(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host_path.substr(0, slash);
}

}  // namespace plat::host
