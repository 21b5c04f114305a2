// Registry key owner with the ATL shape, plus the COM owners of atlcomcli.h.
// Results are the registry's own error codes (ERROR_SUCCESS on success).
#pragma once

#include <windows.h>

#include "atlcomcli.h"

namespace ATL {

// Wraps the Win32 registry calls around one HKEY, which is closed when the object is destroyed or
// takes over another key. Create and Open receive the new handle in a local and pass it to Attach
// after success, so a failed call leaves the key held before in place. The typed readers and
// writers then work on that handle and hand back registry error codes instead of throwing.
// RecurseDeleteKey combines Open, EnumKey and DeleteSubKey to remove a tree from its leaves
// upward.
class CRegKey {
public:
    HKEY m_hKey;

    CRegKey() noexcept : m_hKey(nullptr) {}
    // Takes ownership: the handle given here is closed by the destructor unless Detach is called
    // first.
    explicit CRegKey(HKEY key) noexcept : m_hKey(key) {}
    CRegKey(CRegKey&& o) noexcept : m_hKey(o.Detach()) {}
    CRegKey& operator=(CRegKey&& o) noexcept {
        // Detach empties the source before Attach closes the old key here, so the handle has one
        // owner at each moment.
        if (this != &o) Attach(o.Detach());
        return *this;
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { Close(); }

    // Lends the handle, for instance as the parent of another Open; ownership stays with this
    // object.
    operator HKEY() const noexcept { return m_hKey; }

    LONG Create(HKEY parent, LPCWSTR name, LPWSTR keyClass = nullptr, DWORD options = REG_OPTION_NON_VOLATILE,
                REGSAM access = KEY_READ | KEY_WRITE, LPSECURITY_ATTRIBUTES sa = nullptr,
                LPDWORD disposition = nullptr) noexcept {
        if (!parent) return ERROR_INVALID_HANDLE;
        DWORD disp = 0;
        HKEY key = nullptr;
        LONG r = RegCreateKeyExW(parent, name, 0, keyClass, options, access, sa, &key, &disp);
        if (disposition) *disposition = disp;
        if (r == ERROR_SUCCESS) Attach(key);
        return r;
    }
    LONG Open(HKEY parent, LPCWSTR name, REGSAM access = KEY_READ | KEY_WRITE) noexcept {
        if (!parent) return ERROR_INVALID_HANDLE;
        HKEY key = nullptr;
        LONG r = RegOpenKeyExW(parent, name, 0, access, &key);
        if (r == ERROR_SUCCESS) Attach(key);
        return r;
    }
    LONG Close() noexcept {
        LONG r = ERROR_SUCCESS;
        if (m_hKey) {
            r = RegCloseKey(m_hKey);
            // Cleared even when RegCloseKey reports an error, so the destructor does not close the
            // same handle again.
            m_hKey = nullptr;
        }
        return r;
    }
    void Attach(HKEY key) noexcept {
        // Attaching the handle already held must do nothing, since closing it first would leave a
        // dead handle in m_hKey.
        if (key != m_hKey) {
            Close();
            m_hKey = key;
        }
    }
    HKEY Detach() noexcept {
        HKEY k = m_hKey;
        m_hKey = nullptr;
        return k;
    }

    // chars: in, the buffer's size in characters with the terminator; out,
    // the characters the value needs (with its terminator). The text is always
    // terminated, also when it was stored without its NUL.
    LONG QueryStringValue(LPCWSTR name, LPWSTR value, ULONG* chars) noexcept {
        if (!chars) return ERROR_INVALID_PARAMETER;
        DWORD type = 0;
        // The API counts bytes and the caller characters: a buffer of 10 characters is offered as
        // 20 bytes. A null value offers 0 and asks for the size.
        DWORD bytes = value ? *chars * sizeof(wchar_t) : 0;
        LONG r = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
        // ERROR_MORE_DATA passes on, because the size it brought back still has to be reported
        // through chars.
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return r;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
        ULONG got = bytes / sizeof(wchar_t);
        if (r == ERROR_MORE_DATA || !value) {
            *chars = got + 1;  // room for a terminator the value may lack
            // With a null buffer this was a size query and counts as success; with a buffer that
            // was too small the caller can retry using the new *chars.
            return value ? ERROR_MORE_DATA : ERROR_SUCCESS;
        }
        // "ab" stored with its NUL gives 6 bytes, got 3 and *chars 3. Stored without it, got is 2
        // and the next branch writes value[2] if the buffer has a third character.
        if (got > 0 && value[got - 1] == 0) {
            *chars = got;
        } else if (got < *chars) {
            value[got] = 0;
            *chars = got + 1;
        } else {
            *chars = got + 1;
            // The text fills the buffer and has no terminator, so one more character is asked for
            // instead of returning an unterminated string.
            return ERROR_MORE_DATA;
        }
        return ERROR_SUCCESS;
    }
    LONG SetStringValue(LPCWSTR name, LPCWSTR value, DWORD type = REG_SZ) noexcept {
        if (!value) return ERROR_INVALID_PARAMETER;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
        DWORD bytes = (DWORD)((wcslen(value) + 1) * sizeof(wchar_t));  // with the terminator
        return RegSetValueExW(m_hKey, name, 0, type, reinterpret_cast<const BYTE*>(value), bytes);
    }
    // value is written on success alone, so a caller may preset a default.
    LONG QueryDWORDValue(LPCWSTR name, DWORD& value) noexcept {
        DWORD type = 0;
        DWORD v = 0;
        DWORD bytes = sizeof(v);
        LONG r = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
        if (r == ERROR_MORE_DATA) return ERROR_INVALID_DATA;  // some longer value of another type
        if (r != ERROR_SUCCESS) return r;
        // The size is tested as well as the type, because the registry does not force REG_DWORD
        // data to be 4 bytes long.
        if (type != REG_DWORD || bytes != sizeof(v)) return ERROR_INVALID_DATA;
        value = v;
        return ERROR_SUCCESS;
    }
    LONG SetDWORDValue(LPCWSTR name, DWORD value) noexcept {
        return RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // Follows QueryDWORDValue with 8 bytes; a stored REG_DWORD is refused, not widened.
    LONG QueryQWORDValue(LPCWSTR name, ULONGLONG& value) noexcept {
        DWORD type = 0;
        ULONGLONG v = 0;
        DWORD bytes = sizeof(v);
        LONG r = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes);
        if (r == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
        if (r != ERROR_SUCCESS) return r;
        if (type != REG_QWORD || bytes != sizeof(v)) return ERROR_INVALID_DATA;
        value = v;
        return ERROR_SUCCESS;
    }
    LONG SetQWORDValue(LPCWSTR name, ULONGLONG value) noexcept {
        return RegSetValueExW(m_hKey, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    // bytes is the buffer's size on entry and is written back on errors too, so after
    // ERROR_MORE_DATA it tells the size needed.
    LONG QueryBinaryValue(LPCWSTR name, void* value, ULONG* bytes) noexcept {
        if (!bytes) return ERROR_INVALID_PARAMETER;
        DWORD type = 0;
        DWORD n = *bytes;
        LONG r = RegQueryValueExW(m_hKey, name, nullptr, &type, static_cast<BYTE*>(value), &n);
        *bytes = n;
        if (r != ERROR_SUCCESS) return r;
        // The type is checked after the data was copied, so on ERROR_INVALID_DATA the buffer may
        // already hold the other value's bytes.
        return type == REG_BINARY ? ERROR_SUCCESS : ERROR_INVALID_DATA;
    }
    LONG SetBinaryValue(LPCWSTR name, const void* value, ULONG bytes) noexcept {
        return RegSetValueExW(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(value), bytes);
    }
    // Raw access: no type check, no terminator added, and the size is in bytes for strings as
    // well.
    LONG QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes) noexcept {
        return RegQueryValueExW(m_hKey, name, nullptr, type, static_cast<BYTE*>(data), bytes);
    }
    LONG SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes) noexcept {
        return RegSetValueExW(m_hKey, name, 0, type, static_cast<const BYTE*>(data), bytes);
    }
    LONG DeleteValue(LPCWSTR name) noexcept { return RegDeleteValueW(m_hKey, name); }
    // RegDeleteKeyW refuses a key that still has subkeys; RecurseDeleteKey handles those.
    LONG DeleteSubKey(LPCWSTR name) noexcept { return RegDeleteKeyW(m_hKey, name); }
    LONG EnumKey(DWORD index, LPWSTR name, DWORD* chars) noexcept {
        FILETIME ft;
        return RegEnumKeyExW(m_hKey, index, name, chars, nullptr, nullptr, nullptr, &ft);
    }
    // Deletes the named subkey with everything below it.
    LONG RecurseDeleteKey(LPCWSTR name) noexcept {
        if (!name || !*name) return ERROR_INVALID_PARAMETER;  // never the whole key by accident
        CRegKey key;
        LONG r = key.Open(m_hKey, name, KEY_READ | KEY_WRITE);
        if (r != ERROR_SUCCESS) return r;
        wchar_t sub[256];
        for (;;) {
            // Reset on each round, because EnumKey replaces the buffer size with the length of the
            // name it found.
            DWORD chars = 256;
            // Index 0 each time: deleting a subkey moves the others down, so a rising index would
            // skip some.
            r = key.EnumKey(0, sub, &chars);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) return r;
            r = key.RecurseDeleteKey(sub);
            // A failure ends the work midway: subkeys deleted so far stay deleted and the named
            // key remains.
            if (r != ERROR_SUCCESS) return r;
        }
        // Closed before the delete, since a deleted key lingers until its last handle is closed.
        key.Close();
        return DeleteSubKey(name);
    }
};

}  // namespace ATL

using namespace ATL;
