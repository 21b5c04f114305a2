// What the last call of a stand-in export received, read back by the tests
// through StandinLastCall (C calling convention).
#pragma once
#include <windows.h>

#include <cstring>

struct StandinCall {
    char name[32];
    unsigned long args[3];
    int count;      // number of arguments received
    long calls;     // calls of any export so far
};

inline StandinCall& LastCall() {
    static StandinCall last;
    return last;
}

inline void Record(const char* name, int count, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0) {
    StandinCall& last = LastCall();
    strncpy(last.name, name, sizeof(last.name) - 1);
    last.args[0] = a;
    last.args[1] = b;
    last.args[2] = c;
    last.count = count;
    ++last.calls;
}

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT const StandinCall* __cdecl StandinLastCall() { return &LastCall(); }
