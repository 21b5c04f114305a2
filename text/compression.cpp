// zlib and minizip forwarded for the client, and gzip buffers.
#include "compression.h"

#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "filepath.h"
#include "loger.h"
#include "unicodeconv.h"
#include "util.h"
#include "zvconvert.h"

#include "unzip.h"
#include "zip.h"
// after ioapi.h, which the two above bring in
#include "iowin32.h"

namespace vorello {

int UncompressCommon(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    return uncompress(dest, destLen, source, sourceLen);
}

int CompressCommon(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    return compress2(dest, destLen, source, sourceLen, Z_DEFAULT_COMPRESSION);
}

int Compress2Common(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
    return compress2(dest, destLen, source, sourceLen, level);
}

int InflateCommon(z_stream* stream, int flush) { return inflate(stream, flush); }

int InflateInit2Common(z_stream* stream, int windowBits) { return inflateInit2(stream, windowBits); }

int InflateEndCommon(z_stream* stream) { return inflateEnd(stream); }

void* UnzOpenCommon(const wchar_t* path) {
    if (!path) return nullptr;
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    return unzOpen2_64(path, &files);
}

int UnzGoToFirstFileCommon(void* file) { return unzGoToFirstFile(file); }

int UnzGoToNextFileCommon(void* file) { return unzGoToNextFile(file); }

int UnzOpenCurrentFileCommon(void* file) { return unzOpenCurrentFile(file); }

int UnzCloseCurrentFileCommon(void* file) { return unzCloseCurrentFile(file); }

int UnzGetCurrentFileInfoCommon(void* file, unz_file_info_s* info, char* fileName,
                                unsigned long fileNameSize, void* extraField,
                                unsigned long extraFieldSize, char* comment,
                                unsigned long commentSize) {
    return unzGetCurrentFileInfo(file, info, fileName, fileNameSize, extraField, extraFieldSize,
                                 comment, commentSize);
}

int UnzReadCurrentFileCommon(void* file, void* buffer, unsigned len) {
    return unzReadCurrentFile(file, buffer, len);
}

int UnzCloseCommon(void* file) { return unzClose(file); }

void* ZipOpenCommon(const char* path, int append) { return zipOpen(path, append); }

int ZipOpenNewFileInZipCommon(void* file, const char* fileName, const void* fileInfo,
                              const void* extraFieldLocal, unsigned sizeExtraFieldLocal,
                              const void* extraFieldGlobal, unsigned sizeExtraFieldGlobal,
                              const char* comment, int method, int level) {
    return zipOpenNewFileInZip(file, fileName, static_cast<const zip_fileinfo*>(fileInfo),
                               extraFieldLocal, sizeExtraFieldLocal, extraFieldGlobal,
                               sizeExtraFieldGlobal, comment, method, level);
}

int ZipWriteInFileInZipCommon(void* file, const void* buffer, unsigned len) {
    return zipWriteInFileInZip(file, buffer, len);
}

int ZipCloseCommon(void* file, const char* globalComment) { return zipClose(file, globalComment); }

int gzcompress(unsigned char* data, unsigned long length, unsigned char* out,
               unsigned long* outLength) {
    if (!data || length == 0 || !outLength) return -1;
    const unsigned long capacity = *outLength;
    if (!out && capacity > 0) return -1;

    z_stream s = {};
    // Window bits 15 + 16: a gzip wrapper instead of zlib's.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    s.next_in = data;
    s.avail_in = length;
    s.next_out = out;
    s.avail_out = capacity;

    while (s.avail_in > 0 && s.total_out < capacity) {
        if (deflate(&s, Z_NO_FLUSH) != Z_OK) {
            *outLength = s.total_out;
            deflateEnd(&s);
            return -1;
        }
    }
    if (s.avail_in > 0) {
        // The output filled up first: tell the caller how much input is left.
        const unsigned long left = s.avail_in;
        *outLength = s.total_out;
        deflateEnd(&s);
        return left > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(left);
    }
    for (;;) {
        int rc = deflate(&s, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK || s.avail_out == 0) {
            *outLength = s.total_out;
            deflateEnd(&s);
            return -1;
        }
    }
    *outLength = s.total_out;
    return deflateEnd(&s) == Z_OK ? 0 : -1;
}

int gzdecompress(unsigned char* data, unsigned long length, unsigned char* out,
                 unsigned long* outLength) {
    if (!outLength) return -1;
    const unsigned long capacity = *outLength;
    if (!out && capacity > 0) return -1;

    z_stream s = {};
    if (inflateInit2(&s, 31) != Z_OK) return -1;  // gzip only
    if (capacity == 0) {
        inflateEnd(&s);
        *outLength = 0;
        return 0;
    }
    if (!data) length = 0;
    s.next_in = data;
    s.next_out = out;

    // inflate never writes past avail_out, so it gets all that is left each
    // way. Once the output is full the loop goes on without output room, so
    // that a stream whose decoded size is exactly the capacity can still read
    // its trailer and end; a call that can make no progress is Z_BUF_ERROR.
    bool ended = false;
    bool failed = false;
    while (s.total_in < length) {
        s.avail_in = static_cast<uInt>(length - s.total_in);
        s.avail_out = static_cast<uInt>(capacity - s.total_out);
        int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK) {
            // Z_BUF_ERROR here means more output than the capacity holds.
            failed = true;
            break;
        }
    }
    *outLength = s.total_out;
    const int endRc = inflateEnd(&s);
    return !failed && ended && endRc == Z_OK ? 0 : -1;
}

}  // namespace vorello

// ---- CUtil: compression --------------------------------------------------------

namespace {

// The largest output-to-input ratio seen; read and written without a lock (a
// lost update only costs a retry).
float g_maxZipRate = 7.0f;

// However large the learned ratio, the first attempt asks for at most this
// much; each retry that was cut by the cap doubles it.
const double kFirstGuessCap = 64.0 * 1024 * 1024;

void ReleaseString(std::string* s) { std::string().swap(*s); }

}  // namespace

int CUtil::UncompressCommonAutoResize(std::string* out, unsigned char* source, long n) {
    if (!out) return -1;
    if (!source || n <= 0) {
        ReleaseString(out);
        return -1;
    }
    const float r0 = g_maxZipRate;
    double cap = kFirstGuessCap;
    for (int attempt = 0;;) {
        double size = std::floor((static_cast<float>(attempt) + r0 + 0.1f) * static_cast<float>(n));
        if (size > cap) size = cap;
        uLongf destLen = 0;
        try {
            if (size > static_cast<double>(ULONG_MAX) || size > static_cast<double>(out->max_size()))
                throw std::length_error("output");
            out->resize(static_cast<size_t>(size));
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
        if (ratio < r0) ratio = r0;
        if (ratio > g_maxZipRate) {
            g_maxZipRate = ratio;
            vorello::WriteLog(1, 2, L"Uncompress set maxZipRate:%f", static_cast<double>(ratio));
        }
        return 0;
    }
}

int CUtil::UncompressCommonAutoResize(std::string* out, std::string* source) {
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
        CStringA ansi = ::Utf16ToAnsi(text.GetString(), CP_THREAD_ACP);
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
        ZV::Encode16(packed);
        return CStringW(packed.c_str());
    } catch (const std::exception&) {
        vorello::ReportAssert("util", __LINE__, L"iRes == 0 && dwDestLen > 0");
        return CStringW();
    }
}

int CUtil::CompressOneFile(void* zip, const CStringW& path) {
    errno = 0;
    FILE* file = _wfopen(path.GetString(), L"rb");
    if (!file) {
        vorello::WriteLog(1, 4, L"CUtil::CompressOneFile:CAN'T open %s.", path.GetString());
        return errno ? errno : EIO;
    }
    const size_t kChunk = 10240;
    void* buffer = malloc(kChunk);
    if (!buffer) {
        vorello::WriteLog(1, 4, L"CUtil::CompressOneFile: not enough memory.");
        fclose(file);
        return 8;
    }
    int err = ZIP_OK;
    for (;;) {
        size_t got = fread(buffer, 1, kChunk, file);
        if (got > 0) {
            err = zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(got));
            if (err < 0) {
                vorello::WriteLog(1, 4, L"CUtil zipWriteInFileInZip faied with return err: %d.", err);
                break;
            }
        }
        if (got < kChunk) {
            // A read error would leave a short entry that looks whole.
            if (ferror(file)) err = errno ? errno : EIO;
            break;
        }
    }
    free(buffer);
    fclose(file);
    return err;
}

int CUtil::CompressFiles(int makeName, CStringW& zipPath, const std::vector<CStringW>& files, int keepFolders) {
    CStringW baseFolder;
    if (!makeName) {
        baseFolder = vorello::GetParentFolder(zipPath);
    } else {
        baseFolder = zipPath;
        if (baseFolder.IsEmpty() || baseFolder[baseFolder.GetLength() - 1] != L'\\') baseFolder += L'\\';
        zipPath = baseFolder + L"tempfile" + vorello::FormatLogTimeStamp(_time64(nullptr)) + L".zip";
    }

    // Opened by its wide path, so that folders outside the ANSI code page work.
    zlib_filefunc64_def fileFuncs;
    fill_win32_filefunc64W(&fileFuncs);
    zipFile zip = zipOpen2_64(zipPath.GetString(), APPEND_STATUS_CREATE, nullptr, &fileFuncs);
    if (!zip) {
        vorello::WriteLog(1, 4, L"CUtil zipOpen failed for %s.", zipPath.GetString());
        return ZIP_ERRNO;
    }

    int err = ZIP_OK;
    for (size_t i = 0; i < files.size() && err == ZIP_OK; ++i) {
        const CStringW& file = files[i];
        CStringW entry;
        if (!keepFolders)
            entry = vorello::GetFileNameFormPath(file);
        else if (!baseFolder.IsEmpty() && file.Left(baseFolder.GetLength()) == baseFolder)
            entry = file.Mid(baseFolder.GetLength());
        else
            entry = file;
        CStringA entryName = ::Utf16ToAnsi(entry.GetString(), CP_ACP);

        zip_fileinfo info = {};
        err = zipOpenNewFileInZip(zip, entryName.GetString(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
        if (err != ZIP_OK) {
            vorello::WriteLog(1, 4, L"CUtil zipOpenNewFileInZip failed with return value %d.", err);
            break;
        }
        err = CompressOneFile(zip, file);
    }
    // Closes the open entry too; its error counts when nothing failed before.
    int closeErr = zipClose(zip, nullptr);
    if (closeErr != ZIP_OK) vorello::WriteLog(1, 4, L"CUtil zipClose failed with return value %d.", closeErr);
    return err != ZIP_OK ? err : closeErr;
}
