// Another Wine process holding a file (tests/standins/fileholder) for as long
// as the object lives: "exclusive" shares nothing, "locked" shares reading and
// writing but locks every byte.
#pragma once
#include <windows.h>

#include <string>

#include "childprocess.h"
#include "handles.h"

class FileHolder {
public:
    FileHolder(const std::wstring& path, const wchar_t* how = L"exclusive") {
        static LONG counter = 0;
        wchar_t name[80];
        _snwprintf(name, 79, L"vc-file-holder-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
        name[79] = 0;
        std::wstring ready = std::wstring(name) + L"-ready", release = std::wstring(name) + L"-release";
        m_ready.reset(CreateEventW(nullptr, TRUE, FALSE, ready.c_str()));
        m_release.reset(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
        m_process.reset(vctest::StartChild(L"vc-file-holder.exe",
                                           L"\"" + path + L"\" " + ready + L" " + release + L" " + how));
        if (m_process) {
            HANDLE waits[] = {m_ready.get(), m_process.get()};
            m_held = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
        }
    }
    ~FileHolder() { Release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool Held() const { return m_held; }
    // Lets the file go and waits until the holder has ended.
    void Release() {
        if (!m_process) return;
        SetEvent(m_release.get());
        WaitForSingleObject(m_process.get(), 30000);
        m_process.reset();
        m_held = false;
    }

private:
    vorello::unique_handle m_ready, m_release, m_process;
    bool m_held = false;
};
