// Log exports.
#include "logexport.h"

#include <windows.h>

#include <ctime>
#include <memory>
#include <vector>

#include "boostasyncthread.h"
#include "foundation/processname.h"
#include "foundation/upcalls.h"
#include "handles.h"
#include "loger.h"
#include "logfilesink.h"
#include "logscramble.h"
#include "memorylogsink.h"

namespace {

// Keeps the failing step's error across the clean-up that follows it.
struct ErrorKeeper {
    DWORD error = 0;
    void Take() { error = GetLastError(); }
    // Zero means no error was taken, and the thread's last error is then left alone.
    ~ErrorKeeper() {
        if (error) SetLastError(error);
    }
};

// Joined without a separator, so the root has to end in a backslash; InitThread appends one to a
// host's folder that lacks it.
CString ExportFolder() { return Loger::GetLogRoot() + L"Log\\MemroyLog\\"; }

bool FolderExists(const CString& folder) {
    DWORD attributes = GetFileAttributesW(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EnsureFolder(const CString& folder) {
    if (!FolderExists(folder)) vorello::upcall::MakeFolder(folder);
    // Looked up again instead of using MakeFolder's result, so a folder that someone else made
    // meanwhile counts as success.
    return FolderExists(folder);
}

CString FileNameOf(const CString& path) {
    int slash = path.ReverseFind(L'\\');
    return slash >= 0 ? path.Mid(slash + 1) : path;
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Pieces of at most 1 MiB keep the count within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5. A
    // size of zero succeeds without touching data, which an empty vector relies on.
    while (size) {
        DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size), wrote = 0;
        if (!WriteFile(file, p, chunk, &wrote, nullptr) || wrote != chunk) return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}

// Copies a file that its writer keeps open (the log sink lets readers in but
// no second writer, which CopyFile's own open would not accept) to a
// temporary file beside the target, which then replaces the target.
bool CopyOpenFile(const CString& source, const CString& target) {
    // Declared first so that it is destroyed last: closing the handles and deleting the partial
    // file cannot overwrite the error it puts back.
    ErrorKeeper keep;
    vorello::unique_handle in(CreateFileW(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) {
        keep.Take();
        return false;
    }
    const CString temporary = target + L".part";
    bool ok = false;
    {
        // The inner scope closes this handle before the move or delete below; with share mode 0
        // either would fail while it is open.
        vorello::unique_handle out(
            CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) {
            keep.Take();
            return false;
        }
        std::vector<unsigned char> buffer(0x100000);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                keep.Take();
                break;
            }
            // A successful read of zero bytes is the end of the file, and the only way ok becomes
            // true.
            if (got == 0) {
                ok = true;
                break;
            }
            if (!WriteAll(out.get(), buffer.data(), got)) {
                keep.Take();
                break;
            }
        }
    }
    if (ok && !MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        keep.Take();
        ok = false;
    }
    if (!ok) DeleteFileW(temporary);
    return ok;
}

}  // namespace

// Defined beside the exports that need it: the file sink's current path is
// the worker's to read.
CString Loger::FlushAndGetCurrentLogFile() {
    if (!m_bInitialized || !m_pQueue) return CString();
    // Shared with the task: after a time-out it may still run.
    std::shared_ptr<CString> current = std::make_shared<CString>();
    struct Task {
        Loger* loger;
        std::shared_ptr<CString> out;
        void operator()() const {
            loger->FlushProviders();
            // m_bWriting serves as a try-lock on the providers: if it is already 1 the task leaves
            // the result empty instead of waiting, and only the task that changed it from 0 sets
            // it back.
            if (InterlockedCompareExchange(&loger->m_bWriting, 1, 0) != 0) return;
            for (size_t i = 0; i < loger->m_vecProvider.size(); ++i) {
                FileLogProvider* file = dynamic_cast<FileLogProvider*>(loger->m_vecProvider[i]);
                if (file) *out = file->CurrentPath();
            }
            InterlockedExchange(&loger->m_bWriting, 0);
        }
    } task = {this, current};
    if (!m_pQueue->PostTimeOut(task, 5000)) return CString();
    return *current;
}

namespace vorello {

int SaveFileLog(CString& path) {
    if (!Loger::m_bValid) return 0;
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (!loger.IsValid()) return 0;
    // Gives the registered path without writing anything. Rotation goes through Init(nullptr),
    // which does not update that path, so after a rotation it still names the first file.
    loger->GetLogFilePath(path);
    return 1;
}

int ExportFullLog(CString& path) {
    if (!Loger::m_bValid) return 0;
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (loger.IsValid()) loger->Flush();
    StopLog(1);
    CString first;
    int result = SaveFileLog(first);
    if (!result) WriteLog(1, 4, L"SaveMemroyLog failed with errno %u.", GetLastError());
    int dot = first.ReverseFind(L'.');
    // The result is a search pattern, not one file. For a first file "app.logK" it is
    // "app*.logK*", which also matches a rotated "app-7.logK" and an archive "app.logK.zip".
    if (loger.IsValid() && dot >= 0) path.Format(L"%s*.log%c*", first.Left(dot).GetString(), loger->GetKeyLetter());
    else path = (dot >= 0 ? first.Left(dot) : first) + L"*.log";
    return result;
}

int ExportAllLog(CString& path) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::m_bValid ? Loger::Instance(0, 0, CString()) : CZVPSharePtr<Loger, 0, 1>();
    CString current = loger.IsValid() ? loger->FlushAndGetCurrentLogFile() : CString();
    StopLog(1);
    CString first;
    if (!SaveFileLog(first)) {
        WriteLog(1, 4, L"SaveMemroyLog failed with errno %u.", GetLastError());
        return 0;
    }
    // Empty when the logger is not initialised, the task timed out or the providers were busy; the
    // registered first path then stands in.
    if (current.IsEmpty()) current = first;
    const CString folder = ExportFolder();
    if (!EnsureFolder(folder)) return 0;
    const CString copy = folder + FileNameOf(current);
    if (!CopyOpenFile(current, copy)) {
        // CopyOpenFile leaves the failing step's error as the last error; it is taken here for the
        // message and put back for the caller on return.
        ErrorKeeper keep;
        keep.Take();
        WriteLog(1, 4, L"ExportAllLog: copying %s failed with errno %u.", current.GetString(), keep.error);
        return 0;
    }
    path = copy;
    return 1;
}

int SaveMemroyLog(CString& path) {
    const CString base = ProcessBaseName();
    if (base.IsEmpty()) return 0;
    ErrorKeeper keep;
    CString ringName;
    // Must match the name InitThread builds, or the ring is not found: base name "app" in process
    // 4120 gives "app4120_MemoryLog".
    ringName.Format(L"%s%u_MemoryLog", base.GetString(), GetCurrentProcessId());
    MemoryLogRingReader ring;
    if (!ring.Open(ringName)) {
        keep.Take();
        return 0;
    }
    const wchar_t letter = ring.KeyLetter();
    const CString root = Loger::GetLogRoot();
    if (!letter || root.IsEmpty()) {
        // No system call failed here, so an error is set by hand for callers that report
        // GetLastError.
        SetLastError(ERROR_INVALID_DATA);
        keep.Take();
        return 0;
    }
    CString file;
    file.Format(L"%sLog\\%s\\%s_%u_ExportMemoryLog_%s.log%c", root.GetString(), base.GetString(), base.GetString(),
                GetCurrentProcessId(), FormatLogTimeStamp(_time64(nullptr)).GetString(), letter);
    upcall::MakeFolder(file);  // the text after the last backslash is the file
    unique_handle out(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        keep.Take();
        return 0;
    }

    unsigned char table[256];
    // Built from the export's own path and the ring's key letter, just as OpenFile does for a log
    // file, so the path must be final by now.
    BuildLogScrambleTable(file, letter, table);
    const unsigned char keyByte = LogKeyByteFromLetter(letter);
    CString header = LogFileHeaderText();
    const int units = header.GetLength();
    // Two bytes of byte-order mark, then two per header unit: 100 units take 202 bytes.
    std::vector<unsigned char> head(2 + static_cast<size_t>(units) * 2);
    head[0] = 0xFF;
    head[1] = 0xFE;
    if (units > 0) {
        memcpy(&head[2], header.GetString(), static_cast<size_t>(units) * 2);
        // Same order as the file sink: the text step first, then the byte step from offset 0. The
        // byte-order mark stays plain and is not counted in the offset.
        ScrambleLogText(reinterpret_cast<wchar_t*>(&head[2]), static_cast<size_t>(units), keyByte);
        ScrambleLogBytes(&head[2], static_cast<size_t>(units) * 2, 0, table);
    }
    std::vector<unsigned char> data;
    CopyMemoryLogRing(ring.View(), ring.ViewBytes(), data);
    // The byte step continues where the header ended, so a header of 100 units puts the ring's
    // first byte at offset 200, not 202.
    if (!data.empty()) ScrambleLogBytes(data.data(), data.size(), static_cast<unsigned long long>(units) * 2, table);
    if (!WriteAll(out.get(), head.data(), head.size()) || !WriteAll(out.get(), data.data(), data.size())) {
        keep.Take();
        // Closed before the delete, which the handle's share mode of 0 would otherwise refuse; the
        // error was taken first because both calls may change it.
        out.reset();
        DeleteFileW(file);
        return 0;
    }
    path = file;
    return 1;
}

int ExportMemLog(CString& path) {
    // Switch 2 goes to 0 before the ring is copied, and nothing here turns it on again.
    StopLog(2);
    int result = SaveMemroyLog(path);
    if (!result) {
        WriteLog(1, 4, L"SaveMemroyLog failed with errno %u.", GetLastError());
        return 0;
    }
    const CString folder = ExportFolder();
    if (!EnsureFolder(folder)) return 0;
    // path goes on naming the file SaveMemroyLog made, whereas ExportAllLog returns the path of
    // the copy in the export folder.
    CopyOpenFile(path, folder + FileNameOf(path));
    return result;
}

}  // namespace vorello
