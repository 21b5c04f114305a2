// Reads and writes of the library's enciphered data files.
#include "storage/datafile.h"

#include <windows.h>

#include <new>

#include "atomicfile.h"
#include "loger.h"
#include "storage/datafilekey.h"
#include "text/teacipher.h"
#include "zvfile.h"

namespace vorello {

namespace {

// Turns whole files into plaintext and back. Reading goes through ReadDataFileBytes, which opens
// the file with retries and takes all its bytes, and then through TeaDecrypt. Writing builds the
// complete cipher text in memory first and only then hands it to WriteFileAtomic. The read result
// tells a file that would not open from one whose content does not decipher.
bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool PassingOpenFailure(DWORD error) {
    // A lasting denial of access looks the same as a passing one, so it too costs the caller every
    // retry.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

DataFileRead ReadDataFileBytes(const wchar_t* path, bool createMissing, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!path || !*path) return kDataFileMissing;
    if (!createMissing && !Exists(path)) return kDataFileMissing;
    const DWORD creation = createMissing ? OPEN_ALWAYS : OPEN_EXISTING;
    ZV::CFile file;
    bool open = file.Open(path, GENERIC_READ, creation, FILE_SHARE_READ);
    // A scanner or another copy of the client may hold the file for a moment.
    for (int attempt = 0; !open && attempt < 10 && PassingOpenFailure(GetLastError()); ++attempt) {
        // Ten waits of 50 ms, so at most eleven opens over about 500 ms; any other error ends the
        // loop at once.
        Sleep(50);
        open = file.Open(path, GENERIC_READ, creation, FILE_SHARE_READ);
    }
    if (!open) {
        DWORD error = GetLastError();
        DataFileRead r = Exists(path) ? kDataFileUnreadable : kDataFileMissing;
        // Exists calls the system again and may change the last error, so the error of the open is
        // put back for the caller.
        SetLastError(error);
        return r;
    }
    // Sizes above the whole-read cap and short reads both fail here.
    if (!file.Read(bytes)) {
        WriteLog(1, 4, L"ReadDataFileBytes, %s was not read whole, error %u", path, GetLastError());
        bytes.clear();
        return kDataFileUnreadable;
    }
    return kDataFileRead;
}

DataFileRead ReadEncipheredDataFile(const wchar_t* path, bool createMissing, std::vector<unsigned char>& plain) {
    plain.clear();
    std::vector<unsigned char> cipher;
    DataFileRead r = ReadDataFileBytes(path, createMissing, cipher);
    // An empty file, such as one just created, returns here as kDataFileRead with empty plain, so
    // it is never taken for damaged.
    if (r != kDataFileRead || cipher.empty()) return r;
    try {
        plain.resize(cipher.size());
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return kDataFileUnreadable;
    }
    // Goes in as the room in plain and comes back as the plaintext length, which line by line
    // below is checked before plain is cut to it.
    int length = static_cast<int>(plain.size());
    bool ok;
    {
        CCipherKey key(DataFileKeyRecord());
        ok = TeaDecrypt(cipher.data(), static_cast<int>(cipher.size()), key.get(), plain.data(), &length);
    }
    if (!ok || length < 0 || static_cast<size_t>(length) > plain.size()) {
        plain.clear();
        return kDataFileDamaged;
    }
    plain.resize(length);
    return kDataFileRead;
}

bool EncipherDataFile(const void* plain, unsigned long n, std::vector<unsigned char>& cipher) {
    cipher.clear();
    // Null is accepted only with n == 0. The limit is 15 below the largest int, so the casts of n
    // below cannot turn negative.
    if ((!plain && n) || n > 0x7FFFFFF0ul) return false;
    try {
        cipher.resize(TeaEncryptedLength(static_cast<int>(n)));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    int length = 0;
    {
        CCipherKey key(DataFileKeyRecord());
        TeaEncrypt(static_cast<const unsigned char*>(plain), static_cast<int>(n), key.get(), cipher.data(), &length);
    }
    // Without its key (it could not be made) the cipher writes nothing: a short
    // text must never reach a file, where it would read as damaged.
    if (length != static_cast<int>(cipher.size())) {
        cipher.clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

bool WriteEncipheredDataFile(const wchar_t* path, const void* plain, unsigned long n) {
    std::vector<unsigned char> cipher;
    if (!EncipherDataFile(plain, n, cipher)) return false;
    return WriteFileAtomic(path, cipher.data(), static_cast<unsigned long>(cipher.size()));
}

}  // namespace vorello
