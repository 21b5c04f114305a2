// MD5 forms of text, buffers and files.
#include "hashkey.h"

#include <new>
#include <vector>

#include "loger.h"
#include "md5.h"
#include "zvconvert.h"
#include "zvfile.h"

namespace vorello {
namespace {

std::string RawDigest(const void* data, size_t length) {
    unsigned char d[16];
    MD5Digest(d, data, (unsigned int)length);
    return std::string(reinterpret_cast<const char*>(d), 16);
}

// The file's bytes after its leading NUL bytes, as the file keys have always
// been made. False when the file does not open or cannot be read whole.
bool ReadKeyBytes(const CStringW& path, std::string& bytes) {
    ZV::CFile file;
    if (!file.Open(path.GetString(), true, false)) return false;
    if (file.Read(bytes)) return true;
    // A file of NUL bytes alone reads as false too: it is the empty text, not
    // a failure.
    std::vector<unsigned char> raw;
    if (!file.Seek(0, FILE_BEGIN) || !file.Read(raw)) return false;
    for (unsigned char b : raw)
        if (b != 0) return false;
    bytes.clear();
    return true;
}

}  // namespace

CStringW MD5Hash(CStringW text) {
    // wchar_t is 2 bytes, little-endian: the units are the UTF-16LE bytes.
    std::string d = RawDigest(text.GetString(), (size_t)text.GetLength() * sizeof(wchar_t));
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
    if (!ZVP_CHECK(length >= 0 && (data || length == 0))) return std::string();
    return RawDigest(data, (size_t)length);
}

std::string GetBlockHashKey(CStringW path, unsigned long offset, unsigned long count) {
    std::string bytes;
    if (!ReadKeyBytes(path, bytes)) return std::string();
    // An offset at or past the end hashes the empty slice.
    const size_t start = offset < bytes.size() ? offset : bytes.size();
    const size_t n = count < bytes.size() - start ? count : bytes.size() - start;
    return RawDigest(bytes.data() + start, n);
}

int GetFileHashKey(CStringW path, unsigned char** out) {
    if (!ZVP_CHECK(out != nullptr)) return 0;
    std::string bytes;
    if (!ReadKeyBytes(path, bytes)) return 0;
    unsigned char* key = new (std::nothrow) unsigned char[17]();
    if (!key) return 0;
    MD5Digest(key, bytes.data(), (unsigned int)bytes.size());
    *out = key;
    return 16;
}

}  // namespace vorello
