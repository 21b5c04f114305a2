#include "paramonsharememory.h"

#include <windows.h>

#include <cstring>
#include <map>

#include "loger.h"

namespace {

// The assertion lines carry the texts the block's users know them by.
bool Holds(bool ok, int line, const wchar_t* text) {
    if (!ok) vorello::ReportAssert(__FILE__, line, text);
    return ok;
}
const wchar_t kNoView[] = L"m_lpMapViewPtr";
const wchar_t kCountFull[] = L"*GetMemoryPtr(m_OffsetOfParamNums) < (15)";

// Bytes a view really covers from its start (the region VirtualQuery sees).
unsigned long RegionBytes(const void* view) {
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(view, &info, sizeof(info))) return 0;
    return static_cast<unsigned long>(info.RegionSize - (static_cast<const char*>(view) - static_cast<const char*>(info.BaseAddress)));
}

}  // namespace

CParamOnShareMemory::CParamOnShareMemory()
    : m_dwMemID(0),
      m_bPostOnExit(0),
      m_OffsetOfTotalSize(0),
      m_OffsetOfNextFree(4),
      m_OffsetOfParamNums(8),
      m_OffsetOfPostRet(12),
      m_dwViewSize(0) {
    for (int i = 0; i < kMaxParams; ++i) m_OffsetOfParams[i] = 16 + 4 * i;
}

CParamOnShareMemory::CParamOnShareMemory(const CParamOnShareMemory& other) : CParamOnShareMemory() { CopyFrom(other); }

CParamOnShareMemory& CParamOnShareMemory::operator=(const CParamOnShareMemory& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

void CParamOnShareMemory::CopyFrom(const CParamOnShareMemory& other) {
    Detach();
    m_dwMemID = other.m_dwMemID;
    m_bPostOnExit = other.m_bPostOnExit;
    if (!other.m_hFileMapping) return;
    HANDLE dup = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), other.m_hFileMapping.get(), GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    m_hFileMapping.reset(dup);
    if (other.m_lpMapViewPtr && !MapView(other.m_dwViewSize)) Detach();
}

CParamOnShareMemory::~CParamOnShareMemory() {
    if (m_bPostOnExit) SetMemPostRet(1);
    Detach();
}

int CParamOnShareMemory::MapView(unsigned long bytes) {
    m_lpMapViewPtr.reset(MapViewOfFile(m_hFileMapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes));
    if (!m_lpMapViewPtr) {
        m_dwViewSize = 0;
        return 0;
    }
    unsigned long region = RegionBytes(m_lpMapViewPtr.get());
    m_dwViewSize = region < bytes ? region : bytes;
    return 1;
}

int CParamOnShareMemory::Attach(const wchar_t* name, unsigned long size, int mode) {
    Detach();
    m_hFileMapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name));
    DWORD error = GetLastError();
    if (!Holds(bool(m_hFileMapping), __LINE__, L"m_hFileMapping")) return 0;
    if (error == ERROR_ALREADY_EXISTS) {
        if (mode == CreateOnly) {
            Detach();
            return 0;
        }
        // The creator's size, read from its header, then a view of that many
        // bytes; a size the section cannot hold fails the second map.
        unsigned long total = 0;
        if (MapView(sizeof(unsigned long))) total = *static_cast<unsigned long*>(m_lpMapViewPtr.get());
        m_lpMapViewPtr.reset();
        return MapWholeBlock(total);
    }
    if (mode == OpenOnly) {
        Detach();
        return 0;
    }
    if (!MapWholeBlock(size)) return 0;
    *GetMemoryPtr(m_OffsetOfTotalSize) = size;
    *GetMemoryPtr(m_OffsetOfParamNums) = 0;
    *GetMemoryPtr(m_OffsetOfPostRet) = 0;
    *GetMemoryPtr(m_OffsetOfNextFree) = kHeaderBytes;
    return 1;
}

int CParamOnShareMemory::MapWholeBlock(unsigned long bytes) {
    if (bytes >= kHeaderBytes && MapView(bytes)) return 1;
    Holds(false, __LINE__, kNoView);
    Detach();
    return 0;
}

void CParamOnShareMemory::Detach() {
    m_lpMapViewPtr.reset();
    m_hFileMapping.reset();
    m_dwViewSize = 0;
}

int CParamOnShareMemory::IsValid() { return m_hFileMapping ? 1 : 0; }

unsigned long* CParamOnShareMemory::GetMemoryPtr(unsigned long offset) {
    return reinterpret_cast<unsigned long*>(GetMemoryRange(offset, sizeof(unsigned long)));
}

unsigned char* CParamOnShareMemory::GetMemoryRange(unsigned long offset, unsigned long length) {
    if (!m_lpMapViewPtr) return nullptr;
    if (static_cast<unsigned long long>(offset) + length > m_dwViewSize) return nullptr;
    return static_cast<unsigned char*>(m_lpMapViewPtr.get()) + offset;
}

int CParamOnShareMemory::ClearParams() {
    if (!Holds(bool(m_lpMapViewPtr), __LINE__, kNoView)) return 0;
    *GetMemoryPtr(m_OffsetOfParamNums) = 0;
    *GetMemoryPtr(m_OffsetOfNextFree) = kHeaderBytes;
    return 1;
}

unsigned long CParamOnShareMemory::GetParamNum() {
    unsigned long* count = GetMemoryPtr(m_OffsetOfParamNums);
    return count ? *count : 0;
}

int CParamOnShareMemory::PushBytes(const void* data, unsigned long length) {
    if (!Holds(data && length > 0, __LINE__, L"pParam && dwBytes > 0")) return 0;
    if (!Holds(bool(m_lpMapViewPtr), __LINE__, kNoView)) return 0;
    // The other process can write the header at any time: read each field
    // once and check it against this process's view.
    volatile unsigned long* countField = GetMemoryPtr(m_OffsetOfParamNums);
    unsigned long count = *countField;
    if (!Holds(count < 15, __LINE__, kCountFull)) return 0;
    unsigned long total = *GetMemoryPtr(m_OffsetOfTotalSize);
    unsigned long capacity = total < m_dwViewSize ? total : m_dwViewSize;
    unsigned long nextFree = *static_cast<volatile unsigned long*>(GetMemoryPtr(m_OffsetOfNextFree));
    if (nextFree < kHeaderBytes || nextFree > capacity) {
        vorello::WriteLog(1, 4, L"CParamOnShareMemory: the block's next free offset %lu lies outside [76, %lu]", nextFree,
                          capacity);
        return 0;
    }
    if (static_cast<unsigned long long>(nextFree) + length > capacity) {
        vorello::WriteLog(1, 8, L"Not Enough memory for pushparam.");
        Holds(false, __LINE__, L"0");
        return 0;
    }
    *GetMemoryPtr(m_OffsetOfParams[count]) = nextFree;
    *GetMemoryPtr(m_OffsetOfNextFree) = nextFree + length;
    std::memcpy(GetMemoryRange(nextFree, length), data, length);
    *countField = count + 1;
    return 1;
}

int CParamOnShareMemory::PushParam(char* text) { return PushParam(const_cast<const char*>(text)); }

int CParamOnShareMemory::PushParam(const char* text) {
    if (!text) return PushNullParam();
    return PushBytes(text, static_cast<unsigned long>(std::strlen(text) + 1));
}

int CParamOnShareMemory::PushParam(unsigned char* text) { return PushParam(reinterpret_cast<const char*>(text)); }

int CParamOnShareMemory::PushParam(const unsigned char* text) { return PushParam(reinterpret_cast<const char*>(text)); }

int CParamOnShareMemory::PushParam(wchar_t* text) { return PushParam(const_cast<const wchar_t*>(text)); }

int CParamOnShareMemory::PushParam(const wchar_t* text) {
    if (!text) return PushNullParam();
    return PushBytes(text, static_cast<unsigned long>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

int CParamOnShareMemory::PushParam(void* data, int length) {
    if (!data || length == 0) return PushNullParam();
    // A negative length would read about 4 GiB: refused like a missing buffer.
    if (length < 0) return PushBytes(nullptr, 0);
    return PushBytes(data, static_cast<unsigned long>(length));
}

int CParamOnShareMemory::PushParam(const CString& text) {
    return PushBytes(text.GetString(), static_cast<unsigned long>((text.GetLength() + 1) * sizeof(wchar_t)));
}

int CParamOnShareMemory::PushNullParam() {
    if (!Holds(bool(m_lpMapViewPtr), __LINE__, kNoView)) return 0;
    unsigned long count = *GetMemoryPtr(m_OffsetOfParamNums);
    if (!Holds(count < 15, __LINE__, kCountFull)) return 0;
    *GetMemoryPtr(m_OffsetOfParams[count]) = 0;
    *GetMemoryPtr(m_OffsetOfParamNums) = count + 1;
    return 1;
}

int CParamOnShareMemory::SetMemPostRet(unsigned long result) {
    unsigned long* field = GetMemoryPtr(m_OffsetOfPostRet);
    if (!field) return 0;
    *field = result;
    return 1;
}

unsigned long CParamOnShareMemory::GetMemPostRet() {
    unsigned long* field = GetMemoryPtr(m_OffsetOfPostRet);
    return field ? *field : 0;
}

void CParamOnShareMemory::SetMemID(unsigned long id) { m_dwMemID = id; }

// ---------------------------------------------------------------- MapFileMem

namespace {

struct MapRegistry {
    CRITICAL_SECTION lock;
    std::map<void*, MapFileMem*> objects;
    MapRegistry() { InitializeCriticalSection(&lock); }
    // The objects still held are left alone at unload, as their owners may
    // still use the views.
    ~MapRegistry() { DeleteCriticalSection(&lock); }
};

MapRegistry g_maps;

}  // namespace

MapFileMem::MapFileMem() {}

MapFileMem::~MapFileMem() { Release(); }

void* MapFileMem::Alloc(unsigned int size) {
    Release();
    m_hFileMapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
    if (!m_hFileMapping) return nullptr;
    m_lpView.reset(MapViewOfFile(m_hFileMapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
    if (!m_lpView) m_hFileMapping.reset();
    return m_lpView.get();
}

void MapFileMem::Release() {
    if (!m_lpView) return;
    m_lpView.reset();
    m_hFileMapping.reset();
}

void MapFileMem::AddMap(MapFileMem* mem) {
    if (!mem) return;
    MapFileMem* replaced = nullptr;
    EnterCriticalSection(&g_maps.lock);
    MapFileMem*& slot = g_maps.objects[mem->m_lpView.get()];
    if (slot != mem) replaced = slot;
    slot = mem;
    LeaveCriticalSection(&g_maps.lock);
    delete replaced;  // the registry owned it
}

void MapFileMem::RemoveMap(void* view) {
    if (!view) return;
    MapFileMem* found = nullptr;
    EnterCriticalSection(&g_maps.lock);
    auto it = g_maps.objects.find(view);
    if (it != g_maps.objects.end()) {
        found = it->second;
        g_maps.objects.erase(it);
    }
    LeaveCriticalSection(&g_maps.lock);
    if (found) {
        found->Release();
        delete found;
    }
}
