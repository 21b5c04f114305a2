// Helpers for tests of the settings store: a store with a clock of the test's
// choosing that reports its writes, and files enciphered as the store writes
// them (or with another key).
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configinfo.h"
#include "handles.h"
#include "scratchdir.h"
#include "storage/datafilekey.h"
#include "text/teacipher.h"

class TestStore : public CConfigInfo {
public:
    explicit TestStore(const std::wstring& folder, const wchar_t* fileName = L"test.dat")
        : CConfigInfo(fileName, folder.c_str()) {
        m_written.create(false, false);
    }

    // 0: the real tick count.
    void SetNow(DWORD now) { m_fakeNow = now; }
    bool IsDirty() { CZVPAutoLock<CZVPCritSec> g(&m_lock); return m_dirty != 0; }
    DWORD SaveMark() { CZVPAutoLock<CZVPCritSec> g(&m_lock); return m_saveMark; }
    bool HasWorker() { return m_saver.HasWorker(); }
    // The next write, once done, waits (holding the store's write turn) until
    // LetWriteGo.
    void HoldNextWrite() {
        m_release.create(true, false);
        m_hold = 1;
    }
    void LetWriteGo() { m_release.SetEvent(); }
    // The store's own synchronous save, as its release runs it.
    void SaveNow() { SaveConfig(false); }
    // As a request that reached the saver does.
    void SignalSaver() { m_saver.Signal(); }
    // Enciphering fails, as it does when no key can be made.
    void BreakCipher(bool broken) { m_brokenCipher = broken; }
    LONG Writes() const { return m_writes; }
    LONG FailedWrites() const { return m_failed; }
    // Waits (bounded, for a hang only) for the next write attempt.
    bool WaitForWrite(DWORD ms = 10000) { return m_written.wait(ms); }
    std::wstring Get(const wchar_t* domain, const wchar_t* key) {
        wchar_t* text = nullptr;
        if (!GetString(domain, key, &text)) return L"<missing>";
        std::wstring v = text;
        FreeString(text);
        return v;
    }

protected:
    DWORD Now() override { return m_fakeNow ? m_fakeNow : CConfigInfo::Now(); }
    bool EncipherDocument(const unsigned char* plain, int n, std::vector<unsigned char>& cipher) override {
        return m_brokenCipher ? false : CConfigInfo::EncipherDocument(plain, n, cipher);
    }
    void OnFileWritten(bool written) override {
        InterlockedIncrement(written ? &m_writes : &m_failed);
        m_written.SetEvent();
        if (InterlockedExchange(&m_hold, 0)) m_release.wait(10000);
    }

private:
    volatile DWORD m_fakeNow = 0;
    volatile LONG m_writes = 0;
    volatile LONG m_failed = 0;
    volatile LONG m_hold = 0;
    volatile bool m_brokenCipher = false;
    vorello::unique_event m_written;
    vorello::unique_event m_release;
};

// Stores go through Release, as the library's callers end them.
struct StoreReleaser {
    void operator()(CConfigInfo* s) const { s->Release(); }
};
typedef std::unique_ptr<TestStore, StoreReleaser> StorePtr;

namespace configtest {

inline std::string Utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Enciphers as the store does; with wrongKey, under a key of another record.
inline std::string Encipher(const std::string& plain, bool wrongKey = false) {
    uint32_t record[7];
    for (int i = 0; i < 7; ++i) record[i] = vorello::DataFileKeyRecord()[i];
    if (wrongKey) record[1] ^= 0x01010101u, record[2] ^= 0x10101010u, record[3] ^= 0x5A5A5A5Au;
    std::vector<unsigned char> out(TeaEncryptedLength(static_cast<int>(plain.size())));
    int length = 0;
    CCipherKey key(record);
    TeaEncrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), key.get(),
               out.data(), &length);
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

inline std::string Decipher(const std::string& cipher) {
    std::vector<unsigned char> out(cipher.size() + 20);
    int length = static_cast<int>(out.size());
    CCipherKey key(vorello::DataFileKeyRecord());
    if (!TeaDecrypt(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()),
                    key.get(), out.data(), &length))
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// The document of a store file as text ("" when it does not decipher).
inline std::wstring ReadDocument(const std::wstring& path) {
    std::string plain = Decipher(ScratchDir::ReadAll(path));
    return std::wstring(reinterpret_cast<const wchar_t*>(plain.data()), plain.size() / 2);
}

}  // namespace configtest
