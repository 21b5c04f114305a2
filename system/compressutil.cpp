// CUtil's compression members: inflating into a self-sizing string, the
// packed-and-hex form of a text, and zip packing of files (done in storage).
#include "util.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include <zlib.h>

#include "loger.h"
#include "unicodeconv.h"
#include "storage/zippack.h"
#include "zvconvert.h"

namespace {

// The largest output-to-input ratio seen; read and written without a lock (a
// lost update only costs a retry).
float g_maxZipRate = 7.0f;

// However large the learned ratio, the first attempt asks for at most this
// much; each retry that was cut by the cap doubles it.
const double kFirstGuessCap = 64.0 * 1024 * 1024;

// Swapping with a temporary gives the memory back, which clear() need not do.
void ReleaseString(std::string* s) { std::string().swap(*s); }

}  // namespace

// Guesses the output size from the learned ratio and retries with more room while zlib reports the
// buffer too small. Returns 0 on success, -1 for unusable arguments, -5 after 30 attempts, or a
// zlib code. A failure leaves out empty. source must not point into out, which is resized before
// source is read.
int CUtil::UncompressCommonAutoResize(std::string* out, unsigned char* source, long n) {
    if (!out) return -1;
    if (!source || n <= 0) {
        ReleaseString(out);
        return -1;
    }
    const float r0 = g_maxZipRate;
    double cap = kFirstGuessCap;
    for (int attempt = 0;;) {
        // The factor grows by 1 per attempt: with a ratio of 7 and n = 1000 the attempts ask for
        // about 7100, 8100 and 9100 bytes, as long as cap allows.
        double size = std::floor((static_cast<float>(attempt) + r0 + 0.1f) * static_cast<float>(n));
        if (size > cap) size = cap;
        uLongf destLen = 0;
        try {
            // Sizes beyond either limit share the catch below with failed allocations, so both
            // return Z_MEM_ERROR.
            if (size > static_cast<double>(ULONG_MAX) || size > static_cast<double>(out->max_size()))
                throw std::length_error("output");
            out->resize(static_cast<size_t>(size));
            // Offers zlib any spare room the allocation already has, which can save a retry.
            out->resize(out->capacity());
            destLen = static_cast<uLongf>(out->size());
        } catch (const std::exception&) {
            ReleaseString(out);
            vorello::WriteLog(1, 4, L"Uncompress fail code:%d, source length:%d, destlength:%d", Z_MEM_ERROR,
                              static_cast<int>(n), static_cast<int>(size));
            return Z_MEM_ERROR;
        }
        const uLongf offered = destLen;
        int rc = uncompress(reinterpret_cast<Bytef*>(&(*out)[0]), &destLen, source, static_cast<uLong>(n));
        if (rc == Z_BUF_ERROR) {
            ++attempt;
            vorello::WriteLog(1, 2, L"Uncompress 输出缓存区不足 增大:%f", static_cast<double>(attempt + r0));
            // Freed now so that the old buffer and the larger one do not exist together.
            ReleaseString(out);
            if (attempt >= 30) {
                vorello::WriteLog(1, 4, L"Uncompress fail, 循环次数用完");
                return -5;
            }
            if (size >= cap) cap *= 2;
            continue;
        }
        if (rc != Z_OK) {
            vorello::WriteLog(1, 4, L"Uncompress fail code:%d, source length:%d, destlength:%d", rc,
                              static_cast<int>(n), static_cast<int>(offered));
            ReleaseString(out);
            return rc;
        }
        out->resize(destLen);
        float ratio = static_cast<float>(destLen) / static_cast<float>(n);
        // A success can raise the learned ratio but not lower it: 1000 bytes that grew to 9000
        // give 9, and later calls start at about 9.1 * n.
        if (ratio < r0) ratio = r0;
        if (ratio > g_maxZipRate) {
            g_maxZipRate = ratio;
            vorello::WriteLog(1, 2, L"Uncompress set maxZipRate:%f", static_cast<double>(ratio));
        }
        return 0;
    }
}

int CUtil::UncompressCommonAutoResize(std::string* out, std::string* source) {
    // The LONG_MAX test keeps the casts to long below from going negative; long has 32 bits on
    // Windows.
    if (!out || !source || source->empty() || source->size() > static_cast<size_t>(LONG_MAX)) {
        if (out) ReleaseString(out);
        return -1;
    }
    if (out == source) {
        // The output is sized before the input is read: work on a copy.
        std::string copy(*source);
        return UncompressCommonAutoResize(out, reinterpret_cast<unsigned char*>(&copy[0]),
                                          static_cast<long>(copy.size()));
    }
    return UncompressCommonAutoResize(out, reinterpret_cast<unsigned char*>(&(*source)[0]),
                                      static_cast<long>(source->size()));
}

CStringW CUtil::CompressAndEncodeData(CStringW& text) {
    if (text.IsEmpty()) return CStringW();
    try {
        const size_t n = static_cast<size_t>(text.GetLength());
        // Packs bytes in the thread's code page, not UTF-16, so whoever unpacks them needs the
        // same code page.
        CStringA ansi = ::Utf16ToAnsi(text.GetString(), CP_THREAD_ACP);
        // compress2 takes packedLen as the room available and returns the real size in it. Even
        // one character gets 100 bytes, enough for the zlib framing.
        std::string packed(100 * n, '\0');
        uLongf packedLen = static_cast<uLongf>(packed.size());
        int iRes = compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedLen,
                             reinterpret_cast<const Bytef*>(ansi.GetString()),
                             static_cast<uLong>(ansi.GetLength()), Z_DEFAULT_COMPRESSION);
        if (iRes != Z_OK || packedLen == 0) {
            vorello::ReportAssert("util", __LINE__, L"iRes == 0 && dwDestLen > 0");
            return CStringW();
        }
        packed.resize(packedLen);
        // Packed bytes can contain zeros, at which c_str() would end; the hex text has none.
        ZV::Encode16(packed);
        return CStringW(packed.c_str());
    } catch (const std::exception&) {
        vorello::ReportAssert("util", __LINE__, L"iRes == 0 && dwDestLen > 0");
        return CStringW();
    }
}

int CUtil::CompressOneFile(void* zip, const CStringW& path) { return vorello::ZipOneFile(zip, path); }

int CUtil::CompressFiles(int makeName, CStringW& zipPath, const std::vector<CStringW>& files, int keepFolders) {
    return vorello::ZipFiles(makeName, zipPath, files, keepFolders);
}
