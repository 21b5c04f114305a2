// MD5 forms of text and buffers.
#include "hashkey.h"

#include "loger.h"
#include "md5.h"
#include "zvconvert.h"

namespace vorello {
namespace {

// The result is 16 raw bytes, not hex digits. They may include nulls, so the length is given
// explicitly.
std::string RawDigest(const void* data, size_t length) {
    unsigned char d[16];
    MD5Digest(d, data, (unsigned int)length);
    return std::string(reinterpret_cast<const char*>(d), 16);
}

}  // namespace

CStringW MD5Hash(CStringW text) {
    // wchar_t is 2 bytes, little-endian: the units are the UTF-16LE bytes.
    std::string d = RawDigest(text.GetString(), (size_t)text.GetLength() * sizeof(wchar_t));
    // Each digest byte gets a unit of its own, 0 to 255. Without the cast to unsigned char, 0x80
    // would be sign-extended to 0xFF80.
    wchar_t units[16];
    for (int i = 0; i < 16; ++i) units[i] = (wchar_t)(unsigned char)d[i];
    return CStringW(units, 16);
}

std::string MD5Hash(std::string bytes) { return RawDigest(bytes.data(), bytes.size()); }

CStringW GetURLHash16Encoded(CStringW url) {
    CStringW h = MD5Hash(url);
    ZV::Encode16(h);
    return h;
}

std::string GetBlockHashKey(char* data, int length) {
    // Null data with length 0 is accepted and yields the digest of empty input, not an empty
    // string.
    if (!ZVP_CHECK(length >= 0 && (data || length == 0))) return std::string();
    return RawDigest(data, (size_t)length);
}

}  // namespace vorello
