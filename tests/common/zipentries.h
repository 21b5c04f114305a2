// Test-side reader of zip archives through the library's unzip wrappers.
#pragma once
#include <string>
#include <vector>

#include "include/compression.h"
#include "deps/zlib/contrib/minizip/unzip.h"

struct ZipEntry {
    std::string name;
    std::string data;
    unz_file_info info;
};

// Reads every entry of the archive at `path`. UNZ_OK, or the first error (an
// archive that does not open gives UNZ_BADZIPFILE).
inline int ReadZipEntries(const wchar_t* path, std::vector<ZipEntry>* entries) {
    entries->clear();
    void* zip = vorello::UnzOpenCommon(path);
    if (!zip) return UNZ_BADZIPFILE;
    int rc = vorello::UnzGoToFirstFileCommon(zip);
    while (rc == UNZ_OK) {
        ZipEntry e;
        char name[1024] = {};
        rc = vorello::UnzGetCurrentFileInfoCommon(zip, &e.info, name, sizeof(name) - 1, nullptr, 0,
                                                  nullptr, 0);
        if (rc != UNZ_OK) break;
        e.name = name;
        rc = vorello::UnzOpenCurrentFileCommon(zip);
        if (rc != UNZ_OK) break;
        char chunk[16384];
        int n;
        while ((n = vorello::UnzReadCurrentFileCommon(zip, chunk, sizeof(chunk))) > 0)
            e.data.append(chunk, static_cast<size_t>(n));
        int closeRc = vorello::UnzCloseCurrentFileCommon(zip);  // checks the CRC
        if (n < 0) { rc = n; break; }
        if (closeRc != UNZ_OK) { rc = closeRc; break; }
        entries->push_back(e);
        rc = vorello::UnzGoToNextFileCommon(zip);
    }
    vorello::UnzCloseCommon(zip);
    return rc == UNZ_END_OF_LIST_OF_FILE ? UNZ_OK : rc;
}
