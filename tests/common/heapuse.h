// What the process's heaps hold, walked block by block: for checks that a
// piece of the library keeps within a memory bound.
#pragma once

#include <windows.h>

namespace testheap {

// Bytes in blocks in use (with the heap's own bookkeeping of them) and in
// free room the heaps keep committed.
struct HeapUse {
    double used = 0, free = 0;
};

inline HeapUse MeasureHeaps() {
    HeapUse use;
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY e = {};
        while (HeapWalk(heaps[i], &e)) {
            if (e.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)) continue;
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                use.used += static_cast<double>(e.cbData) + e.cbOverhead;
            else
                use.free += e.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return use;
}

}  // namespace testheap
