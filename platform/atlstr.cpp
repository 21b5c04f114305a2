// The library's string manager. Every string buffer the library's strings
// allocate comes from here and goes back here, whichever module drops the
// last reference, because the header of each buffer names its manager.
#include <atlstr.h>

#include <climits>

namespace ATL {
namespace {

// The shared empty string: never freed (its count starts at 2), never written.
struct NilData {
    CStringData header;
    wchar_t text[2];
};

class VcStringMgr : public IAtlStringMgr {
public:
    constexpr VcStringMgr() {}
    CStringData* __thiscall Allocate(int nChars, int nCharSize) override;
    void __thiscall Free(CStringData* pData) override;
    CStringData* __thiscall Reallocate(CStringData* pData, int nChars, int nCharSize) override;
    CStringData* __thiscall GetNilString() override;
    IAtlStringMgr* __thiscall Clone() override { return this; }
};

VcStringMgr g_manager;
NilData g_nil = {{&g_manager, 0, 0, 2}, {0, 0}};

// Freed blocks of short strings wait for the next string of their size: a
// heap call costs more than the whole copy of a short text. One lock-free list
// per size, a few blocks deep, shared by every thread (a block may be freed on
// another thread than the one that made it). A cached size class holds room
// for wide characters whatever the string, so that a block serves narrow and
// wide strings of one capacity alike; the class follows from the capacity.
const int kCachedClasses = 16;  // capacities 7, 15, ... 127 characters
const USHORT kCachedDepth = 16;
alignas(16) SLIST_HEADER g_cache[kCachedClasses + 1];  // all zero: empty lists
volatile LONG g_cacheClosed;

// The size class of a block that holds nChars characters (as BlockSize
// rounds them), 0 when blocks of that size are not kept.
int CacheClass(int nChars) {
    return nChars > 0 && nChars < 8 * kCachedClasses && (nChars + 1) % 8 == 0 ? (nChars + 1) / 8 : 0;
}

size_t CachedBytes(int cls) { return sizeof(CStringData) + 16 * cls; }

// The blocks still kept go back to the heap when the library is unloaded;
// strings freed after that go straight to the heap.
struct CacheRelease {
    ~CacheRelease() {
        InterlockedExchange(&g_cacheClosed, 1);
        for (int cls = 1; cls <= kCachedClasses; ++cls)
            while (PSLIST_ENTRY e = InterlockedPopEntrySList(&g_cache[cls])) HeapFree(GetProcessHeap(), 0, e);
    }
} g_cacheRelease;

// Rounds the character count up and gives the block size, or 0 on overflow.
size_t BlockSize(int& nChars, int nCharSize) {
    if (nChars < 0 || (nCharSize != 1 && nCharSize != 2)) return 0;
    long long chars = ((long long)nChars + 8) & ~7LL;  // room for the terminator, in steps of 8
    long long bytes = (long long)sizeof(CStringData) + chars * nCharSize;
    if (chars - 1 > INT_MAX || bytes > 0x7FFFFFFF) return 0;
    nChars = (int)(chars - 1);
    return (size_t)bytes;
}

CStringData* VcStringMgr::Allocate(int nChars, int nCharSize) {
    size_t bytes = BlockSize(nChars, nCharSize);
    if (!bytes) return nullptr;
    CStringData* d = nullptr;
    if (const int cls = CacheClass(nChars)) {
        bytes = CachedBytes(cls);
        d = reinterpret_cast<CStringData*>(InterlockedPopEntrySList(&g_cache[cls]));
    }
    if (!d) d = static_cast<CStringData*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!d) return nullptr;
    d->pStringMgr = this;
    d->nDataLength = 0;
    d->nAllocLength = nChars;
    d->nRefs = 1;
    memset(d->data(), 0, nCharSize);
    return d;
}

void VcStringMgr::Free(CStringData* pData) {
    if (!pData || pData == &g_nil.header) return;
    const int cls = CacheClass(pData->nAllocLength);
    if (cls && !g_cacheClosed && QueryDepthSList(&g_cache[cls]) < kCachedDepth) {
        InterlockedPushEntrySList(&g_cache[cls], reinterpret_cast<PSLIST_ENTRY>(pData));
        return;
    }
    HeapFree(GetProcessHeap(), 0, pData);
}

CStringData* VcStringMgr::Reallocate(CStringData* pData, int nChars, int nCharSize) {
    if (!pData || pData == &g_nil.header) return Allocate(nChars, nCharSize);
    size_t bytes = BlockSize(nChars, nCharSize);
    if (!bytes) return nullptr;
    if (const int cls = CacheClass(nChars)) bytes = CachedBytes(cls);  // it may be kept when freed
    CStringData* d = static_cast<CStringData*>(HeapReAlloc(GetProcessHeap(), 0, pData, bytes));
    if (!d) return nullptr;
    d->nAllocLength = nChars;
    return d;
}

CStringData* VcStringMgr::GetNilString() {
    g_nil.header.AddRef();
    return &g_nil.header;
}

}  // namespace

IAtlStringMgr* GetVcStringManager() { return &g_manager; }

}  // namespace ATL
