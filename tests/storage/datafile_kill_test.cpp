// Programs that write an enciphered data file or the jump-target store in a
// loop are killed at random moments; every time, what they leave loads as
// the content of one whole generation, never an older one than before.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "datapayload.h"
#include "encryptfile.h"
#include "jumptotarget.h"
#include "scratchdir.h"

namespace {

const int kKills = 50;

// Starts the saver in the mode over the folder, kills it at a random moment
// after its first writes, and hands the folder to check, which gives the
// generation it loaded (0: none).
void KillWhileSaving(const wchar_t* mode, const std::function<unsigned long(const std::wstring&)>& check) {
    ScratchDir dir;
    wchar_t eventName[64];
    _snwprintf(eventName, 63, L"vc-data-saver-ready-%lu", GetCurrentProcessId());
    eventName[63] = 0;
    vorello::unique_event ready(CreateEventW(nullptr, FALSE, FALSE, eventName));
    ASSERT_TRUE(ready);
    srand(GetTickCount());
    unsigned long last = 0;
    const std::wstring folder = dir.Folder();
    for (int kill = 0; kill < kKills; ++kill) {
        // The folder ends with a backslash: doubled, so it does not escape the quote.
        vorello::unique_handle process(
            vctest::StartChild(L"vc-data-saver.exe", std::wstring(mode) + L" \"" + folder + L"\\\" " + eventName));
        ASSERT_TRUE(process);
        ASSERT_TRUE(ready.wait(30000)) << "kill " << kill;
        Sleep(rand() % 40);
        ASSERT_TRUE(TerminateProcess(process.get(), 9));
        ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
        unsigned long generation = check(folder);
        ASSERT_NE(generation, 0u) << "kill " << kill;
        EXPECT_GE(generation, last) << "kill " << kill;
        last = generation;
    }
    EXPECT_GT(last, static_cast<unsigned long>(kKills));
}

TEST(DataFileKill, EncipheredDataFileKilledWhileSavingAlwaysLoadsWholeContent) {
    KillWhileSaving(L"encrypt", [](const std::wstring& folder) -> unsigned long {
        CSimpleRefCnt<CEncryptFile> file = vorello::GetEncryptFile((folder + L"kill.enc").c_str(), 0);
        if (!file) return 0;
        CStringW text;
        file->LoadData(text);
        return datapayload::GenerationOf(text.GetString());
    });
}

TEST(DataFileKill, JumpTargetStoreKilledWhileSavingAlwaysLoadsWholeContent) {
    KillWhileSaving(L"jump", [](const std::wstring& folder) -> unsigned long {
        if (ScratchDir::Exists(folder + L"JumpToTarget.dat.bad")) return 0;
        CJumpToTarget* store = new CJumpToTarget(folder.c_str());
        std::vector<JumpTargetItem> items;
        store->GetItems(items);
        store->Release();
        if (items.size() != static_cast<size_t>(datapayload::kJumpItems)) return 0;
        unsigned long generation = items[0].Inid;
        CStringW url = datapayload::ForGeneration(generation).substr(0, 400).c_str();
        for (int i = 0; i < datapayload::kJumpItems; ++i)
            if (items[i].Inid != generation || items[i].SourceCat != i || items[i].TargetUrl != url) return 0;
        return generation;
    });
}

}  // namespace
