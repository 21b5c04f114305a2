// Deletion of lists of files, at once or on a task queue of its own.
#pragma once
#include "vcexport.h"
#include "boostasyncthread.h"

#include <atlstr.h>

#include <vector>

// Deletes lists of files at once, or, between StartAsynThread and
// StopAsynThread, on its own task queue in posting order.
class VC_API CFileOperationAsyn : public BoostAsyncThread {
public:
    CFileOperationAsyn();
    static CFileOperationAsyn& GetInstance();

    // Once only: after StopAsynThread deletions stay on the caller's thread.
    void StartAsynThread();
    // Runs the deletions still queued before it returns; later requests are
    // carried out on the caller's thread.
    void StopAsynThread();
    // Takes ownership of paths (made with new).
    void DeleteFileAsync(std::vector<CStringW>* paths);

private:
    void DeleteFiles(std::vector<CStringW>* paths);

    int m_bAsynchronous;
    int m_bStopped;          // the queue's worker is gone for good
    CZVPCritSec m_modeLock;  // a post and the stop never cross
};
