// Base64 encoders and decoders.
#include "base64.h"

#include <cstddef>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotBase64 = 64;

// Built at compile time, so decoders called during other objects' static
// initialisation already see it.
struct DecodeTable {
    unsigned char v[256];
    constexpr DecodeTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = kNotBase64;
        for (int i = 0; i < 64; ++i) v[(unsigned char)kAlphabet[i]] = (unsigned char)i;
    }
};
constexpr DecodeTable kDecode;

inline unsigned char Sextet(const unsigned char* p) { return kDecode.v[*p]; }

size_t AlphabetRun(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t c = 0;
    while (Sextet(p + c) != kNotBase64) ++c;
    return c;
}

size_t DecodedBytes(size_t c) { return (c + 3) / 4 * 3 - (4 - c % 4) % 4; }

}  // namespace

int Base64decode_len(const char* text) {
    size_t c = AlphabetRun(text);
    return (int)((c + 3) / 4 * 3 + 1);
}

int Base64decode(char* out, const char* text) {
    if (!out) return 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const size_t c = AlphabetRun(text);
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    size_t i = 0;
    for (; i + 4 <= c; i += 4) {
        unsigned v = (Sextet(in + i) << 18) | (Sextet(in + i + 1) << 12) | (Sextet(in + i + 2) << 6) | Sextet(in + i + 3);
        *o++ = (unsigned char)(v >> 16);
        *o++ = (unsigned char)(v >> 8);
        *o++ = (unsigned char)v;
    }
    const size_t rest = c - i;  // a lone final character carries too few bits for a byte
    if (rest >= 2) {
        unsigned v = (Sextet(in + i) << 18) | (Sextet(in + i + 1) << 12) | (rest == 3 ? Sextet(in + i + 2) << 6 : 0);
        *o++ = (unsigned char)(v >> 16);
        if (rest == 3) *o++ = (unsigned char)(v >> 8);
    }
    *o = 0;
    return (int)DecodedBytes(c);
}

namespace vorello {

std::string EncodeBase64A(const char* data, unsigned length) {
    std::string out;
    if (!data || length == 0) return out;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    out.reserve((length + 2) / 3 * 4);
    unsigned i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < length) {
        unsigned v = in[i] << 16;
        if (i + 1 < length) v |= in[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += (i + 1 < length) ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int DecodeBase64_len(const char* text) { return Base64decode_len(text); }

int DecodeBase64(const char* text, char* out) { return Base64decode(out, text); }

}  // namespace vorello
