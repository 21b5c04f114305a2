// The hand-laid catalogue manager of the stand-in main module.
#pragma once
#include <windows.h>

#include <atomic>

struct CatMgrSeen {
    long fillCalls = 0;
    unsigned __int64 lastId = 0;
    int lastZero = -1;
    long failedCalls = 0;
    int lastFailedValue = 0;
};

IUnknown* StandinNewCatMgr(std::atomic<long>* live);
void StandinResetCatMgr();
