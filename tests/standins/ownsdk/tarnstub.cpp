// Stand-in of "tarnIOStub.dll". The exports are __stdcall: the callee pops
// its arguments, so a caller that assumed another convention would lose its
// stack.
#include "record.h"

STANDIN_EXPORT unsigned long __stdcall tarnCreateStub(unsigned long a, unsigned long b) {
    Record("tarnCreateStub", 2, a, b);
    // Depends on both arguments and their order.
    return a * 31u + (b ^ 0x5A5A5A5Au);
}

STANDIN_EXPORT void __stdcall tarnDeleteStub(unsigned long stub) { Record("tarnDeleteStub", 1, stub); }
