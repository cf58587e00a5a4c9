// Picking paths of a tree by path, folder or shell pattern.
#include "selector.h"

#include <cstring>

namespace qbt {
namespace {

bool is_pattern(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// One byte of a pattern at p[*i], '\' taking the next as it is; *i moves past it.
unsigned char pattern_byte(std::string_view p, size_t* i) {
    if (p[*i] == '\\' && *i + 1 < p.size()) ++*i;
    return static_cast<unsigned char>(p[(*i)++]);
}

// The set that opens at p[at] == '[' against byte c: where it ends (the
// index after its ']'), with *in telling whether c is in it; npos when it
// never closes, and then '[' is an ordinary byte.
size_t match_set(std::string_view p, size_t at, unsigned char c, bool* in) {
    size_t i = at + 1;
    bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
    if (negate) ++i;
    bool found = false;
    for (bool first = true; i < p.size() && (first || p[i] != ']'); first = false) {
        unsigned char lo = pattern_byte(p, &i);
        unsigned char hi = lo;
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
            ++i;
            hi = pattern_byte(p, &i);
        }
        if (lo <= c && c <= hi) found = true;
    }
    if (i >= p.size()) return std::string_view::npos;
    *in = found != negate && c != '/';
    return i + 1;
}

// The shell pattern p against the whole of text; no wildcard matches '/'.
// On a mismatch the last '*' takes one byte more and the match goes on from
// there: an earlier '*' taking more could only move a '/' that the pattern
// must meet where it is.
bool glob(std::string_view p, std::string_view text) {
    size_t pi = 0, ti = 0;
    size_t star = std::string_view::npos;  // the pattern just after the last '*'
    size_t star_text = 0;                  // where the text stood when that '*' began
    while (ti < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[ti]);
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            star_text = ti;
            continue;
        }
        if (pi < p.size()) {
            size_t next = pi + 1;
            bool ok = false;
            size_t end = std::string_view::npos;
            if (p[pi] == '?') {
                ok = c != '/';
            } else if (p[pi] == '[' && (end = match_set(p, pi, c, &ok)) != std::string_view::npos) {
                next = end;
            } else {
                size_t at = pi;
                ok = pattern_byte(p, &at) == c;
                next = at;
            }
            if (ok) {
                pi = next;
                ++ti;
                continue;
            }
        }
        if (star == std::string_view::npos || text[star_text] == '/') return false;
        pi = star;
        ti = ++star_text;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool selects(std::string_view selector, std::string_view path) {
    while (selector.size() > 1 && selector.back() == '/') selector.remove_suffix(1);
    if (!is_pattern(selector)) {
        return path.size() >= selector.size() && std::memcmp(path.data(), selector.data(), selector.size()) == 0 &&
               (path.size() == selector.size() || path[selector.size()] == '/');
    }
    bool whole = selector.find('/') != std::string_view::npos;
    // The path itself and each folder above it, shortest first.
    size_t part = 0;  // where the last part of the prefix begins
    for (size_t end = 0; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        // Views made by hand: substr may throw, and the DOS build has no exceptions.
        std::string_view prefix(path.data(), end);
        if (glob(selector, whole ? prefix : std::string_view(path.data() + part, end - part))) return true;
        part = end + 1;
    }
    return false;
}

bool any_selects(const char* const* selectors, uint16_t count, std::string_view path, bool* matched) {
    if (count == 0) return true;
    bool any = false;
    for (uint16_t k = 0; k < count; ++k) {
        if (!selects(selectors[k], path)) continue;
        if (!matched) return true;
        matched[k] = true;
        any = true;
    }
    return any;
}

}  // namespace qbt
