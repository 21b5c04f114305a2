// Owners of kernel, registry, module and COM-memory resources: one move-only
// class per kind, closing what it holds when it goes. Shaped like WIL's:
//   vorello::unique_handle h(CreateFileW(...));
//   if (!h) ...;           // null and INVALID_HANDLE_VALUE are both "empty"
//   RegOpenKeyExW(root, sub, 0, KEY_READ, key.put());
//   HANDLE raw = h.release();
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace vorello {

template <typename T, typename Traits>
class unique_any {
public:
    typedef T pointer;

    unique_any() noexcept : value_(Traits::Empty()) {}
    explicit unique_any(T value) noexcept : value_(value) {}
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    ~unique_any() { reset(); }

    T get() const noexcept { return value_; }
    bool is_valid() const noexcept { return Traits::IsValid(value_); }
    explicit operator bool() const noexcept { return is_valid(); }

    // Closes what is held and takes value (or nothing).
    void reset(T value = Traits::Empty()) noexcept {
        T old = value_;
        value_ = value;
        if (Traits::IsValid(old) && old != value) Traits::Close(old);
    }
    // Gives up ownership without closing.
    T release() noexcept {
        T v = value_;
        value_ = Traits::Empty();
        return v;
    }
    // Closes what is held and gives the address for an out parameter.
    T* put() noexcept {
        reset();
        return &value_;
    }
    T* addressof() noexcept { return &value_; }
    void swap(unique_any& other) noexcept { std::swap(value_, other.value_); }

private:
    T value_;
};

namespace handle_traits {

struct Kernel {
    static HANDLE Empty() { return nullptr; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct Find {
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::FindClose(h); }
};
struct RegKey {
    static HKEY Empty() { return nullptr; }
    // The predefined roots (HKEY_CURRENT_USER, ...) are never closed.
    static bool IsValid(HKEY h) {
        return h != nullptr && !((ULONG_PTR)h >= 0x80000000UL && (ULONG_PTR)h <= 0x800000FFUL);
    }
    static void Close(HKEY h) { ::RegCloseKey(h); }
};
struct Module {
    static HMODULE Empty() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { ::FreeLibrary(h); }
};
template <typename P>
struct CoTaskMem {
    static P Empty() { return nullptr; }
    static bool IsValid(P p) { return p != nullptr; }
    static void Close(P p) { ::CoTaskMemFree((void*)p); }
};
template <typename P>
struct LocalMem {
    static P Empty() { return nullptr; }
    static bool IsValid(P p) { return p != nullptr; }
    static void Close(P p) { ::LocalFree((HLOCAL)p); }
};
struct MapView {
    static void* Empty() { return nullptr; }
    static bool IsValid(void* p) { return p != nullptr; }
    static void Close(void* p) { ::UnmapViewOfFile(p); }
};
// A module loaded with CoLoadLibrary goes back through CoFreeLibrary.
struct CoModule {
    static HMODULE Empty() { return nullptr; }
    static bool IsValid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { ::CoFreeLibrary(h); }
};

}  // namespace handle_traits

typedef unique_any<HANDLE, handle_traits::Kernel> unique_handle;
typedef unique_any<HANDLE, handle_traits::Find> unique_find;
typedef unique_any<HKEY, handle_traits::RegKey> unique_hkey;
typedef unique_any<HMODULE, handle_traits::Module> unique_hmodule;
typedef unique_any<void*, handle_traits::CoTaskMem<void*>> unique_cotaskmem;
typedef unique_any<wchar_t*, handle_traits::CoTaskMem<wchar_t*>> unique_cotaskmem_string;
typedef unique_any<HLOCAL, handle_traits::LocalMem<HLOCAL>> unique_hlocal;
typedef unique_any<wchar_t*, handle_traits::LocalMem<wchar_t*>> unique_hlocal_string;
typedef unique_any<void*, handle_traits::MapView> unique_mapview;
typedef unique_any<HMODULE, handle_traits::CoModule> unique_colibrary;

// An owned event with the few operations callers need.
class unique_event : public unique_handle {
public:
    unique_event() = default;
    explicit unique_event(HANDLE h) : unique_handle(h) {}
    unique_event(unique_event&&) = default;
    unique_event& operator=(unique_event&&) = default;

    // Makes a new unnamed (or named) event; false when the system refuses.
    bool create(bool manualReset = true, bool initialState = false, const wchar_t* name = nullptr) {
        reset(::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, name));
        return is_valid();
    }
    void SetEvent() const { if (is_valid()) ::SetEvent(get()); }
    void ResetEvent() const { if (is_valid()) ::ResetEvent(get()); }
    // True when the event was set within the time-out.
    bool wait(DWORD milliseconds) const {
        return is_valid() && ::WaitForSingleObject(get(), milliseconds) == WAIT_OBJECT_0;
    }
    bool is_signaled() const { return wait(0); }
};

}  // namespace vorello
