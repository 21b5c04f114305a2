// Path checks with a time-out: the system's PathFileExistsW runs on a thread
// of its own per check and the caller waits for it at most the time-out, so
// an unreachable share or a sleeping drive cannot hang the caller.
//
// A check that does not finish in time is abandoned, never ended by force
// (ending a thread inside a file-system call can leave system locks held).
// The check's thread owns what it writes (its result block) and holds a
// reference to the library until it returns, so neither a caller that gave
// up nor the library's unload can pull memory or code from under it.
#pragma once
#include "vcexport.h"
#include "zvplock.h"

#include <atlstr.h>

#include <memory>
#include <vector>

namespace vorello {

// The existence result when the check finished in time, else 0. timedOut is
// 0 when it finished, 1 when the wait ran out.
VC_API int PathFileExistsTimeOut(int& timedOut, CString path, int timeoutMs);

}  // namespace vorello

struct PathCheckState;

// One check at a time; reused once its check finished.
class VC_API CFilePathTimeOut {
public:
    CFilePathTimeOut();
    ~CFilePathTimeOut();
    CFilePathTimeOut(const CFilePathTimeOut&) = delete;
    CFilePathTimeOut& operator=(const CFilePathTimeOut&) = delete;

    // 0 at once (timedOut untouched) while the previous check still runs.
    int Run(int& timedOut, CString path, unsigned long timeoutMs);
    // A check was started and has not finished.
    bool IsBusy() const;
    // Lets go of a finished check's result block (and its event).
    void Reap();
    // Still checking at least 5000 ms after its time-out ran out.
    bool IsStuck(unsigned long now) const;

private:
    PathCheckState* m_pState;  // the current check; shared with its thread
    unsigned long m_dwTimeOut;
    int m_nResult;
    unsigned long m_dwStartTick;
    CString m_strPath;
};

class VC_API CFilePathTimeOutPool {
public:
    explicit CFilePathTimeOutPool(int locked);
    ~CFilePathTimeOutPool();
    CFilePathTimeOutPool(const CFilePathTimeOutPool&) = delete;
    CFilePathTimeOutPool& operator=(const CFilePathTimeOutPool&) = delete;

    // One check on a free or new sink. The wait happens outside the lock, so
    // concurrent callers each wait only their own time-out.
    int Check(int& timedOut, CString path, unsigned long timeoutMs);
    size_t GetSinkCount();

private:
    struct Slot {
        std::unique_ptr<CFilePathTimeOut> sink;
        bool reserved = false;  // handed to a caller that has not returned yet
    };
    CZVPCritSec m_lock;
    int m_bLocked;  // 0: the client's main thread only
    std::vector<Slot> m_sinks;
};
