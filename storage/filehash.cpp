// MD5 digests of files.
#include "filehash.h"

#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "hashkey.h"
#include "loger.h"
#include "md5.h"
#include "storage/stdiofile.h"
#include "zvfile.h"

namespace vorello {
namespace {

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

const size_t kFileChunk = 0x80000;

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

std::string GetBlockHashKey(CStringW path, unsigned long offset, unsigned long count) {
    std::string bytes;
    if (!ReadKeyBytes(path, bytes)) return std::string();
    // An offset at or past the end hashes the empty slice.
    const size_t start = offset < bytes.size() ? offset : bytes.size();
    const size_t n = count < bytes.size() - start ? count : bytes.size() - start;
    return GetBlockHashKey(&bytes[0] + start, static_cast<int>(n));
}

int GetFileHashKey(CStringW path, unsigned char** out) {
    // Assertion lines name the sources these digests were first written in.
    if (!out) {
        ReportAssert("hashkey", __LINE__, L"out != nullptr");
        return 0;
    }
    std::string bytes;
    if (!ReadKeyBytes(path, bytes)) return 0;
    unsigned char* key = new (std::nothrow) unsigned char[17]();
    if (!key) return 0;
    MD5Digest(key, bytes.data(), (unsigned int)bytes.size());
    *out = key;
    return 16;
}

int FileDigestMD5(const wchar_t* path, void* digest) {
    if (!path) return 1;
    if (!digest) {
        ReportAssert("md5util", __LINE__, L"digest != nullptr");
        return EINVAL;
    }
    errno = 0;
    unique_stdio_file file(_wfopen(path, L"rb"));
    if (!file) return ErrnoOr(EIO);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileChunk]);
    if (!buffer) return ENOMEM;
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (;;) {
        size_t got = fread(buffer.get(), 1, kFileChunk, file.get());
        if (got > 0) MD5Update(&ctx, buffer.get(), (unsigned int)got);
        if (got < kFileChunk) {
            if (ferror(file.get())) return ErrnoOr(EIO);
            break;
        }
    }
    MD5Final(static_cast<unsigned char*>(digest), &ctx);
    return 0;
}

}  // namespace vorello
