/*
 * Extracts the files of a zip archive below a destination folder while limiting the bytes written
 * in one call. UnzipFileLimited walks the entries through one zip handle, decodes and checks each
 * name, and opens the entry that WriteEntry then reads from the same handle and closes. One byte
 * budget runs through all entries; exhausting it ends the walk, while other failures cost just the
 * entry concerned. The result counts the files put in place, so 0 stands both for an archive that
 * did not open and for one that yielded nothing.
 */
#include "unzipfile.h"

#include <windows.h>

#include <cstring>
#include <cwctype>

#include "compression.h"
#include "handles.h"
#include "loger.h"
#include "unicodeconv.h"
#include "zvca_api.h"

#include "unzip.h"

namespace vorello {

namespace {

const unsigned long kMaxNameBytes = 259;

bool IsDeviceName(const CString& component) {
    // Windows opens a device for these bases whatever extension follows.
    CString base = component;
    // The first dot counts, not the last, so that "nul.tar.gz" is reduced to "NUL". Blanks left
    // before the dot go too: "con .txt" becomes "CON".
    int dot = base.Find(L'.');
    if (dot >= 0) base = base.Left(dot);
    base.TrimRight(L' ');
    base.MakeUpper();
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* device : kDevices)
        if (base == device) return true;
    if (base.GetLength() == 4 && (base.Left(3) == L"COM" || base.Left(3) == L"LPT")) {
        wchar_t digit = base[3];
        // Windows also takes the superscript digits one, two and three as port numbers, hence the
        // three extra codes.
        return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    }
    return false;
}

// name has "/" already turned into "\".
bool IsSafeEntryName(const CString& name) {
    // A leading backslash would make the name start at the root of a drive or at a network share
    // instead of the destination.
    if (name.IsEmpty() || name[0] == L'\\') return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        wchar_t c = name[i];
        // A colon could name a drive or an alternate stream of a file, as in "a.txt:s".
        if (c < 0x20 || c == L':' || wcschr(L"<>\"|?*", c)) return false;
    }
    int start = 0;
    // The "<=" makes the loop visit the end of the name as well: for "a\" the second round starts
    // at 2, finds an empty component and refuses the name.
    while (start <= name.GetLength()) {
        int end = name.Find(L'\\', start);
        if (end < 0) end = name.GetLength();
        CString component = name.Mid(start, end - start);
        if (component.IsEmpty()) return false;
        // The system drops trailing dots and blanks, so "..." and ".. " climb.
        wchar_t last = component[component.GetLength() - 1];
        // This also refuses "." and "..", which end in a dot themselves.
        if (last == L'.' || last == L' ') return false;
        if (IsDeviceName(component)) return false;
        start = end + 1;
    }
    return true;
}

CString FullPathOf(const CString& path) {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD n = GetFullPathNameW(path, MAX_PATH * 2, buffer, nullptr);
    // With a buffer that is too small the function returns the size it needs, so a large n means
    // no usable path. The empty result makes LiesInside answer false.
    if (n == 0 || n >= MAX_PATH * 2) return CString();
    return CString(buffer, static_cast<int>(n));
}

// folderFull must end in a backslash, which UnzipFileLimited appends before it resolves the
// folder. Without it "C:\out" would also match "C:\output\x".
bool LiesInside(const CString& folderFull, const CString& path) {
    CString full = FullPathOf(path);
    return !folderFull.IsEmpty() && full.GetLength() > folderFull.GetLength() &&
           full.Left(folderFull.GetLength()).CompareNoCase(folderFull) == 0;
}

// Copies the open entry into a new file beside target and moves it into
// place only when every byte was read, written and the CRC matched. The entry
// is closed here. budget: bytes this call may still write.
bool WriteEntry(void* zip, const CString& target, unsigned long expected, unsigned long long& budget,
                bool& overBudget) {
    // The temporary file goes into the target's own folder so that the final move stays on one
    // volume; MoveFileExW is not told to copy across volumes.
    CString folder = target.Left(target.ReverseFind(L'\\') + 1);
    wchar_t temp[MAX_PATH + 1] = {};
    // With 0 as its number the function creates the file as well as naming it, so each failure
    // after this point has to delete it.
    bool ok = GetTempFileNameW(folder, L"vz", 0, temp) != 0;
    if (!ok) {
        WriteLog(1, 4, L"UnzipFile: cannot create a file in %s, err:%d", (const wchar_t*)folder, (int)GetLastError());
        UnzCloseCurrentFileCommon(zip);
        return false;
    }
    unsigned long long total = 0;
    {
        // Opened without sharing. The surrounding braces close the handle before the file is moved
        // or deleted, which would fail while it is open.
        unique_handle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ok = file.is_valid();
        static const unsigned kBlock = 16384;
        char block[kBlock];
        while (ok) {
            int n = UnzReadCurrentFileCommon(zip, block, kBlock);
            if (n == 0) break;
            if (n < 0) {
                WriteLog(1, 4, L"UnzipFile: read error %d in %s", n, (const wchar_t*)target);
                ok = false;
                break;
            }
            // Tested before the subtraction, so the unsigned budget cannot wrap. With 10000 bytes
            // left, a block of 16384 is refused whole. The count rests on bytes really unpacked,
            // not on the size the archive states.
            if (static_cast<unsigned long long>(n) > budget) {
                WriteLog(1, 4, L"UnzipFile: more than the call may write, stopped at %s", (const wchar_t*)target);
                overBudget = true;
                ok = false;
                break;
            }
            // Bytes stay charged to the call even if this entry fails later and its file is
            // deleted.
            budget -= n;
            total += n;
            DWORD put = 0;
            if (!WriteFile(file.get(), block, static_cast<DWORD>(n), &put, nullptr) || put != static_cast<DWORD>(n)) {
                WriteLog(1, 4, L"UnzipFile: write error %d in %s", (int)GetLastError(), (const wchar_t*)target);
                ok = false;
            }
        }
    }
    int closed = UnzCloseCurrentFileCommon(zip);  // checks the CRC of a fully read entry
    if (ok && closed != UNZ_OK) {
        WriteLog(1, 4, L"UnzipFile: entry check failed (%d) for %s", closed, (const wchar_t*)target);
        ok = false;
    }
    if (ok && total != expected) {
        WriteLog(1, 4, L"UnzipFile: %s ended after %I64u of %lu bytes", (const wchar_t*)target, total, expected);
        ok = false;
    }
    // An existing target is replaced only here, so a failed entry leaves the earlier file as it
    // was.
    if (ok && !MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
        WriteLog(1, 4, L"UnzipFile: cannot put %s in place, err:%d", (const wchar_t*)target, (int)GetLastError());
        ok = false;
    }
    if (!ok) DeleteFileW(temp);
    return ok;
}

}  // namespace

int UnzipFileLimited(const CString& archive, const CString& destination, std::vector<CString>* files,
                     unsigned long long maxTotalBytes) {
    void* zip = UnzOpenCommon(archive);
    if (!zip) {
        WriteLog(1, 4, L"UnzipFile: cannot open %s", (const wchar_t*)archive);
        return 0;
    }
    CString folder = destination;
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\' && folder[folder.GetLength() - 1] != L'/')
        folder += L'\\';
    folder.Replace(L'/', L'\\');
    CString folderFull = FullPathOf(folder);
    unsigned long long budget = maxTotalBytes;
    bool overBudget = false;
    int count = 0;
    for (int rc = UnzGoToFirstFileCommon(zip); rc == UNZ_OK && !overBudget; rc = UnzGoToNextFileCommon(zip)) {
        unz_file_info info = {};
        char raw[kMaxNameBytes + 1] = {};
        if (UnzGetCurrentFileInfoCommon(zip, &info, raw, kMaxNameBytes + 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        if (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) continue;
        // A longer name would have been cut by the buffer, and a shorter strlen means a zero byte
        // inside the name, so raw would not be the stored name.
        if (info.size_filename > kMaxNameBytes || strlen(raw) != info.size_filename) {
            WriteLog(1, 2, L"UnzipFile: entry name of %lu bytes skipped", info.size_filename);
            continue;
        }
        CString name;
        if (IsUtf8Valid(raw)) {
            name = Utf8ToUtf16W(raw);
        } else {
            // OemToCharBuffW converts the given number of characters and adds no terminator; the
            // zeroed extra element supplies it.
            wchar_t wide[kMaxNameBytes + 1] = {};
            OemToCharBuffW(raw, wide, static_cast<DWORD>(strlen(raw)));
            name = wide;
        }
        // Must come before the name checks, which treat only the backslash as a separator.
        name.Replace(L'/', L'\\');
        // A trailing separator names a folder, also without the folder bit.
        if (!name.IsEmpty() && name[name.GetLength() - 1] == L'\\' && IsSafeEntryName(name.Left(name.GetLength() - 1)))
            continue;
        CString target = folder + name;
        // Two different tests: the first judges the spelling of the name, the second where the
        // system resolves the joined path.
        if (!IsSafeEntryName(name) || !LiesInside(folderFull, target)) {
            WriteLog(1, 2, L"UnzipFile: entry %s skipped, it would not land inside %s", (const wchar_t*)name,
                     (const wchar_t*)folder);
            continue;
        }
        if (UnzOpenCurrentFileCommon(zip) != UNZ_OK) continue;
        ZV::CreateDirectoryW(target);
        bool written = WriteEntry(zip, target, info.uncompressed_size, budget, overBudget);
        // The target is listed whether or not it was written, so files can grow by more than the
        // returned count.
        if (files) files->push_back(target);
        if (written) ++count;
    }
    UnzCloseCommon(zip);  // also closes an entry left open
    return count;
}

int UnzipFile(const CString& archive, const CString& destination, std::vector<CString>* files) {
    return UnzipFileLimited(archive, destination, files, kUnzipMaxTotalBytes);
}

}  // namespace vorello
