// vc-settings-saver <folder> <ready event name>
// Changes one value of the store "kill.dat" in <folder> over and over and asks
// for a save after each change, so that the store's saver is writing the file
// nearly all the time. Each value names its generation and repeats a digit of
// it, so a reader can tell a whole value from a torn one. Sets the event once
// a few writes have gone through, then runs until it is killed.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "configinfo.h"

namespace {

class SavingStore : public CConfigInfo {
public:
    SavingStore(const wchar_t* folder, HANDLE ready) : CConfigInfo(L"kill.dat", folder), m_ready(ready) {}

protected:
    void OnFileWritten(bool written) override {
        if (written && InterlockedIncrement(&m_writes) == 3) SetEvent(m_ready);
    }

private:
    HANDLE m_ready;
    volatile LONG m_writes = 0;
};

}  // namespace

// The value of one generation, shared with the test that checks it.
std::wstring PayloadFor(unsigned long generation) {
    wchar_t head[32];
    _snwprintf(head, 31, L"%lu:", generation);
    head[31] = 0;
    return std::wstring(head) + std::wstring(4000, static_cast<wchar_t>(L'0' + generation % 10));
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!ready) return 3;
    SavingStore* store = new SavingStore(argv[1], ready);
    unsigned long generation = 0;
    wchar_t* text = nullptr;
    if (store->GetString(L"Live", L"payload", &text)) {
        generation = wcstoul(text, nullptr, 10);
        store->FreeString(text);
    }
    for (int i = 0; i < 300; ++i) {
        wchar_t key[16];
        _snwprintf(key, 15, L"p%03d", i);
        key[15] = 0;
        store->SetString(L"Padding", key, std::wstring(100, static_cast<wchar_t>(L'a' + i % 26)).c_str());
    }
    for (;;) {
        store->SetString(L"Live", L"payload", PayloadFor(++generation).c_str());
        store->Save();
        Sleep(1);
    }
}
