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
    CStringData* d = static_cast<CStringData*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!d) return nullptr;
    d->pStringMgr = this;
    d->nDataLength = 0;
    d->nAllocLength = nChars;
    d->nRefs = 1;
    memset(d->data(), 0, nCharSize);
    return d;
}

void VcStringMgr::Free(CStringData* pData) {
    if (pData && pData != &g_nil.header) HeapFree(GetProcessHeap(), 0, pData);
}

CStringData* VcStringMgr::Reallocate(CStringData* pData, int nChars, int nCharSize) {
    if (!pData || pData == &g_nil.header) return Allocate(nChars, nCharSize);
    size_t bytes = BlockSize(nChars, nCharSize);
    if (!bytes) return nullptr;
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
