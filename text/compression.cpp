// zlib and minizip forwarded for the client, and gzip buffers.
#include "compression.h"

#include <climits>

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
