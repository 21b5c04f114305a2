// Base64 encoders and decoders.
#include "base64.h"

#include <cstddef>
#include <vector>

#include "unicodeconv.h"
#include "zvconvert.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One more than the largest sextet, 63, so it can't be mistaken for a decoded value.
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

// Counts the leading characters that belong to the alphabet. The terminating null, '=' and line
// breaks all map to kNotBase64, so the run stops at the first of them and the text after it is
// ignored.
size_t AlphabetRun(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t c = 0;
    while (Sextet(p + c) != kNotBase64) ++c;
    return c;
}

// Rounds up to whole groups of three bytes, then takes off one byte for each character missing
// from the last group. Six characters give 9 / 4 * 3 = 6, less 2, so 4 bytes; five give 6 less 3,
// so the lone fifth character adds nothing.
size_t DecodedBytes(size_t c) { return (c + 3) / 4 * 3 - (4 - c % 4) % 4; }

}  // namespace

// Gives a buffer size, not the decoded length: whole groups plus the terminating null. For six
// characters that is 7, while Base64decode writes 4 bytes and the null.
int Base64decode_len(const char* text) {
    size_t c = AlphabetRun(text);
    return (int)((c + 3) / 4 * 3 + 1);
}

// Needs room for Base64decode_len(text) bytes in out. The decoded data may hold nulls itself, so
// the returned count is the true length. A null text gives an empty run: only the terminator is
// written and the result is 0.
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
        // Two characters carry 12 bits, of which the top 8 form a byte. "QQ" is 16 and 16, so v is
        // 0x410000 and the byte is 0x41.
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
    // One or two bytes are left. The missing low bits stay zero and '=' fills the group up to four
    // characters, so the single byte 0x41 becomes "QQ==".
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

CStringW EncodeBase64(const unsigned char* data, int length) {
    if (length <= 0) return CStringW();
    std::string a = EncodeBase64A(reinterpret_cast<const char*>(data), (unsigned)length);
    return CStringW(a.c_str(), (int)a.size());
}

CStringW EncodeBase64(CStringW text) {
    if (text.IsEmpty()) return CStringW();
    std::string gbk = ZV::t2a(text, 936);
    std::string utf8 = AnsiToUtf8(gbk.c_str(), CP_ACP);
    return EncodeBase64(reinterpret_cast<const unsigned char*>(utf8.data()), (int)utf8.size());
}

int DecodeBase64_len(const char* text) { return Base64decode_len(text); }

int DecodeBase64(const char* text, char* out) { return Base64decode(out, text); }

namespace {

// The buffer holds at least one byte, even for empty text. The decoded count is dropped, so
// callers have only the terminating null to find the end by.
std::vector<char> DecodeToBuffer(const char* text) {
    std::vector<char> buf(Base64decode_len(text));
    Base64decode(buf.data(), text);
    return buf;
}

}  // namespace

CStringW DecodeBase64(CStringW text) {
    if (text.IsEmpty()) return CStringW();
    std::string armour = ZV::t2a(text, 936);
    std::vector<char> utf8 = DecodeToBuffer(armour.c_str());
    CStringA ansi = Utf8ToAnsi(utf8.data(), CP_ACP);
    return ZV::a2t(std::string(ansi.GetString(), ansi.GetLength()), 936);
}

// Goes straight from UTF-8 to UTF-16, without the code page steps of the overload above.
CStringW DecodeBase64(const char* text) {
    if (!text || !*text) return CStringW();
    std::vector<char> utf8 = DecodeToBuffer(text);
    return Utf8ToUtf16W(utf8.data(), -1);
}

}  // namespace vorello
