// Zip packing of files into an archive.
#include "storage/zippack.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "filepath.h"
#include "loger.h"
#include "storage/stdiofile.h"
#include "unicodeconv.h"

#include "zip.h"
// after ioapi.h, which zip.h brings in
#include "iowin32.h"

namespace vorello {

// Copies one file into the entry already open in zip, so zipOpenNewFileInZip must have succeeded
// first. The result mixes kinds of code: ZIP_OK, an errno value, 8 for lack of memory, or a
// negative zip error.
int ZipOneFile(void* zip, const CStringW& path) {
    // Cleared so that a failed open cannot report a code left by an earlier call.
    errno = 0;
    unique_stdio_file file(_wfopen(path.GetString(), L"rb"));
    if (!file) {
        WriteLog(1, 4, L"CUtil::CompressOneFile:CAN'T open %s.", path.GetString());
        return errno ? errno : EIO;
    }
    const size_t kChunk = 10240;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    if (!buffer) {
        WriteLog(1, 4, L"CUtil::CompressOneFile: not enough memory.");
        return 8;
    }
    int err = ZIP_OK;
    for (;;) {
        // A short chunk ends the loop: 25000 bytes arrive as 10240, 10240 and 4520. A file of
        // exactly 20480 bytes needs a third read, which gets 0 and writes nothing.
        size_t got = fread(buffer.get(), 1, kChunk, file.get());
        if (got > 0) {
            err = zipWriteInFileInZip(zip, buffer.get(), static_cast<unsigned>(got));
            if (err < 0) {
                WriteLog(1, 4, L"CUtil zipWriteInFileInZip faied with return err: %d.", err);
                break;
            }
        }
        if (got < kChunk) {
            // A read error would leave a short entry that looks whole.
            if (ferror(file.get())) err = errno ? errno : EIO;
            break;
        }
    }
    return err;
}

// With makeName set, zipPath comes in as a folder and goes out as the full path of the new
// archive. Otherwise it is the archive path itself, and its parent folder becomes the base for
// entry names.
int ZipFiles(int makeName, CStringW& zipPath, const std::vector<CStringW>& files, int keepFolders) {
    CStringW baseFolder;
    if (!makeName) {
        baseFolder = GetParentFolder(zipPath);
    } else {
        baseFolder = zipPath;
        if (baseFolder.IsEmpty() || baseFolder[baseFolder.GetLength() - 1] != L'\\') baseFolder += L'\\';
        zipPath = baseFolder + L"tempfile" + FormatLogTimeStamp(_time64(nullptr)) + L".zip";
    }

    // Opened by its wide path, so that folders outside the ANSI code page work.
    zlib_filefunc64_def fileFuncs;
    fill_win32_filefunc64W(&fileFuncs);
    zipFile zip = zipOpen2_64(zipPath.GetString(), APPEND_STATUS_CREATE, nullptr, &fileFuncs);
    if (!zip) {
        WriteLog(1, 4, L"CUtil zipOpen failed for %s.", zipPath.GetString());
        return ZIP_ERRNO;
    }

    int err = ZIP_OK;
    // The first failure stops the loop, but the archive is still closed below and stays on disk.
    for (size_t i = 0; i < files.size() && err == ZIP_OK; ++i) {
        const CStringW& file = files[i];
        CStringW entry;
        if (!keepFolders)
            entry = GetFileNameFormPath(file);
        else if (!baseFolder.IsEmpty() && file.Left(baseFolder.GetLength()) == baseFolder)
            entry = file.Mid(baseFolder.GetLength());
        else
            entry = file;
        CStringA entryName = ::Utf16ToAnsi(entry.GetString(), CP_ACP);

        zip_fileinfo info = {};
        // Opening an entry also closes the one before it, so the loop has no close call of its
        // own.
        err = zipOpenNewFileInZip(zip, entryName.GetString(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
        if (err != ZIP_OK) {
            WriteLog(1, 4, L"CUtil zipOpenNewFileInZip failed with return value %d.", err);
            break;
        }
        err = ZipOneFile(zip, file);
    }
    // Closes the open entry too; its error counts when nothing failed before.
    int closeErr = zipClose(zip, nullptr);
    if (closeErr != ZIP_OK) WriteLog(1, 4, L"CUtil zipClose failed with return value %d.", closeErr);
    return err != ZIP_OK ? err : closeErr;
}

}  // namespace vorello
