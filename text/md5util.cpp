// CUtil's MD5 members.
#include "util.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "loger.h"
#include "md5.h"
#include "zvconvert.h"

namespace {

// Computes MD5 digests of a file, a memory block or a wide string, and renders digest bytes as
// lowercase hex. FileMD5 feeds the file through one context in chunks, so memory use stays at one
// buffer whatever the file size. FileMD5 and BlockMD5 leave 16 raw bytes that MD5SigToStr or
// MD5SigToString can turn into text, while Catlstring2utf8Md5Str does both steps on UTF-8 bytes.
const size_t kFileChunk = 0x80000;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

void AppendHex(const unsigned char* p, int count, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
}

}  // namespace

int CUtil::FileMD5(const wchar_t* path, void* digest) {
    if (!path) return 1;
    if (!ZVP_CHECK(digest != nullptr)) return EINVAL;
    // Cleared so that ErrnoOr below reports this call's own failure, not a code left by earlier
    // work.
    errno = 0;
    std::unique_ptr<FILE, FileCloser> file(_wfopen(path, L"rb"));
    if (!file) return ErrnoOr(EIO);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileChunk]);
    if (!buffer) return ENOMEM;
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (;;) {
        size_t got = fread(buffer.get(), 1, kFileChunk, file.get());
        if (got > 0) MD5Update(&ctx, buffer.get(), (unsigned int)got);
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 0x80000 bytes takes a second read that returns 0.
        if (got < kFileChunk) {
            if (ferror(file.get())) return ErrnoOr(EIO);
            break;
        }
    }
    MD5Final(static_cast<unsigned char*>(digest), &ctx);
    return 0;
}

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
    // Writes whole pairs only; size 33 holds all 32 digits and the terminator.
    for (int i = 0; i < 16 && pos + 2 <= size; ++i) {
        out[pos++] = digits[d[i] >> 4];
        out[pos++] = digits[d[i] & 15];
    }
    if (pos < size) out[pos] = '\0';
}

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
