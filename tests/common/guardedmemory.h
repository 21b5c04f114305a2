// Memory that ends right before a page the process may not touch: a read or
// write one byte past the end crashes the test instead of passing unseen.
#pragma once
#include <windows.h>

#include <cstring>

class GuardedMemory {
public:
    explicit GuardedMemory(size_t bytes) : size_(bytes) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
        span_ = (bytes + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_) {
            DWORD old;
            VirtualProtect(base_ + span_ - page_, page_, PAGE_NOACCESS, &old);
        }
    }
    ~GuardedMemory() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;

    bool ok() const { return base_ != nullptr; }
    // The first of size() usable bytes; the byte after the last is unreadable.
    unsigned char* data() const { return base_ + (span_ - page_ - size_); }
    size_t size() const { return size_; }

    template <typename T>
    T* as() const { return reinterpret_cast<T*>(data()); }

    // Copies bytes so that they end at the guard page.
    static void Fill(GuardedMemory& m, const void* bytes, size_t n) {
        if (n) memcpy(m.data(), bytes, n < m.size() ? n : m.size());
    }

private:
    size_t size_;
    size_t page_ = 4096;
    size_t span_ = 0;
    unsigned char* base_ = nullptr;
};
