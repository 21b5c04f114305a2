// Writes the current user's Internet connection settings as a fixed proxy,
// in the binary value "DefaultConnectionSettings" that Wine's WinHTTP reads.
// Tests that reach proxy detection write it first: without it a fresh prefix
// reports automatic detection on, and detection would look for "wpad" on the
// network. Every writer writes the same text, and nobody deletes it.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace testproxy {

const char kProxy[] = "http=10.0.0.2:808;https=10.0.0.2:443";
const char kBypass[] = "<local>;*.bypass.test";

inline bool WriteFixedProxySettings() {
    std::string value(12, '\0');
    const DWORD header[3] = {0x46, 0, 2};  // magic, counter (Wine wants 0), a fixed proxy
    memcpy(&value[0], header, sizeof(header));
    for (const char* text : {kProxy, kBypass}) {
        DWORD n = static_cast<DWORD>(strlen(text));
        value.append(reinterpret_cast<const char*>(&n), 4);
        value += text;
    }
    value.append(16, '\0');  // no script URL, nothing else
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(value.data()), static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace testproxy
