/*
 * Deletes lists of files, on the caller's thread or, once StartAsynThread has run, as requests
 * posted to a queue. The lock guards both mode flags and is held while posting, so a stop cannot
 * fall between the test and the post. Stopping a started queue is final: later starts are refused
 * and deletions run on the calling thread.
 */
#include "fileoperationasyn.h"

#include <memory>

#include "loger.h"

CFileOperationAsyn::CFileOperationAsyn() : m_bAsynchronous(0), m_bStopped(0) {}

CFileOperationAsyn& CFileOperationAsyn::GetInstance() {
    // Never destroyed: deletions may still be asked for during unload.
    static CFileOperationAsyn* instance = new CFileOperationAsyn();
    return *instance;
}

void CFileOperationAsyn::StartAsynThread() {
    {
        CZVPAutoLock lock(&m_modeLock);
        if (m_bStopped) {
            vorello::WriteLog(1, 4, L"CFileOperationAsyn::StartAsynThread(): the queue was stopped, deletions stay synchronous");
            return;
        }
        m_bAsynchronous = 1;
    }
    Start();
}

void CFileOperationAsyn::StopAsynThread() {
    {
        // After this no request is posted: the ones already queued are all
        // there for the drain below.
        CZVPAutoLock lock(&m_modeLock);
        if (!m_bAsynchronous) return;
        m_bAsynchronous = 0;
        m_bStopped = 1;
    }
    StopThenDrain(3000);
}

void CFileOperationAsyn::DeleteFileAsync(std::vector<CStringW>* paths) {
    {
        CZVPAutoLock lock(&m_modeLock);
        if (m_bAsynchronous) {
            Post([this, paths]() { DeleteFiles(paths); });
            return;
        }
    }
    DeleteFiles(paths);
}

void CFileOperationAsyn::DeleteFiles(std::vector<CStringW>* paths) {
    if (!paths) {
        vorello::ReportAssert(__FILE__, __LINE__, L"vecPath");
        return;
    }
    // Takes over the caller's list and frees it, whichever thread runs this; the caller must not
    // touch it again.
    std::unique_ptr<std::vector<CStringW>> owned(paths);
    for (const CStringW& path : *owned) ::DeleteFileW(path.GetString());
}
