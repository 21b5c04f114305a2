// The client's small text files: redirected into the main settings store when
// they lie directly in the application-data folder, else read and written on
// disk in one of four forms.
#include "fileredirect.h"

#include <shlwapi.h>

#include <string>

#include "atomicfile.h"
#include "compoundfilestream.h"
#include "configinfo.h"
#include "encryptfile.h"
#include "filepath.h"
#include "handles.h"
#include "loger.h"
#include "misc.h"
#include "wholefile.h"
#include "zvconvert.h"

namespace {

// Domain for files kept whole, with the file name as key. Streams use the file name as domain and
// the stream path as key.
const wchar_t kGlobal[] = L"DOMAIN_GLOBAL";

CStringW Normalised(CStringW path) {
    path.Replace(L'/', L'\\');
    path.MakeLower();
    return path;
}

// The main store when the file is one it stands in for; null otherwise.
IConfigInfo* StoreFor(const CStringW& file) {
    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    if (!store || !vorello::IsInAppDataFolder(file)) return nullptr;
    return store;
}

// The bare name is enough for the store, since StoreFor accepts only files lying directly in one
// folder.
CStringW FileName(const CStringW& file) { return CStringW(PathFindFileNameW(file)); }

bool StoreGet(IConfigInfo* store, const wchar_t* domain, const wchar_t* key, CStringW& out) {
    vorello::unique_cotaskmem_string text;
    // Only a missing text counts as not found; an empty one is a hit. On a miss out stays
    // untouched.
    if (!store->GetString(domain, key, text.put()) || !text) return false;
    out = text.get();
    return true;
}

// Size from the directory entry: the compound file is then opened with
// exclusive sharing, and no second open may race it.
unsigned long long SizeOnDisk(const wchar_t* file) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(file, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

namespace vorello {

bool IsInAppDataFolder(const CStringW& path) {
    CStringW folder = Normalised(GetAppDataFolder());
    if (folder.IsEmpty()) return false;
    CStringW normal = Normalised(path);
    int slash = normal.ReverseFind(L'\\');
    // The closing backslash is kept because the folder has one too. A file in a subfolder has a
    // longer parent and so is not redirected.
    CStringW parent = slash >= 0 ? normal.Left(slash + 1) : normal;
    return parent == folder;
}

// The store is asked first and the disk file only on a miss. What is read from disk is then put
// into the store, so later calls that find it there no longer see changes to the file.
int ReadStreamToBuf(CStringW file, CStringW streamPath, CStringW& out) {
    IConfigInfo* store = StoreFor(file);
    CStringW name = FileName(file);
    if (store && StoreGet(store, name, streamPath, out)) return 1;
    if (!PathFileExistsW(file)) return 0;
    unsigned long long fileSize = SizeOnDisk(file);
    CompoundFileStream stream;
    if (!stream.Open(file, streamPath, 0)) return 0;
    std::string bytes;
    bool read = stream.ReadAll(bytes, fileSize);
    stream.Close();
    if (!read) {
        WriteLog(1, 4, L"ReadStreamToBuf, stream %s of %s was not read whole", streamPath.GetString(), file.GetString());
        return 0;
    }
    // The code page must match the one in WriteBufToStream, or text written there may read back
    // changed.
    out = ZV::a2t(bytes, 936);
    if (store) store->SetString(name, streamPath, out);
    return 1;
}

int WriteBufToStream(CStringW file, CStringW streamPath, CStringW text) {
    // A redirected write goes to the store alone; this function then leaves the file on disk as it
    // is, and reads ask the store first.
    if (IConfigInfo* store = StoreFor(file)) {
        store->SetString(FileName(file), streamPath, text);
        return 1;
    }
    CompoundFileStream stream;
    if (!stream.Open(file, streamPath, 1)) return 0;
    if (!stream.WriteAll(ZV::t2a(text, 936))) {
        WriteLog(1, 4, L"WriteBufToStream, stream %s of %s was not written whole", streamPath.GetString(),
                 file.GetString());
        return 0;
    }
    return 1;
}

int ReadEncryptFileToBuf(CStringW file, CStringW& out) {
    IConfigInfo* store = StoreFor(file);
    CStringW name = FileName(file);
    if (store && StoreGet(store, kGlobal, name, out)) return 1;
    if (!PathFileExistsW(file)) return 0;
    CSimpleRefCnt<CEncryptFile> pEncryptFile = GetEncryptFile(file, 0);
    if (!pEncryptFile) {
        WriteLog(1, 4, L"get CEncryptFile for %s failed with errno %u.", file.GetString(), GetLastError());
        return 0;
    }
    if (!pEncryptFile->LoadData(out)) {
        WriteLog(1, 4, L"call pEncryptFile->LoadData failed with errno %u.", GetLastError());
        return 0;
    }
    // Reached only after LoadData succeeded, so a failed read is tried again from disk on the next
    // call.
    if (store) store->SetString(kGlobal, name, out);
    return 1;
}

int ReadFileToBuf(CStringW file, CStringW& out) {
    IConfigInfo* store = StoreFor(file);
    CStringW name = FileName(file);
    if (store && StoreGet(store, kGlobal, name, out)) return 1;
    if (!PathFileExistsW(file)) return 0;
    std::string bytes;
    bool read = ZV::ReadFileToBuf(file, bytes);
    // Filled even when the read failed, so out may have changed on a return of 0; only a
    // successful read goes into the store.
    out = ZV::a2t(bytes, 936);
    if (read && store) store->SetString(kGlobal, name, out);
    return read ? 1 : 0;
}

int ReadUnicodeFileToBuf(CStringW file, CStringW& out) {
    IConfigInfo* store = StoreFor(file);
    CStringW name = FileName(file);
    if (store && StoreGet(store, kGlobal, name, out)) return 1;
    if (!PathFileExistsW(file)) return 0;
    std::wstring text;
    bool read = ZV::ReadUnicodeFileToBuf(file, text);
    // The length is passed along, so a NUL inside the text does not cut it short.
    out.SetString(text.data(), static_cast<int>(text.size()));
    if (read && store) store->SetString(kGlobal, name, out);
    return read ? 1 : 0;
}

int WriteEncryptBufToFile(CStringW file, const CStringW& text) {
    if (IConfigInfo* store = StoreFor(file)) {
        store->SetString(kGlobal, FileName(file), text);
        return 1;
    }
    CSimpleRefCnt<CEncryptFile> pEncryptFile = GetEncryptFile(file, 1);
    if (!pEncryptFile) {
        WriteLog(1, 4, L"get CEncryptFile for %s failed with errno %u.", file.GetString(), GetLastError());
        return 0;
    }
    if (!pEncryptFile->SaveData(text)) {
        WriteLog(1, 4, L"call pEncryptFile->SaveData failed with errno %u.", GetLastError());
        return 0;
    }
    return 1;
}

int WriteBufToFile(CStringW file, CStringW& text) {
    if (IConfigInfo* store = StoreFor(file)) {
        store->SetString(kGlobal, FileName(file), text);
        return 1;
    }
    std::string bytes = ZV::t2a(text, 936);
    return ZV::WriteBufToFile(file, bytes) ? 1 : 0;
}

int WriteBufToFile(CStringW file, const wchar_t* text) {
    // A named CStringW is needed: it binds to the non-const reference of the other overload, so
    // the call below picks that one and not this one again. Null is written as an empty text.
    CStringW copy(text ? text : L"");
    return WriteBufToFile(file, copy);
}

int WriteUnicodeBufToFile(CStringW file, CStringW& text) {
    if (IConfigInfo* store = StoreFor(file)) {
        store->SetString(kGlobal, FileName(file), text);
        return 1;
    }
    // Counts bytes without the closing NUL: 3 characters make 6. That count is the result of a
    // disk write, while a redirected one returns 1.
    unsigned long bytes = static_cast<unsigned long>(text.GetLength()) * sizeof(wchar_t);
    if (!WriteFileAtomic(file, text.GetString(), bytes)) return 0;
    return static_cast<int>(bytes);
}

int GetFileSizeByPath(const CStringW& file, DWORD& size) {
    // Shared for reading only: the open fails while another handle has the file open for writing.
    unique_handle handle(CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    HANDLE hFile = handle ? handle.get() : INVALID_HANDLE_VALUE;
    if (!ZVP_CHECK(hFile != ((HANDLE)(LONG_PTR)-1))) return 0;
    DWORD dwSize = ::GetFileSize(hFile, nullptr);
    // Set before the check, so an empty file gives size 0 together with the result 0. A file that
    // cannot be opened leaves size as it was.
    size = dwSize;
    if (!ZVP_CHECK(dwSize > 0)) return 0;
    return 1;
}

// Missing and empty files both give 0 here. Null is turned into an empty path, which cannot be
// opened.
DWORD GetFileSizeByPath(const wchar_t* file) {
    DWORD size = 0;
    if (!GetFileSizeByPath(CStringW(file ? file : L""), size)) return 0;
    return size;
}

int GetFileSizeExByPath(const CStringW& file, LARGE_INTEGER& size) {
    unique_handle handle(CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    HANDLE hFile = handle ? handle.get() : INVALID_HANDLE_VALUE;
    if (!ZVP_CHECK(hFile != ((HANDLE)(LONG_PTR)-1))) return 0;
    LARGE_INTEGER liSize = {};
    // A failed query is made to look like an empty file, so both return 0 with size set to 0.
    if (!::GetFileSizeEx(hFile, &liSize)) liSize.QuadPart = 0;
    size = liSize;
    if (!ZVP_CHECK(liSize.QuadPart > 0)) return 0;
    return 1;
}

}  // namespace vorello
