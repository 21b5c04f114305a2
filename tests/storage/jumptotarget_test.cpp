// The jump-target store: its file format, the backup, damaged, held and
// hostile files, the background saver and the name it is made by.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "configinfofixture.h"
#include "dllmain.h"
#include "fileholder.h"
#include "jumptotarget.h"
#include "scratchdir.h"

namespace {

class TestJumpStore : public CJumpToTarget {
public:
    explicit TestJumpStore(const std::wstring& folder) : CJumpToTarget(folder.c_str()) {
        m_written.create(false, false);
    }
    bool WaitForWrite(DWORD ms = 10000) { return m_written.wait(ms); }
    LONG Writes() const { return m_writes; }

protected:
    void OnFileWritten(bool written) override {
        if (written) InterlockedIncrement(&m_writes);
        m_written.SetEvent();
    }

private:
    vorello::unique_event m_written;
    volatile LONG m_writes = 0;
};

struct JumpReleaser {
    void operator()(CJumpToTarget* s) const { s->Release(); }
};
typedef std::unique_ptr<TestJumpStore, JumpReleaser> JumpPtr;

JumpTargetItem Item(unsigned int id, const wchar_t* url) {
    JumpTargetItem item;
    item.Inid = id;
    item.SourceCat = -3;
    item.TargetUrl = url;
    item.Webview = 2;
    item.PexiUin = 0xFFFFFFFFFFFFFFF0ull;
    item.PexiSongid = 0x123456789ull;
    item.LocalUrl = L"file:///C:/\u97f3\u4e50/a.html";
    item.strPpurlListID = L"list-9";
    return item;
}

std::vector<JumpTargetItem> ItemsOf(CJumpToTarget* store) {
    std::vector<JumpTargetItem> items;
    store->GetItems(items);
    return items;
}

std::string PlainOf(const std::wstring& path) { return configtest::Decipher(ScratchDir::ReadAll(path)); }

void WriteDocument(const std::wstring& path, const std::string& json) {
    ASSERT_TRUE(ScratchDir::WriteAll(path, configtest::Encipher(json)));
}

const char kOneItem[] = "{\"JumpToTarget\":[{\"Inid\":41,\"TargetUrl\":\"http://one\"}]}";
const char kTwoItems[] =
    "{\"JumpToTarget\":[{\"Inid\":1,\"TargetUrl\":\"http://a\"},{\"Inid\":2,\"TargetUrl\":\"http://b\"}]}";

TEST(JumpToTarget, ListRoundTripsThroughTheEncipheredJsonFile) {
    ScratchDir dir;
    {
        JumpPtr store(new TestJumpStore(dir.Folder()));
        EXPECT_EQ(store->GetPath(), CStringW(dir.Path(L"JumpToTarget.dat").c_str()));
        EXPECT_EQ(store->GetBackupPath(), CStringW(dir.Path(L"_JumpToTarget.dat").c_str()));
        EXPECT_TRUE(ItemsOf(store.get()).empty());
        // U+0E01 is not in GBK: stored as the code page's replacement.
        store->SetItems({Item(7, L"http://\u6b4c/\u0e01"), Item(8, L"http://b")});
        ASSERT_TRUE(store->Save(store->GetPath()));
    }
    // The format other readers rely on: GBK strings, 64-bit numbers.
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(PlainOf(dir.Path(L"JumpToTarget.dat")), root));
    ASSERT_TRUE(root["JumpToTarget"].isArray());
    ASSERT_EQ(root["JumpToTarget"].size(), 2u);
    const Json::Value& first = root["JumpToTarget"][0];
    EXPECT_EQ(first["Inid"].asUInt(), 7u);
    EXPECT_EQ(first["PexiUin"].asUInt64(), 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(first["TargetUrl"].asString(), "http://\xb8\xe8/?");
    EXPECT_EQ(first["strPpurlListID"].asString(), "list-9");

    JumpPtr again(new TestJumpStore(dir.Folder()));
    std::vector<JumpTargetItem> items = ItemsOf(again.get());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Inid, 7u);
    EXPECT_EQ(items[0].SourceCat, -3);
    EXPECT_EQ(items[0].Webview, 2);
    EXPECT_EQ(items[0].PexiUin, 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(items[0].PexiSongid, 0x123456789ull);
    EXPECT_EQ(items[0].TargetUrl, CStringW(L"http://\u6b4c/?"));
    EXPECT_EQ(items[0].LocalUrl, CStringW(L"file:///C:/\u97f3\u4e50/a.html"));
    EXPECT_EQ(items[0].strPpurlListID, CStringW(L"list-9"));
    EXPECT_EQ(items[1].TargetUrl, CStringW(L"http://b"));
}

TEST(JumpToTarget, MembersMissingOrOfAnotherTypeReadAsEmpty) {
    ScratchDir dir;
    WriteDocument(dir.Path(L"JumpToTarget.dat"),
                  "// written by hand\n{\"JumpToTarget\":[{\"Inid\":5,\"TargetUrl\":\"u\",\"strPpurlListID\":12},"
                  "{\"Inid\":\"six\",\"SourceCat\":-1.5e30,\"PexiUin\":-4,\"TargetUrl\":7},\"not an object\"]}");
    JumpPtr store(new TestJumpStore(dir.Folder()));
    std::vector<JumpTargetItem> items = ItemsOf(store.get());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Inid, 5u);
    EXPECT_EQ(items[0].Webview, 0);  // missing numbers read as 0
    EXPECT_EQ(items[0].strPpurlListID, CStringW());
    EXPECT_EQ(items[1].Inid, 0u);
    EXPECT_EQ(items[1].SourceCat, 0);
    EXPECT_EQ(items[1].PexiUin, 0u);
    EXPECT_EQ(items[1].TargetUrl, CStringW());
    EXPECT_EQ(items[2].Inid, 0u);
    // A document whose list is not an array is an empty list, not damage.
    WriteDocument(dir.Path(L"JumpToTarget.dat"), "{\"JumpToTarget\":{\"Inid\":1}}");
    WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
    JumpPtr other(new TestJumpStore(dir.Folder()));
    EXPECT_TRUE(ItemsOf(other.get()).empty());
}

// An empty list is a 16-byte file of an empty plaintext, and reads back as an
// empty list, not as damage that would bring back the backup.
TEST(JumpToTarget, EmptyListSavesAndLoadsAsEmpty) {
    ScratchDir dir;
    WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
    {
        JumpPtr store(new TestJumpStore(dir.Folder()));
        store->SetItems({});
        ASSERT_TRUE(store->Save(store->GetPath()));
    }
    EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"JumpToTarget.dat")).size(), 16u);
    JumpPtr again(new TestJumpStore(dir.Folder()));
    EXPECT_TRUE(ItemsOf(again.get()).empty());
    // A zero-byte file is empty content too.
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"JumpToTarget.dat"), ""));
    WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
    JumpPtr zero(new TestJumpStore(dir.Folder()));
    EXPECT_TRUE(ItemsOf(zero.get()).empty());
}

// The first save keeps the earlier file as the backup; the backup goes at
// release only after a write that was read back whole.
TEST(JumpToTarget, FirstSaveKeepsTheBackupUntilAWholeWrite) {
    ScratchDir dir;
    const std::wstring main = dir.Path(L"JumpToTarget.dat"), backup = dir.Path(L"_JumpToTarget.dat");
    WriteDocument(main, kOneItem);
    const std::string earlier = ScratchDir::ReadAll(main);
    TestJumpStore* store = new TestJumpStore(dir.Folder());
    store->SetItems({Item(1, L"http://new")});
    ASSERT_TRUE(store->Save(store->GetPath()));
    EXPECT_EQ(ScratchDir::ReadAll(backup), earlier);
    store->SetItems({Item(2, L"http://newer")});
    ASSERT_TRUE(store->Save(store->GetPath()));
    EXPECT_EQ(ScratchDir::ReadAll(backup), earlier);  // only the first save moves it
    store->Release();
    EXPECT_FALSE(ScratchDir::Exists(backup));
    JumpPtr again(new TestJumpStore(dir.Folder()));
    ASSERT_EQ(ItemsOf(again.get()).size(), 1u);
    EXPECT_EQ(ItemsOf(again.get())[0].Inid, 2u);
}

// After a failed write the file on disk is the only whole copy of the newest
// list: the backup stays too.
TEST(JumpToTarget, FailedWriteReportsFailureAndKeepsBothFiles) {
    ScratchDir dir;
    const std::wstring main = dir.Path(L"JumpToTarget.dat"), backup = dir.Path(L"_JumpToTarget.dat");
    WriteDocument(main, kOneItem);
    const std::string earlier = ScratchDir::ReadAll(main);
    TestJumpStore* store = new TestJumpStore(dir.Folder());
    store->SetItems({Item(1, L"http://new")});
    ASSERT_TRUE(store->Save(store->GetPath()));
    const std::string saved = ScratchDir::ReadAll(main);
    store->SetItems({Item(2, L"http://newer")});
    {
        FileHolder holder(main);
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(store->Save(store->GetPath()));
    }
    store->Release();
    EXPECT_EQ(ScratchDir::ReadAll(main), saved);
    EXPECT_EQ(ScratchDir::ReadAll(backup), earlier);
}

// A file held when the first save wants to copy it is copied at a later save.
TEST(JumpToTarget, BackupOfAHeldFileIsMadeAtTheNextSave) {
    ScratchDir dir;
    const std::wstring main = dir.Path(L"JumpToTarget.dat"), backup = dir.Path(L"_JumpToTarget.dat");
    WriteDocument(main, kOneItem);
    const std::string earlier = ScratchDir::ReadAll(main);
    JumpPtr store(new TestJumpStore(dir.Folder()));
    store->SetItems({Item(1, L"http://new")});
    {
        FileHolder holder(main);
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(store->Save(store->GetPath()));
    }
    EXPECT_FALSE(ScratchDir::Exists(backup));
    ASSERT_TRUE(store->Save(store->GetPath()));
    EXPECT_EQ(ScratchDir::ReadAll(backup), earlier);
}

// Damage: the backup serves, the damaged file is set aside. A file that
// cannot be read now is not damage: nothing is restored over it, and a save
// of the list nobody set does not write over it.
TEST(JumpToTarget, DamagedFilesFallBackToTheBackupAndHeldFilesAreLeftAlone) {
    std::string valid = configtest::Encipher(kTwoItems);
    std::string flipped = valid;
    flipped[flipped.size() - 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (int n = 1; n <= 15; n += 2) cases.push_back({"short file", std::string(n, 'J')});
    cases.push_back({"length not a multiple of 8", valid + "x"});
    cases.push_back({"last block flipped", flipped});
    cases.push_back({"another key", configtest::Encipher(kTwoItems, true)});
    cases.push_back({"valid cipher text of garbage", configtest::Encipher("\x01\xfe garbage {[")});
    cases.push_back({"UTF-16 text", configtest::Encipher(configtest::Utf16Bytes(L"{\"JumpToTarget\":[]}"))});
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::wstring main = dir.Path(L"JumpToTarget.dat");
        ASSERT_TRUE(ScratchDir::WriteAll(main, c.bytes));
        WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
        JumpPtr store(new TestJumpStore(dir.Folder()));
        std::vector<JumpTargetItem> items = ItemsOf(store.get());
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].Inid, 41u) << c.what;
        EXPECT_EQ(ScratchDir::ReadAll(main + L".bad"), c.bytes) << c.what;
        EXPECT_EQ(PlainOf(main), kOneItem) << c.what;
    }
    {
        // Damage without a backup: an empty list, the file left as it is.
        ScratchDir dir;
        ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"JumpToTarget.dat"), flipped));
        JumpPtr store(new TestJumpStore(dir.Folder()));
        EXPECT_TRUE(ItemsOf(store.get()).empty());
        EXPECT_EQ(ScratchDir::ReadAll(dir.Path(L"JumpToTarget.dat")), flipped);
    }
    {
        // Missing with a backup: restored from it, the backup kept.
        ScratchDir dir;
        WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
        JumpPtr store(new TestJumpStore(dir.Folder()));
        EXPECT_EQ(ItemsOf(store.get()).size(), 1u);
        EXPECT_EQ(PlainOf(dir.Path(L"JumpToTarget.dat")), kOneItem);
        EXPECT_EQ(PlainOf(dir.Path(L"_JumpToTarget.dat")), kOneItem);
    }
    for (const wchar_t* how : {L"exclusive", L"locked"}) {
        ScratchDir dir;
        const std::wstring main = dir.Path(L"JumpToTarget.dat");
        ASSERT_TRUE(ScratchDir::WriteAll(main, valid));
        WriteDocument(dir.Path(L"_JumpToTarget.dat"), kOneItem);
        FileHolder holder(main, how);
        ASSERT_TRUE(holder.Held()) << how;
        JumpPtr store(new TestJumpStore(dir.Folder()));
        EXPECT_TRUE(ItemsOf(store.get()).empty()) << how;
        holder.Release();
        EXPECT_FALSE(store->Save(store->GetPath())) << how;
        EXPECT_EQ(ScratchDir::ReadAll(main), valid) << how;
        EXPECT_FALSE(ScratchDir::Exists(main + L".bad")) << how;
        // A list the client set is its own: that one is written.
        store->SetItems({Item(3, L"http://set")});
        EXPECT_TRUE(store->Save(store->GetPath())) << how;
    }
}

TEST(JumpToTarget, StartSavesOnOneBackgroundWorker) {
    ScratchDir dir;
    JumpPtr store(new TestJumpStore(dir.Folder()));
    store->SetItems({Item(11, L"http://bg")});
    EXPECT_TRUE(store->Start());
    EXPECT_TRUE(store->Start());
    ASSERT_TRUE(store->WaitForWrite());
    LONG writes = store->Writes();
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 2);
    JumpPtr again(new TestJumpStore(dir.Folder()));
    ASSERT_EQ(ItemsOf(again.get()).size(), 1u);
    EXPECT_EQ(ItemsOf(again.get())[0].Inid, 11u);
}

TEST(JumpToTarget, IsMadeByItsName) {
    IJumpToTarget* store = static_cast<IJumpToTarget*>(vorello::CreateInstance("JumpToTarget"));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetModuleInstance(), vorello::GetLibraryInstance());
    std::vector<JumpTargetItem> items(1, JumpTargetItem());
    EXPECT_EQ(items[0].Webview, -1);
    store->SetItems(items);
    std::vector<JumpTargetItem> back;
    EXPECT_TRUE(store->GetItems(back));
    EXPECT_EQ(back.size(), 1u);
    store->Release();
    IJumpToTarget* lower = static_cast<IJumpToTarget*>(vorello::CreateInstance("jumptotarget"));
    ASSERT_NE(lower, nullptr);
    lower->Release();
}

}  // namespace
