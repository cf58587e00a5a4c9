// Running qbtool and quilbox in a test's folder, and what the qbtool tests
// check their runs and files with, the JSON of list --json included.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"

namespace tsup {

inline RunResult qbtool(const TempDir& d, const std::vector<std::string>& args, const RunOptions& opts = {}) {
    return run(QBTOOL_EXE, args, d.path(), opts);
}
inline RunResult quilbox(const TempDir& d, const std::vector<std::string>& args) {
    return run(QUILBOX_EXE, args, d.path());
}

// True when the programs run are the Windows ones, under Wine: the Windows
// suite runs these tests through runners of its own (e2e.h's program()).
inline bool windows_programs() {
    const char* dir = std::getenv("QB_PROGRAM_DIR");
    return dir && *dir;
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline void expect_run(const RunResult& r, int code, const std::string& out, const std::string& err) {
    EXPECT_EQ(r.exit_code, code) << "stderr: " << show(r.err);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

// A file of text that compresses: lines with a counter.
inline std::string text_of(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the text\n";
    s.resize(n);
    return s;
}

// ---- The JSON of list --json, parsed: each line one flat object whose
// values are strings, integers, true, false or null (kept as they are;
// strings as "s:...").
using JsonObject = std::map<std::string, std::string>;

// A JSON string as a reader of JSON takes it: each \\u escape the code
// point it names, written in UTF-8 (surrogate pairs joined).
inline std::string parse_json_string(const std::string& t, size_t* i) {
    std::string out;
    EXPECT_EQ(t[*i], '"');
    auto put = [&out](uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (++*i; *i < t.size() && t[*i] != '"'; ++*i) {
        unsigned char c = static_cast<unsigned char>(t[*i]);
        EXPECT_GE(c, 0x20) << "a raw control byte in " << t;
        if (c != '\\') {
            out += t[*i];
            continue;
        }
        char e = t[++*i];
        if (e == 'u') {
            uint32_t cp = static_cast<uint32_t>(std::stoul(t.substr(*i + 1, 4), nullptr, 16));
            *i += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && t.compare(*i + 1, 2, "\\u") == 0) {
                uint32_t low = static_cast<uint32_t>(std::stoul(t.substr(*i + 3, 4), nullptr, 16));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                *i += 6;
            }
            put(cp);
        } else {
            EXPECT_TRUE(e == '"' || e == '\\' || e == '/') << "escape \\" << e;
            out += e;
        }
    }
    ++*i;
    return out;
}

// The bytes of a name field of list --json, taken back through its
// encoding field: as read for "utf-8", each code point a byte for "bytes".
inline std::string json_name_bytes(const std::map<std::string, std::string>& o, const std::string& key) {
    auto text = o.find(key);
    auto enc = o.find(key + "_encoding");
    EXPECT_TRUE(text != o.end() && enc != o.end()) << "no " << key << " or its encoding";
    if (text == o.end() || enc == o.end()) return "";
    std::string s = text->second.substr(2);
    if (enc->second == "s:utf-8") return s;
    EXPECT_EQ(enc->second, "s:bytes");
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += s[i];
        } else {
            EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "a code point past 0xff in bytes form";
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
        }
    }
    return out;
}

inline std::vector<JsonObject> parse_json_lines(const std::string& text) {
    std::vector<JsonObject> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string t = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        JsonObject o;
        size_t i = 0;
        EXPECT_EQ(t[i++], '{') << t;
        while (i < t.size() && t[i] != '}') {
            std::string key = parse_json_string(t, &i);
            EXPECT_EQ(t[i++], ':') << t;
            if (t[i] == '"') {
                o[key] = "s:" + parse_json_string(t, &i);
            } else {
                size_t j = t.find_first_of(",}", i);
                o[key] = t.substr(i, j - i);
                i = j;
            }
            if (t[i] == ',') ++i;
        }
        EXPECT_EQ(i + 1, t.size()) << "trailing bytes in " << t;
        out.push_back(o);
    }
    return out;
}

}  // namespace tsup
