// Hand-laid host objects of the stand-in main module (see uihosts.cpp).
#pragma once
#include <windows.h>

#include <atomic>

// What the UI framework host's command slot was last given (fields of the
// argument record as 32-bit values, in order).
struct YVRecordSeen {
    int zero;
    int command;
    int hasRecord;
    UINT32 fields[6];
};

IUnknown* StandinNewSkinMgr(std::atomic<long>* live);
IUnknown* StandinNewYVHost(std::atomic<long>* live);
void StandinResetUiHosts();
