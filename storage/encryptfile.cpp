// Enciphered data files held in memory, and the manager that caches them and
// writes them out in the background.
#include "encryptfile.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "configinfo.h"
#include "dllmain.h"
#include "handles.h"
#include "loger.h"
#include "storage/datafile.h"
#include "zvpthreadpool.h"

namespace {

const DWORD kStopMs = 3000;

// The one lock of every file object, the cache and the flush. It outlives the
// manager: an object still held when the manager goes writes itself in its
// own destructor later and takes the lock then. The manager and each object
// count one use; the last use frees the section.
struct SharedFileLock {
    CZVPCritSec* section;
    volatile LONG uses;
};
SharedFileLock g_fileLock = {new CZVPCritSec, 1};

void UseFileLock() { InterlockedIncrement(&g_fileLock.uses); }

void DropFileLock() {
    if (InterlockedDecrement(&g_fileLock.uses) == 0) {
        delete g_fileLock.section;
        g_fileLock.section = nullptr;
    }
}

typedef CZVPAutoLock<CZVPCritSec> FileLockScope;

// 1 until the first GetEncryptFile has tried to start the flush task.
int g_notStarted = 1;

}  // namespace

// ---------------------------------------------------------------- the manager

class CEncryptFileMgr : public CZVPThreadSink {
public:
    CEncryptFileMgr() : m_bGone(false) { m_taskIdle.create(true, true); }
    ~CEncryptFileMgr();

    // Under the file lock.
    CEncryptFile* OpenEncryptFile(const CStringW& path, int keep);
    void FlushEncryptFiles();
    void ForceSyn(const CStringW& path);
    bool IsGone() const { return m_bGone; }

    unsigned ThreadPoolRun(int taskId) override;
    void StopThread(CZVPThreadPtr& worker, unsigned long timeout) override;

private:
    void StartFlushTask();

    std::map<CStringW, CEncryptFile*, ConfigTextLess> m_files;  // each entry owns one reference
    vorello::unique_event m_hEvent;                              // quit event of the flush task
    CZVPThreadPtr m_worker;
    CZVPCritSec m_workerLock;          // m_worker
    vorello::unique_event m_taskIdle;  // set while no flush task runs
    bool m_bGone;
};

namespace {

// Made by the library's static initialisation after the lock above, so it
// goes before the lock at unload.
CEncryptFileMgr g_manager;

}  // namespace

void CEncryptFileMgr::StartFlushTask() {
    m_hEvent.create(false, false);
    if (!m_hEvent) {
        vorello::WriteLog(1, 4, L"Create Event failed with errno %u.", GetLastError());
        return;
    }
    CZVPThreadPtr worker = CZVPThreadPool::Instance()->GetZvpThread(this, 0);
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        m_worker = worker;
    }
    m_taskIdle.ResetEvent();
    if (!worker.IsValid() || !BeginThread(worker)) {
        m_taskIdle.SetEvent();
        DWORD error = GetLastError();
        vorello::WriteLog(1, 4, L"Create ManagerFilesThreadImp Thread failed with errno %u.", error);
    }
}

CEncryptFile* CEncryptFileMgr::OpenEncryptFile(const CStringW& path, int keep) {
    if (g_notStarted) {
        g_notStarted = 0;
        StartFlushTask();
    }
    auto found = m_files.find(path);
    if (found != m_files.end() && found->second) return found->second;
    CEncryptFile* file = new (std::nothrow) CEncryptFile;
    if (!file) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!file->LoadFromMedium(path)) {
        DWORD error = GetLastError();
        vorello::WriteLog(1, 4, L"call LoadFromMedium for %s failed with errno %u.", path.GetString(), error);
        delete file;  // never handed out: no reference counts it yet
        SetLastError(error);
        return nullptr;
    }
    if (keep) {
        m_files[path] = file;
        file->AddRef();
    }
    return file;
}

void CEncryptFileMgr::FlushEncryptFiles() {
    for (auto it = m_files.begin(); it != m_files.end();) {
        CEncryptFile* file = it->second;
        if (!file) {
            it = m_files.erase(it);
            continue;
        }
        if (!file->SaveToMedium()) {
            vorello::WriteLog(1, 4, L"call SaveToMedium failed with errno %u.", GetLastError());
            ++it;
            continue;
        }
        if (file->GetRefCnt() == 1) {
            it = m_files.erase(it);
            file->Release();
            continue;
        }
        ++it;
    }
}

void CEncryptFileMgr::ForceSyn(const CStringW& path) {
    auto it = m_files.find(path);
    if (it == m_files.end()) return;
    if (!it->second) {
        m_files.erase(it);
        return;
    }
    if (!it->second->SaveToMedium())
        vorello::WriteLog(1, 4, L"call SaveToMedium failed with errno %u.", GetLastError());
}

unsigned CEncryptFileMgr::ThreadPoolRun(int) {
    CEncryptFileMgr* pThis = this;
    void* pParam = pThis;
    if (!ZVP_CHECK(pParam)) return 0;
    if (!ZVP_CHECK(pThis->m_hEvent)) {
        m_taskIdle.SetEvent();
        return 0;
    }
    CZVPThreadPtr worker;
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        worker = m_worker;
    }
    // The pool's own stop signals the worker's exit event, then calls
    // StopThread, which signals the quit event.
    HANDLE waits[2] = {m_hEvent.get(), worker.IsValid() ? worker->GetExitEvent() : nullptr};
    DWORD count = waits[1] ? 2 : 1;
    for (;;) {
        DWORD r = WaitForMultipleObjects(count, waits, FALSE, CEncryptFile::m_dwFlushIntervalMs);
        if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1 || m_bTerminate) break;
        if (r == WAIT_FAILED) {
            vorello::WriteLog(1, 4, L"wait quit event in ManagerFilesThreadImp failed with errno %u.", GetLastError());
            break;
        }
        if (r == WAIT_TIMEOUT) {
            FileLockScope lock(g_fileLock.section);
            FlushEncryptFiles();
        }
    }
    worker = CZVPThreadPtr();
    m_taskIdle.SetEvent();
    return 0;
}

void CEncryptFileMgr::StopThread(CZVPThreadPtr& worker, unsigned long timeout) {
    if (m_hEvent) m_hEvent.SetEvent();
    TermThread();
    CZVPThreadSink::StopThread(worker, timeout);
}

CEncryptFileMgr::~CEncryptFileMgr() {
    // At process exit the worker is already gone (perhaps in the middle of a
    // flush, holding the lock): nothing to stop, and the lock is only tried.
    const bool exiting = vorello::IsProcessExiting();
    if (!exiting) {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        StopThread(m_worker, kStopMs);
    }
    CRITICAL_SECTION* section = g_fileLock.section->Native();
    bool locked = false;
    if (exiting) {
        for (int i = 0; i < 10 && !locked; ++i) {
            locked = TryEnterCriticalSection(section) != FALSE;
            if (!locked) Sleep(10);
        }
    } else {
        EnterCriticalSection(section);
        locked = true;
    }
    if (locked) {
        m_bGone = true;
        // Each file is written, then only the cache's own reference dropped:
        // one still held elsewhere lives on and writes itself when it goes.
        for (auto& entry : m_files) {
            if (!entry.second) continue;
            if (!entry.second->SaveToMedium())
                vorello::WriteLog(1, 4, L"call SaveToMedium for %s failed with errno %u.", entry.first.GetString(),
                                  GetLastError());
            entry.second->Release();
        }
        m_files.clear();
        LeaveCriticalSection(section);
    } else {
        m_bGone = true;
        vorello::WriteLog(1, 4, L"CEncryptFileMgr, the file lock is held by a thread that is gone; nothing written");
    }
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        m_worker = CZVPThreadPtr();
    }
    // A task that outlived its stop still waits on the quit event.
    if (!m_taskIdle.wait(0)) m_hEvent.release();
    DropFileLock();
}

// ---------------------------------------------------------------- CEncryptFile

volatile DWORD CEncryptFile::m_dwFlushIntervalMs = 600000;

CEncryptFile::CEncryptFile() : m_pData(nullptr), m_nSize(0), m_bDirty(0), m_nRef(0) { UseFileLock(); }

CEncryptFile::~CEncryptFile() {
    {
        FileLockScope lock(g_fileLock.section);
        if (!SaveToMedium())
            vorello::WriteLog(1, 4, L"call SaveToMedium for %s failed with errno %u.", m_strPath.GetString(),
                              GetLastError());
        FreeContent();
    }
    DropFileLock();
}

// The content is one C run-time block, owned by this object alone.
void CEncryptFile::FreeContent() {
    free(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}

long CEncryptFile::AddRef() { return InterlockedIncrement(&m_nRef); }

long CEncryptFile::Release() {
    long count = InterlockedDecrement(&m_nRef);
    if (count == 0) delete this;
    return count;
}

long CEncryptFile::GetRefCnt() { return InterlockedCompareExchange(&m_nRef, 0, 0); }

int CEncryptFile::LoadData(CStringW& out) {
    FileLockScope lock(g_fileLock.section);
    if (m_nSize / 2)
        out.SetString(reinterpret_cast<const wchar_t*>(m_pData), static_cast<int>(m_nSize / 2));
    else
        out.Empty();
    return 1;
}

int CEncryptFile::LoadData(BSTR* pbsBuf) {
    if (!ZVP_CHECK(pbsBuf)) return 0;
    FileLockScope lock(g_fileLock.section);
    if (m_nSize / 2 == 0) {
        *pbsBuf = nullptr;
        return 1;
    }
    BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(m_pData), m_nSize / 2);
    if (!text) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    *pbsBuf = text;
    return 1;
}

int CEncryptFile::SaveData(const unsigned char* bytes, unsigned int n) {
    if (!bytes || n == 0) return 0;
    unsigned char* copy = static_cast<unsigned char*>(malloc(n));
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    memcpy(copy, bytes, n);
    FileLockScope lock(g_fileLock.section);
    FreeContent();
    m_pData = copy;
    m_nSize = n;
    m_bDirty = 1;
    return 1;
}

int CEncryptFile::SaveData(const CStringW& text) {
    return SaveData(reinterpret_cast<const unsigned char*>(text.GetString()),
                    static_cast<unsigned int>(text.GetLength()) * 2);
}

int CEncryptFile::SaveData(BSTR text) {
    return SaveData(reinterpret_cast<const unsigned char*>(text), text ? SysStringByteLen(text) : 0);
}

int CEncryptFile::LoadFromMedium(const wchar_t* parpFileName) {
    if (!ZVP_CHECK(parpFileName)) return 0;
    FileLockScope lock(g_fileLock.section);
    FreeContent();
    std::vector<unsigned char> plain;
    vorello::DataFileRead r = vorello::ReadEncipheredDataFile(parpFileName, true, plain);
    if (r == vorello::kDataFileDamaged) {
        // Never the undeciphered bytes, and never an empty content that the
        // next save would write over the file.
        vorello::WriteLog(1, 4, L"CEncryptFile, %s does not decipher", parpFileName);
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    if (r != vorello::kDataFileRead) return 0;
    if (!plain.empty()) {
        m_pData = static_cast<unsigned char*>(malloc(plain.size()));
        if (!m_pData) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        memcpy(m_pData, plain.data(), plain.size());
        m_nSize = static_cast<unsigned int>(plain.size());
    }
    m_strPath = parpFileName;
    return 1;
}

int CEncryptFile::SaveToMedium() {
    FileLockScope lock(g_fileLock.section);
    if (!m_bDirty || m_strPath.IsEmpty()) return 1;
    if (!vorello::WriteEncipheredDataFile(m_strPath, m_pData, m_nSize)) return 0;
    m_bDirty = 0;
    return 1;
}

// ---------------------------------------------------------------- exports

namespace vorello {

CSimpleRefCnt<CEncryptFile> GetEncryptFile(const wchar_t* path, int keep) {
    if (!path) return CSimpleRefCnt<CEncryptFile>();
    try {
        CStringW lower(path);
        lower.MakeLower();
        FileLockScope lock(g_fileLock.section);
        if (g_manager.IsGone()) {
            SetLastError(ERROR_INVALID_STATE);
            return CSimpleRefCnt<CEncryptFile>();
        }
        CEncryptFile* file = g_manager.OpenEncryptFile(lower, keep);
        if (file) file->AddRef();
        return CSimpleRefCnt<CEncryptFile>(file);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return CSimpleRefCnt<CEncryptFile>();
    }
}

void SynEcryptFileToDisk() {
    FileLockScope lock(g_fileLock.section);
    if (!g_manager.IsGone()) g_manager.FlushEncryptFiles();
}

void ForceSynOneEcryptFileToDisk(const wchar_t* path) {
    if (!path) return;
    try {
        CStringW lower(path);
        lower.MakeLower();
        FileLockScope lock(g_fileLock.section);
        if (!g_manager.IsGone()) g_manager.ForceSyn(lower);
    } catch (...) {
    }
}

}  // namespace vorello
