// CUtil's MD5 members.
#include "util.h"

#include <cerrno>

#include "filehash.h"
#include "md5.h"
#include "zvconvert.h"

namespace {

// Computes MD5 digests of files, memory blocks and wide text, and writes digests as lowercase hex,
// high digit first. The text member chains the steps: UTF-8 conversion, digest, hex. Failed
// argument checks in BlockMD5 report errno if it is set, otherwise EINVAL.
int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

void AppendHex(const unsigned char* p, int count, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
}

}  // namespace

int CUtil::FileMD5(const wchar_t* path, void* digest) { return vorello::FileDigestMD5(path, digest); }

int CUtil::BlockMD5(char* data, unsigned long length, void* digest) {
    if (!data || !digest) return ErrnoOr(EINVAL);
    MD5Digest(static_cast<unsigned char*>(digest), data, (unsigned int)length);
    return 0;
}

void CUtil::MD5SigToStr(void* digest, char* out, int size) {
    if (!digest || !out || size <= 0) return;
    static const char digits[] = "0123456789abcdef";
    const unsigned char* d = static_cast<const unsigned char*>(digest);
    int pos = 0;
    // Only whole pairs are written. A size of 33 holds all 32 digits and the terminator, 32 leaves
    // no room for a terminator, and 5 gives 4 digits and a terminator.
    for (int i = 0; i < 16 && pos + 2 <= size; ++i) {
        out[pos++] = digits[d[i] >> 4];
        out[pos++] = digits[d[i] & 15];
    }
    if (pos < size) out[pos] = '\0';
}

// Appends to out without clearing it.
void CUtil::MD5SigToString(void* data, int count, std::string& out) {
    if (!data || count <= 0) return;
    AppendHex(static_cast<const unsigned char*>(data), count, out);
}

int CUtil::Catlstring2utf8Md5Str(CStringW& text, CStringW& out) {
    std::string utf8 = ZV::WideCharTransToMultiByteUseUTF8Encode(text);
    unsigned char digest[16];
    MD5Digest(digest, utf8.data(), (unsigned int)utf8.size());
    std::string hex;
    AppendHex(digest, 16, hex);
    out = CStringW(hex.c_str());
    return 0;
}
