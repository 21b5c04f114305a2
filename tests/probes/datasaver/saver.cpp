// vc-data-saver <encrypt|jump|exit|flush> <folder> <ready event name>
// encrypt: replaces the content of the enciphered data file "kill.enc" in
// <folder> and forces it to disk, over and over. jump: replaces the list of a
// jump-target store over <folder> and saves it, over and over. Each content
// names its generation (one more than what it found); the ready event is set
// after a few writes, then the program runs until it is killed. exit: changes
// the cached "kill.enc" to generation 7 and ends without writing it. flush:
// changes it to generation 9 under a 50 ms flush interval and waits.
#include <windows.h>

#include <string>
#include <vector>

#include "datapayload.h"
#include "encryptfile.h"
#include "jumptotarget.h"

namespace {

class SavingJumpStore : public CJumpToTarget {
public:
    explicit SavingJumpStore(const wchar_t* folder) : CJumpToTarget(folder) {}
    LONG Writes() const { return m_writes; }

protected:
    void OnFileWritten(bool written) override {
        if (written) InterlockedIncrement(&m_writes);
    }

private:
    volatile LONG m_writes = 0;
};

int RunEncrypt(const std::wstring& folder, HANDLE ready) {
    const std::wstring path = folder + L"kill.enc";
    CSimpleRefCnt<CEncryptFile> file = vorello::GetEncryptFile(path.c_str(), 1);
    if (!file) return 4;
    CStringW text;
    file->LoadData(text);
    unsigned long generation = datapayload::GenerationOf(text.GetString());
    for (int round = 1;; ++round) {
        std::wstring next = datapayload::ForGeneration(++generation);
        file->SaveData(CStringW(next.c_str()));
        vorello::ForceSynOneEcryptFileToDisk(path.c_str());
        if (round == 3) SetEvent(ready);
    }
}

int RunJump(const std::wstring& folder, HANDLE ready) {
    SavingJumpStore* store = new SavingJumpStore(folder.c_str());
    std::vector<JumpTargetItem> items;
    store->GetItems(items);
    unsigned long generation = items.empty() ? 0 : items[0].Inid;
    for (;;) {
        ++generation;
        items.assign(datapayload::kJumpItems, JumpTargetItem());
        for (int i = 0; i < datapayload::kJumpItems; ++i) {
            items[i].Inid = generation;
            items[i].SourceCat = i;
            items[i].TargetUrl = datapayload::ForGeneration(generation).substr(0, 400).c_str();
        }
        store->SetItems(items);
        store->Save(store->GetPath());
        if (store->Writes() == 3) SetEvent(ready);
    }
}

// Leaves a changed cached file (and one reference to it) behind when the
// program ends, for the library's write at unload.
int RunExit(const std::wstring& folder) {
    const std::wstring path = folder + L"kill.enc";
    CSimpleRefCnt<CEncryptFile>* held = new CSimpleRefCnt<CEncryptFile>(vorello::GetEncryptFile(path.c_str(), 1));
    if (!*held) return 4;
    (*held)->SaveData(CStringW(datapayload::ForGeneration(7).c_str()));
    return 0;
}

// With a short flush interval: changes a kept file, lets only the cache hold
// it and sets the ready event; the background flush must write it.
int RunFlush(const std::wstring& folder, HANDLE ready) {
    CEncryptFile::m_dwFlushIntervalMs = 50;
    const std::wstring path = folder + L"kill.enc";
    {
        CSimpleRefCnt<CEncryptFile> file = vorello::GetEncryptFile(path.c_str(), 1);
        if (!file) return 4;
        file->SaveData(CStringW(datapayload::ForGeneration(9).c_str()));
    }
    SetEvent(ready);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    if (std::wstring(argv[1]) == L"exit") return RunExit(argv[2]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (!ready) return 3;
    std::wstring mode = argv[1];
    if (mode == L"encrypt") return RunEncrypt(argv[2], ready);
    if (mode == L"jump") return RunJump(argv[2], ready);
    if (mode == L"flush") return RunFlush(argv[2], ready);
    return 2;
}
