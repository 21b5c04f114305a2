// Test data of a known shape: text that compresses like log text, and noise.
#pragma once
#include <string>

namespace vctest {

// Words from a small set in varying order.
inline std::string SampleText(size_t size, unsigned seed = 1) {
    static const char* const words[] = {"alpha ", "song ", "\xe6\xad\x8c ", "queue=", "17 ",
                                        "playlist\n", "buffer ", "[I] "};
    std::string s;
    unsigned x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 8];
    }
    s.resize(size);
    return s;
}

inline std::string RandomBytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

inline unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

}  // namespace vctest
