/*
 * Exercises the cache-folder manager end to end: which folder it picks, what it writes to the
 * settings store and the registry, and how it works out sizes. Most tests run on a fixture that
 * gives each test a store of its own in a scratch folder and swaps the drive list and free-space
 * query for functions reading g_drives and g_free. A test fills those globals and the store first,
 * then builds a manager and compares its answers with the store, the registry and the disk. The
 * manager writes a real per-user registry value, so the fixture saves it before each test and puts
 * it back after. The tests near the end use mapped drives, a child process or the process-wide
 * manager, and so undo their own changes.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "cachepathmgr.h"
#include "childprocess.h"
#include "configinfo.h"
#include "handles.h"
#include "importpatch.h"
#include "loglines.h"
#include "misc.h"
#include "scratchdir.h"
#include "syncpoints.h"

namespace {

const wchar_t kPronouncementName[] = L"此为Vorello的缓存目录.txt";
const wchar_t kRegistryKey[] = L"SOFTWARE\\Halvern\\Vorello\\LogConfig";

// The drives and room the manager under test sees.
std::vector<CacheDrive> g_drives;
std::map<std::wstring, unsigned long> g_free;  // volume root -> MiB; missing: the query fails
// Counts the drive scans. Tests compare it with 0 or 1 to prove that a stored folder needs no scan
// and that a chosen one is remembered. It is raised with an interlocked call because one test asks
// from eight threads at once.
volatile LONG g_listCalls = 0;

std::vector<CacheDrive> FakeDrives() {
    InterlockedIncrement(&g_listCalls);
    return g_drives;
}
// The path must equal a key in g_free character for character, trailing backslash included, as in
// "C:\". On a miss freeMB is left as the caller had it and 0 means failure.
int FakeFreeSpace(const CString& path, unsigned long& freeMB) {
    auto it = g_free.find(path.GetString());
    if (it == g_free.end()) return 0;
    freeMB = it->second;
    return 1;
}

// A snapshot of the CACHEPATH value as raw bytes, with present telling a missing value from an
// empty one. The fixture uses it to save and restore; the tests use it to read what the manager
// wrote.
struct RegistryValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    static RegistryValue Read() {
        RegistryValue v;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
        DWORD size = 0;
        // The first query, without a buffer, only fetches the size. The second fills the buffer
        // and decides present, so a value that vanishes or grows between the two counts as absent.
        if (RegQueryValueExW(key, L"CACHEPATH", nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
            v.bytes.resize(size);
            v.present = RegQueryValueExW(key, L"CACHEPATH", nullptr, &v.type, v.bytes.data(), &size) == ERROR_SUCCESS;
            v.bytes.resize(size);
        }
        RegCloseKey(key);
        return v;
    }
    // An absent snapshot deletes the value, which makes RegistryValue{}.Restore() the way to clear
    // it. The key itself is created if missing and stays behind.
    void Restore() const {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (present)
            RegSetValueExW(key, L"CACHEPATH", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        else
            RegDeleteValueW(key, L"CACHEPATH");
        RegCloseKey(key);
    }
    // The length comes from the byte count, so a stored terminator is part of the result: "C:\"
    // saved with its NUL is 8 bytes and gives 4 characters. That is why the tests append L'\0' to
    // the text they expect.
    std::wstring Text() const {
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }
};

// Drives P: and Q:, which tests.cmake maps to folders of the prefix's
// temporary space while these tests run (tests/storage/testdrives.sh).
class TestDrives {
public:
    // Collects the letters that answer as fixed drives, P before Q, with the folder behind each at
    // the same index. A letter that is not mapped is skipped, and Ready() then reports false.
    TestDrives() {
        for (wchar_t letter : {L'P', L'Q'}) {
            wchar_t root[4] = {letter, L':', L'\\', 0};
            if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
            m_letters.push_back(letter);
            // The folder is named by the lower-case letter: L'P' - L'A' is 15, and L'a' + 15 is
            // L'p'.
            m_targets.push_back(std::wstring(L"C:\\windows\\temp\\vc-test-drives\\") + wchar_t(letter - L'A' + L'a'));
            // Wine lists the drives its mount manager found at start; a drive
            // mapped later is announced to this process by hand.
            wchar_t device[3] = {letter, L':', 0};
            // Bit 15 of the mask stands for P and bit 16 for Q. A letter already in the mask is
            // left alone and not put in m_defined, so the destructor takes back only the
            // definitions made here.
            if (!(GetLogicalDrives() & (1u << (letter - L'A'))) && DefineDosDeviceW(0, device, m_targets.back().c_str()))
                m_defined.push_back(letter);
        }
    }
    ~TestDrives() {
        for (wchar_t letter : m_defined) {
            wchar_t device[3] = {letter, L':', 0};
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, device, nullptr);
        }
    }
    // A copy would remove the same drive definitions a second time when it is destroyed.
    TestDrives(const TestDrives&) = delete;
    TestDrives& operator=(const TestDrives&) = delete;
    // Both letters are required, so that Targets()[0] is P's folder and Targets()[1] is Q's
    // whenever this is true.
    bool Ready() const { return m_letters.size() == 2; }
    const std::vector<wchar_t>& Letters() const { return m_letters; }
    const std::vector<std::wstring>& Targets() const { return m_targets; }

private:
    std::vector<wchar_t> m_letters;
    std::vector<std::wstring> m_targets;
    std::vector<wchar_t> m_defined;
};

// Holds what a manager under test needs: scratch folder, data folder path, store and fake drive
// source. Members are initialised in the order they are declared, so scratch has to stay above
// data, which is built from it.
class CachePathMgrTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::wstring data = scratch.Path(L"data\\");
    IConfigInfo* store = nullptr;
    CacheDriveSource source{&FakeDrives, &FakeFreeSpace};
    RegistryValue original;

    void SetUp() override {
        // Taken before anything can fail, because TearDown writes this snapshot back even when
        // SetUp stops at the assertion below. Left at its default, it would delete the user's
        // value.
        original = RegistryValue::Read();
        store = vorello::CreateConfigInfoInFolder(scratch.Folder().c_str(), L"cachepath-test.dat");
        ASSERT_NE(nullptr, store);
        store->SetSaveDisabled(1);
        // These globals outlive the fixture object, so drives, room and scan count from an earlier
        // test have to be dropped here.
        g_drives.clear();
        g_free.clear();
        g_listCalls = 0;
    }
    void TearDown() override {
        // The framework runs TearDown after a failed SetUp too, and store may then still be null.
        if (store) store->Release();
        original.Restore();
    }
    // A folder standing for a drive root, with the room it reports.
    std::wstring Drive(const wchar_t* name, unsigned long freeMB) {
        std::wstring root = scratch.Path(name) + L"\\";
        CreateDirectoryW(root.c_str(), nullptr);
        // The room goes only into the drive list, which the choice of a folder uses. The
        // free-space query reads g_free, so a test of automatic sizes has to fill that as well.
        g_drives.push_back({CString(root.c_str()), freeMB});
        return root;
    }
    // Each call builds a new manager on the same store. Nothing remembered by an earlier manager
    // carries over, but everything written to the store does.
    std::unique_ptr<CCachePathMgr> Make() {
        return std::unique_ptr<CCachePathMgr>(new CCachePathMgr(store, CString(data.c_str()), &source));
    }
    // Reads the path straight from the store, past the manager, to see what was really saved. The
    // text is copied before it is handed back to the store that allocated it.
    std::wstring Stored() {
        wchar_t* text = nullptr;
        if (!store->GetString(L"CachePath.ini", L"Path", &text)) return L"<missing>";
        std::wstring v = text;
        store->FreeString(text);
        return v;
    }
    static bool Hidden(const std::wstring& path) {
        DWORD a = GetFileAttributesW(path.c_str());
        // The failure value has all bits set, the hidden bit among them, so without the first test
        // a missing path would count as hidden.
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
    }
};

// A tenth of a drive's room is what the cache may take. D gives 4000 and E 9000, both above the
// built-in default of 3072, and E wins; F gives 2000 and drops out.
TEST_F(CachePathMgrTest, WithoutStoredFolderTheDriveWithMostRoomIsChosenHiddenAndExplained) {
    std::wstring small = Drive(L"D", 40000);  // room for 4000 MB
    std::wstring large = Drive(L"E", 90000);  // 9000 MB
    std::wstring tight = Drive(L"F", 20000);  // 2000 MB: below the default size
    auto mgr = Make();
    CString chosen = mgr->GetCachePath();
    EXPECT_EQ(CString((large + L"VorelloCache\\").c_str()), chosen);
    EXPECT_TRUE(Hidden(large + L"VorelloCache"));
    // The folders made only to be tested are gone again.
    EXPECT_FALSE(ScratchDir::Exists(small + L"VorelloCache"));
    EXPECT_FALSE(ScratchDir::Exists(tight + L"VorelloCache"));

    std::string text = ScratchDir::ReadAll(large + L"VorelloCache\\" + kPronouncementName);
    ASSERT_GT(text.size(), 3u);
    // The explanation is UTF-8 with a byte order mark. Those three bytes are checked here and
    // skipped in the conversion below, otherwise the body would start with an extra character.
    EXPECT_EQ("\xEF\xBB\xBF", text.substr(0, 3));
    wchar_t wide[1024] = {};
    MultiByteToWideChar(CP_UTF8, 0, text.c_str() + 3, -1, wide, 1023);
    std::wstring body(wide);
    EXPECT_EQ(0u, body.find(L"该目录为Vorello的缓存目录。\r\n保留"));
    // The closing sentence is 13 characters long, so finding it at size minus 13 proves that
    // nothing follows it.
    EXPECT_EQ(body.size() - 13, body.find(L"情况下删除本目录下的文件。")) << body.size();

    EXPECT_EQ(std::wstring(chosen), Stored());
    RegistryValue value = RegistryValue::Read();
    ASSERT_TRUE(value.present);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
    // The text and its terminating NUL.
    EXPECT_EQ((chosen.GetLength() + 1) * sizeof(wchar_t), value.bytes.size());
    EXPECT_EQ(std::wstring(chosen) + L'\0', value.Text());
    EXPECT_EQ(chosen, mgr->GetCachePath());
    // Two calls to GetCachePath, one scan: the second was answered from memory.
    EXPECT_EQ(1, g_listCalls);
}

// D comes first in the list and already has a cache folder, so it wins over E although E has more
// than twice the room. A folder the manager did not make is neither hidden nor given the
// explanation file.
TEST_F(CachePathMgrTest, AnExistingWritableFolderIsTakenAtOnceAndLeftAsItWas) {
    std::wstring first = Drive(L"D", 40000);
    Drive(L"E", 90000);
    ASSERT_TRUE(CreateDirectoryW((first + L"VorelloCache").c_str(), nullptr));
    auto mgr = Make();
    EXPECT_EQ(CString((first + L"VorelloCache\\").c_str()), mgr->GetCachePath());
    EXPECT_FALSE(Hidden(first + L"VorelloCache"));
    EXPECT_FALSE(ScratchDir::Exists(first + L"VorelloCache\\" + kPronouncementName));
}

// A tenth of 1000 is 100 and a tenth of 25000 is 2500, both under the default of 3072, so neither
// drive serves. The failed search also brings the default size down to 2048.
TEST_F(CachePathMgrTest, WithoutRoomAnywhereTheDataFolderIsUsed) {
    Drive(L"D", 1000);
    Drive(L"E", 25000);
    auto mgr = Make();
    EXPECT_EQ(CString((data + L"VorelloCache\\").c_str()), mgr->GetCachePath());
    EXPECT_TRUE(Hidden(data + L"VorelloCache"));
    // The default is never lowered below what the size rules accept.
    EXPECT_EQ(2048, mgr->GetDefaultCacheVolumn());
}

TEST_F(CachePathMgrTest, DriveOfTheDataFolderGetsTheDataFoldersCache) {
    // The first three characters of the data path are its volume root, such as "C:\". With 900000
    // this drive has the most room, yet the cache belongs under the data folder and the root must
    // stay untouched.
    g_drives.push_back({CString(data.substr(0, 3).c_str()), 900000});
    Drive(L"E", 90000);
    auto mgr = Make();
    EXPECT_EQ(CString((data + L"VorelloCache\\").c_str()), mgr->GetCachePath());
    EXPECT_FALSE(ScratchDir::Exists(data.substr(0, 3) + L"VorelloCache"));
}

TEST_F(CachePathMgrTest, StoredFolderIsUsedWhileUsableAndRefreshesTheRegistry) {
    std::wstring stored = scratch.Path(L"stored\\");
    CreateDirectoryW(stored.c_str(), nullptr);
    store->SetString(L"CachePath.ini", L"Path", stored.c_str());
    // Clearing the value first means that the text read back later can only come from this
    // manager's refresh.
    RegistryValue{}.Restore();  // no value
    Drive(L"E", 90000);
    auto mgr = Make();
    EXPECT_EQ(CString(stored.c_str()), mgr->GetCachePath());
    EXPECT_EQ(stored, Stored());
    EXPECT_EQ(stored + L'\0', RegistryValue::Read().Text());
    // A usable stored folder is taken without listing the drives at all, even though E was on
    // offer.
    EXPECT_EQ(0, g_listCalls);
}

TEST_F(CachePathMgrTest, StoredFolderWithoutBackslashComesBackWithOne) {
    std::wstring stored = scratch.Path(L"plain");
    CreateDirectoryW(stored.c_str(), nullptr);
    store->SetString(L"CachePath.ini", L"Path", stored.c_str());
    auto mgr = Make();
    EXPECT_EQ(CString((stored + L"\\").c_str()), mgr->GetCachePath());
    // The backslash is added to the answer only; the text in the store keeps the form it was saved
    // in.
    EXPECT_EQ(stored, Stored());
}

CString g_readOnly;
// Stands in for CreateFileW and refuses write access to paths that begin with g_readOnly. The
// read-only attribute alone does not stop files from being created inside a folder, so the refusal
// has to come from here. Reads and other paths go through to the system.
HANDLE WINAPI RefusingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD creation,
                                  DWORD flags, HANDLE tmpl) {
    if ((access & GENERIC_WRITE) && !g_readOnly.IsEmpty() && CString(name).Find(g_readOnly) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(name, access, share, sa, creation, flags, tmpl);
}

TEST_F(CachePathMgrTest, StoredFolderThatCannotServeIsReplacedByTheDefault) {
    std::wstring large = Drive(L"E", 90000);
    std::wstring readOnly = scratch.Path(L"readonly\\");
    CreateDirectoryW(readOnly.c_str(), nullptr);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    std::wstring thai = scratch.Path(L"\x0E01\x0E32\x0E23\\");  // outside the ANSI code page
    CreateDirectoryW(thai.c_str(), nullptr);
    g_readOnly = readOnly.c_str();
    ImportPatch patch("CreateFileW", reinterpret_cast<void*>(&RefusingCreateFileW));
    ASSERT_TRUE(patch.patched());
    // Four ways for a stored folder to fail: it does not exist, it refuses writes, its name lies
    // outside the ANSI code page, or it is empty. Each round ends with the default written to the
    // store, so the bad path is set anew and a new manager reads it.
    for (const std::wstring& folder : {scratch.Path(L"vanished\\"), readOnly, thai, std::wstring()}) {
        store->SetString(L"CachePath.ini", L"Path", folder.c_str());
        auto mgr = Make();
        EXPECT_EQ(CString((large + L"VorelloCache\\").c_str()), mgr->GetCachePath()) << folder.c_str();
        EXPECT_EQ(large + L"VorelloCache\\", Stored());
        EXPECT_EQ(large + L"VorelloCache\\" + L'\0', RegistryValue::Read().Text());
        EXPECT_FALSE(ScratchDir::Exists(scratch.Path(L"vanished")));
    }
    // The prefix is a global and would reach later tests. The attribute is cleared too, since a
    // read-only folder cannot be removed.
    g_readOnly.Empty();
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CachePathMgrTest, CacheFolderRemovedWhileRunningIsMadeAgain) {
    std::wstring large = Drive(L"E", 90000);
    auto mgr = Make();
    CString chosen = mgr->GetCachePath();
    ASSERT_FALSE(chosen.IsEmpty());
    // RemoveDirectoryW accepts only an empty folder, so the explanation file has to go first.
    DeleteFileW((std::wstring(chosen) + kPronouncementName).c_str());
    SetFileAttributesW(chosen, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(RemoveDirectoryW(chosen));
    EXPECT_EQ(chosen, mgr->GetCachePath());
    EXPECT_TRUE(Hidden(std::wstring(chosen)));
}

// A manager without a store gives empty paths and logs an assertion. The second manager has a
// store, but g_drives is empty here, so the data folder is its only candidate.
TEST_F(CachePathMgrTest, WithoutStoreOrDataFolderThereIsNoCacheFolder) {
    CCachePathMgr noStore(nullptr, CString(data.c_str()), &source);
    LogLines log;
    EXPECT_TRUE(noStore.GetCachePath().IsEmpty());
    EXPECT_TRUE(log.Has(L"Assert failed!!")) << log.All();
    EXPECT_TRUE(noStore.GetZVDLCachePath().IsEmpty());
    EXPECT_TRUE(noStore.GetP2PCachePath().IsEmpty());
    // A data folder that cannot be made: nothing, and nothing cached.
    CCachePathMgr noData(store, CString(L"\\\\?\\Q:\\none\\"), &source);
    EXPECT_TRUE(noData.GetCachePath().IsEmpty());
}

TEST_F(CachePathMgrTest, SubFoldersRetryNumberedNamesWhenTheFirstCannotBeWritten) {
    std::wstring large = Drive(L"E", 90000);
    auto mgr = Make();
    std::wstring cache = std::wstring(mgr->GetCachePath());
    ASSERT_FALSE(cache.empty());
    // A file where the download folder would go.
    ASSERT_TRUE(ScratchDir::WriteAll(cache + L"ZVDL", "in the way"));
    LogLines log;
    EXPECT_EQ(CString((cache + L"ZVDL1\\").c_str()), mgr->GetZVDLCachePath());
    EXPECT_TRUE(log.Has(L"CCachePathMgr::GetZVDLCachePath, writefile error, retry " + cache + L"ZVDL1\\")) << log.All();
    // The peer-to-peer path comes back without a trailing backslash, unlike the cache and download
    // paths.
    EXPECT_EQ(CString((cache + L"downloadproxyNew").c_str()), mgr->GetP2PCachePath());
    EXPECT_TRUE(ScratchDir::Exists(cache + L"downloadproxyNew"));
    // Asking again gives the same numbered folder and does not move on to another number.
    EXPECT_EQ(CString((cache + L"ZVDL1\\").c_str()), mgr->GetZVDLCachePath());
}

// The three getters run before the change so that the test can show which answers follow it. The
// cache and peer-to-peer paths move to the new folder, while the download path stays where it was.
TEST_F(CachePathMgrTest, SetCachePathStoresAndTheNextCallReadsIt) {
    std::wstring large = Drive(L"E", 90000);
    auto mgr = Make();
    CString first = mgr->GetCachePath();
    CString download = mgr->GetZVDLCachePath();
    CString p2p = mgr->GetP2PCachePath();
    std::wstring music = scratch.Path(L"Music");
    CreateDirectoryW(music.c_str(), nullptr);
    LogLines log;
    mgr->SetCachePath(CString(music.c_str()));
    EXPECT_EQ(music, Stored());
    EXPECT_EQ(music + L'\0', RegistryValue::Read().Text());
    EXPECT_TRUE(log.Has(L"[P2P]CCachePathMgr::SetCachePath:" + music)) << log.All();
    EXPECT_EQ(CString((music + L"\\").c_str()), mgr->GetCachePath());
    EXPECT_EQ(download, mgr->GetZVDLCachePath());  // kept
    EXPECT_EQ(CString((music + L"\\downloadproxyNew").c_str()), mgr->GetP2PCachePath());
    EXPECT_NE(first, mgr->GetCachePath());
}

TEST_F(CachePathMgrTest, SetCachePathOfADriveRootMakesItsCacheFolder) {
    TestDrives drives;
    if (!drives.Ready()) GTEST_SKIP() << "drives P: and Q: are mapped by tests/storage/testdrives.sh";
    std::wstring target = drives.Targets()[1];
    auto mgr = Make();
    LogLines log;
    // A bare drive letter, even without its backslash, is not used as the cache itself: "Q:" is
    // stored as "Q:\VorelloCache\".
    mgr->SetCachePath(CString(L"Q:"));
    EXPECT_EQ(L"Q:\\VorelloCache\\", Stored());
    EXPECT_TRUE(ScratchDir::Exists(target + L"\\VorelloCache"));
    EXPECT_TRUE(log.Has(L"[P2P]CCachePathMgr::SetCachePaths1"));
    EXPECT_TRUE(log.Has(L"[P2P]CCachePathMgr::SetCachePaths2"));
    EXPECT_EQ(CString(L"Q:\\VorelloCache\\"), mgr->GetCachePath());
    // The folder behind Q: lies outside the scratch folder, so the test removes what the manager
    // made there.
    SetFileAttributesW((target + L"\\VorelloCache").c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW((target + L"\\VorelloCache").c_str());
}

TEST_F(CachePathMgrTest, WriteTestRunsOncePerFolder) {
    std::wstring later = scratch.Path(L"later\\");
    auto mgr = Make();
    // The folder does not exist yet, so the answer is no, and that answer is remembered by path.
    // Creating the folder afterwards does not change it for this manager.
    EXPECT_FALSE(mgr->IsCacheCanWriteFile(CString(later.c_str())));
    CreateDirectoryW(later.c_str(), nullptr);
    EXPECT_FALSE(mgr->IsCacheCanWriteFile(CString(later.c_str())));  // the first answer stands
    EXPECT_TRUE(mgr->IsCacheCanWriteFile(CString(scratch.Folder().c_str())));
    std::vector<std::wstring> left;
    WIN32_FIND_DATAW fd;
    vorello::unique_find found(FindFirstFileW(scratch.Path(L"TestCache*").c_str(), &fd));
    // The search finds nothing in the folder that just passed, so the write test removed its trial
    // file.
    EXPECT_FALSE(found);
}

TEST_F(CachePathMgrTest, ManualSizeFollowsTheDefaultAndItsBounds) {
    // Automatic sizing is switched off so that the stored volume counts and the room on the drive
    // does not.
    store->SetInt(L"CachePath.ini", L"bCacheSizeAuto", 0);
    // Volumes from 2048 to 1024000 are accepted; 2047 and 1024001 fall back to the default of
    // 3072. A volume equal to the last default is treated as that default and follows the current
    // one, so 5000 with a last default of 5000 gives 3072, while 5000 alone stays 5000.
    struct Case {
        int volume;  // 0: absent
        int last;    // 0: absent
        int expected;
    } cases[] = {
        {0, 0, 3072},        {3072, 0, 3072},     {1000, 0, 3072},   {1024000, 0, 1024000},
        {1024001, 0, 3072},  {5000, 0, 5000},     {5000, 5000, 3072}, {3072, 4096, 3072},
        {2048, 0, 2048},     {2047, 0, 3072},
    };
    for (const Case& c : cases) {
        // The store is shared by all rounds, so keys set by the previous case have to go before a
        // 0 can mean absent.
        store->DeleteKey(L"CachePath.ini", L"Volumn");
        store->DeleteKey(L"zolt_config", L"last_default_cache_size");
        if (c.volume) store->SetInt(L"CachePath.ini", L"Volumn", c.volume);
        if (c.last) store->SetInt(L"zolt_config", L"last_default_cache_size", c.last);
        auto mgr = Make();
        EXPECT_EQ(c.expected, mgr->GetCacheVolumn()) << c.volume << " " << c.last;
        EXPECT_EQ(c.expected, mgr->GetCacheVolumnManual()) << c.volume << " " << c.last;
    }
    auto mgr = Make();
    mgr->SetCacheVolumn(6000);
    EXPECT_EQ(6000, mgr->GetCacheVolumn());
}

TEST_F(CachePathMgrTest, DefaultSizeComesFromTheRemoteConfiguration) {
    auto builtIn = Make();
    EXPECT_EQ(3072, builtIn->GetDefaultCacheVolumn());
    store->SetInt(L"zolt_config", L"default_cache_size", 4096);
    EXPECT_EQ(4096, Make()->GetDefaultCacheVolumn());
    // 100 is under the smallest accepted size and is raised to 2048; it does not fall back to
    // 3072.
    store->SetInt(L"zolt_config", L"default_cache_size", 100);
    EXPECT_EQ(2048, Make()->GetDefaultCacheVolumn());
}

TEST_F(CachePathMgrTest, AutomaticSizeIsAShareOfTheCacheDrivesRoom) {
    Drive(L"E", 90000);
    // Room is looked up by volume root, not by the folder that plays drive E. This key therefore
    // has to be the root of the volume that really holds the scratch folder.
    std::wstring root = scratch.Folder().substr(0, 3);  // the volume the scratch folders are on
    // The share is 30 percent unless configured, kept between 3072 and 51200. 100000 gives 30000;
    // 5000 gives 1500, raised to 3072; 1000000 gives 300000, cut to 51200. A share of 50 percent
    // gives 50000, and a maximum of 20000 cuts 30000 to 20000. A failed query gives 3072.
    struct Case {
        long long freeMB;  // -1: the query fails
        int percent;       // 0: absent
        int maximum;       // 0: absent
        int expected;
    } cases[] = {
        {100000, 0, 0, 30000}, {5000, 0, 0, 3072},    {1000000, 0, 0, 51200}, {-1, 0, 0, 3072},
        {100000, 50, 0, 50000}, {100000, 0, 20000, 20000},
    };
    for (const Case& c : cases) {
        g_free.clear();
        // For -1 the map stays empty, which makes FakeFreeSpace report failure.
        if (c.freeMB >= 0) g_free[root] = static_cast<unsigned long>(c.freeMB);
        store->DeleteKey(L"zolt_config", L"cache_size_free_percent_auto");
        store->DeleteKey(L"zolt_config", L"default_cache_size_max_auto");
        if (c.percent) store->SetInt(L"zolt_config", L"cache_size_free_percent_auto", c.percent);
        if (c.maximum) store->SetInt(L"zolt_config", L"default_cache_size_max_auto", c.maximum);
        auto mgr = Make();
        LogLines log;
        EXPECT_EQ(c.expected, mgr->GetCacheVolumn()) << c.freeMB;
        EXPECT_TRUE(log.Has(L"GetCacheVolumn::nAutoSize = " + std::to_wstring(c.expected))) << log.All();
        // Worked out once: later room does not change it.
        g_free[root] = 400000;
        EXPECT_EQ(c.expected, mgr->GetCacheVolumn());
    }
}

TEST_F(CachePathMgrTest, PeerToPeerShareIsBoundedAndHalvedByTheHttpFallback) {
    // A fixed manual size of 10000 keeps the shares below independent of the drive's room.
    store->SetInt(L"CachePath.ini", L"bCacheSizeAuto", 0);
    store->SetInt(L"CachePath.ini", L"Volumn", 10000);
    // The percentage is held between 0 and 100: 150 gives the full 10000, 40 gives 4000 and -20
    // gives 0. With no setting the whole size is allowed.
    struct Case {
        int percent;  // -1: absent
        int expected;
    } cases[] = {{-1, 10000}, {150, 10000}, {40, 4000}, {-20, 0}};
    for (const Case& c : cases) {
        store->DeleteKey(L"zolt_config", L"p2p_cache_percent");
        if (c.percent != -1) store->SetInt(L"zolt_config", L"p2p_cache_percent", c.percent);
        EXPECT_EQ(c.expected, Make()->GetP2PCacheVolumn()) << c.percent;
    }
    // The HTTP fall-back is a setting of the shared store.
    IConfigInfo* shared = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    ASSERT_NE(nullptr, shared);
    shared->SetInt(L"zolt_config", L"bUseHttpFeedBack", 1);
    store->SetInt(L"zolt_config", L"p2p_cache_percent", 150);
    // The flag sets a ceiling of half the size and does not halve every share: 150 percent is cut
    // from 10000 to 5000, but 30 percent still gives 3000, not 1500.
    EXPECT_EQ(5000, Make()->GetP2PCacheVolumn());
    store->SetInt(L"zolt_config", L"p2p_cache_percent", 30);
    EXPECT_EQ(3000, Make()->GetP2PCacheVolumn());
    // The shared store outlives this test, so the flag must not stay in it.
    shared->DeleteKey(L"zolt_config", L"bUseHttpFeedBack");
}

TEST_F(CachePathMgrTest, ConvertFlagIsStoredAsOne) {
    auto mgr = Make();
    EXPECT_EQ(0, mgr->GetConvertOldTornelCacheFlag());
    mgr->SetConvertOldTornelCacheFlag();
    EXPECT_EQ(1, mgr->GetConvertOldTornelCacheFlag());
    wchar_t* text = nullptr;
    ASSERT_TRUE(store->GetString(L"CachePath.ini", L"Convert", &text));
    EXPECT_STREQ(L"1", text);
    store->FreeString(text);
}

// Even threads ask for the cache folder and odd ones for the download folder, which lies inside
// it, so both routes race to make the first choice. One scan in total shows that a single thread
// chose and the others took its result.
TEST_F(CachePathMgrTest, FirstCallsFromManyThreadsChooseOnce) {
    Drive(L"D", 40000);
    Drive(L"E", 90000);
    auto mgr = Make();
    const int kThreads = 8;
    testsync::Barrier start(kThreads);
    std::vector<CString> seen(kThreads);
    {
        std::vector<std::unique_ptr<testsync::Thread>> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(new testsync::Thread([&, i] {
                start.ArriveAndWait();
                // Each thread writes only its own element, so the vector needs no lock; it is read
                // after the block that owns the threads has closed.
                seen[i] = i % 2 ? mgr->GetZVDLCachePath() : mgr->GetCachePath();
            }));
    }
    CString cache = mgr->GetCachePath();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(i % 2 ? cache + L"ZVDL\\" : cache, seen[i]) << i;
    EXPECT_EQ(1, g_listCalls);
}

// The scan count stays at 1, so the copy took over the remembered folder and did not choose again.
// The assignment target starts without a store or data folder, and its answer can therefore only
// come from the copy.
TEST_F(CachePathMgrTest, CopiesShareTheStoreAndKeepTheCaches) {
    Drive(L"E", 90000);
    auto mgr = Make();
    CString cache = mgr->GetCachePath();
    CCachePathMgr copy(*mgr);
    EXPECT_EQ(cache, copy.GetCachePath());
    EXPECT_EQ(1, g_listCalls);
    CCachePathMgr assigned(nullptr, CString(), nullptr);
    assigned = copy;
    EXPECT_EQ(cache, assigned.GetCachePath());
}

std::vector<wchar_t> g_ownLetters;
// Runs the real scan but keeps only the mapped test drives, so no cache folder appears on another
// drive of the machine. The letters sit in a global because this callback takes no arguments.
std::vector<CacheDrive> OwnDrivesOnly() {
    std::vector<CacheDrive> own;
    for (const CacheDrive& d : CCachePathMgr::ListFixedDrives())
        for (wchar_t letter : g_ownLetters)
            if (d.root[0] == letter) own.push_back(d);
    return own;
}

TEST_F(CachePathMgrTest, DriveScanSeesMappedDrivesAndChoosesAmongThemOnly) {
    TestDrives drives;
    if (!drives.Ready()) GTEST_SKIP() << "drives P: and Q: are mapped by tests/storage/testdrives.sh";
    ASSERT_TRUE(ScratchDir::Exists(drives.Targets()[0]));
    std::vector<CacheDrive> all = CCachePathMgr::ListFixedDrives();
    for (wchar_t letter : drives.Letters()) {
        bool found = false;
        for (const CacheDrive& d : all)
            if (d.root[0] == letter) {
                found = true;
                EXPECT_GT(d.freeMB, 0ul);
            }
        EXPECT_TRUE(found) << static_cast<char>(letter);
    }
    for (const CacheDrive& d : all) EXPECT_NE(L'Z', d.root[0]);  // the host's root is not offered

    g_ownLetters = drives.Letters();
    CacheDriveSource own{&OwnDrivesOnly, nullptr};
    CCachePathMgr mgr(store, CString(data.c_str()), &own);
    CString chosen = mgr.GetCachePath();
    // Equal room on both: the first drive wins.
    wchar_t expected[32];
    _snwprintf(expected, 31, L"%c:\\VorelloCache\\", drives.Letters()[0]);
    // _snwprintf writes no terminator when the text fills its limit, so the last element is set by
    // hand. The path is 16 characters and fits.
    expected[31] = 0;
    EXPECT_EQ(CString(expected), chosen);
    EXPECT_TRUE(ScratchDir::Exists(drives.Targets()[0] + L"\\VorelloCache"));
    EXPECT_FALSE(ScratchDir::Exists(drives.Targets()[1] + L"\\VorelloCache"));
    EXPECT_GT(mgr.GetCacheVolumn(), 0);
    // The manager has finished scanning by now, and the folder it made on the mapped drive is then
    // removed by hand because it lies outside the scratch folder.
    g_ownLetters.clear();
    std::wstring made = drives.Targets()[0] + L"\\VorelloCache";
    DeleteFileW((made + L"\\" + kPronouncementName).c_str());
    SetFileAttributesW(made.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(made.c_str());
}

// The process-wide manager gets no fake drives, so its folder depends on the machine. The test
// checks only that it is one object, that its answer ends in a backslash and that the answer is
// stable.
TEST(CachePathMgrInstance, OneManagerWhoseFolderEndsWithABackslash) {
    CCachePathMgr& first = CCachePathMgr::Instance();
    EXPECT_EQ(&first, &CCachePathMgr::Instance());
    CString cache = first.GetCachePath();
    ASSERT_FALSE(cache.IsEmpty());
    EXPECT_EQ(L'\\', cache[cache.GetLength() - 1]);
    EXPECT_EQ(cache, first.GetCachePath());
}

}  // namespace

namespace {

TEST_F(CachePathMgrTest, WriteTestFileHeldByAnotherCounts) {
    std::wstring folder = scratch.Path(L"held\\");
    CreateDirectoryW(folder.c_str(), nullptr);
    // This has to be the very name the manager's write test uses, process id included. With
    // another name the two would not collide and the test would prove nothing.
    std::wstring file = folder + L"TestCache" + std::to_wstring(GetCurrentProcessId()) + L".dat";
    // Share mode 0 keeps others from opening the file while held lives, so the manager's attempt
    // fails with a sharing violation. The folder must still count as writable.
    vorello::unique_handle held(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_TRUE(Make()->IsCacheCanWriteFile(CString(folder.c_str())));
}

TEST(CachePathMgrOldCache, OldAcceleratorFolderOnlyWhenItExists) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE));
    std::wstring folder = std::wstring(appData) + L"\\Halvern\\Vorello\\TornelCache\\";
    CCachePathMgr mgr(nullptr, CString(), nullptr);
    // If the user already has this folder, the test neither creates nor removes it and checks only
    // the positive answer.
    bool existed = ScratchDir::Exists(folder);
    if (!existed) {
        EXPECT_EQ(L"", mgr.GetOldTornelCachePath());
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    }
    EXPECT_EQ(folder, mgr.GetOldTornelCachePath());
    if (!existed) RemoveDirectoryW(folder.c_str());
}

// Systems before 5.2 named the old cache folder in the registry; later ones
// keep it in the application-data folder. Each version is asked in a fresh
// process, to which Wine reports the version set for its program name.
TEST(CachePathMgrOldCache, RegistryNamesTheFolderOnlyBeforeVersion52) {
    ScratchDir scratch;
    const std::wstring named = scratch.Path(L"tornel\\");
    ASSERT_TRUE(CreateDirectoryW(named.c_str(), nullptr));
    vorello::unique_hkey product;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Halvern\\Vorello", 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, product.put(), nullptr));
    const std::wstring value = named.substr(0, named.size() - 1);  // the backslash is added
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(product.get(), L"TornelCachePath", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE));
    const std::wstring later = std::wstring(appData) + L"\\Halvern\\Vorello\\TornelCache\\";
    // On later versions the right answer depends on whether the application-data folder exists on
    // this machine, so it is worked out before the rounds begin.
    const std::wstring laterAnswer = ScratchDir::Exists(later) ? later : L"";
    const wchar_t kProbeKey[] = L"Software\\Wine\\AppDefaults\\vc-oldcache-probe.exe";
    const struct {
        const wchar_t* version;
        bool fromRegistry;
    } cases[] = {{L"win2k", true}, {L"winxp", true}, {L"win2003", false}, {L"win10", false}};
    // Each round sets the version for the probe's program name, starts the probe and reads the
    // path it wrote. The same registry value is present throughout, so only the reported version
    // can change the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.version).GetString());
        {
            vorello::unique_hkey probe;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kProbeKey, 0, nullptr, 0, KEY_SET_VALUE,
                                                     nullptr, probe.put(), nullptr));
            RegSetValueExW(probe.get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                           static_cast<DWORD>((wcslen(c.version) + 1) * sizeof(wchar_t)));
        }
        const std::wstring out = scratch.Path(L"answer.bin");
        // The answer of the previous round has to go, or a probe that wrote nothing could pass on
        // old bytes.
        DeleteFileW(out.c_str());
        EXPECT_EQ(0, vctest::RunChild(L"vc-oldcache-probe.exe", L"\"" + out + L"\""));
        const std::string bytes = ScratchDir::ReadAll(out);
        // The file holds bare wide characters without a terminator, so the length comes from its
        // size; an empty file is an empty answer.
        const std::wstring answer(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        EXPECT_EQ(c.fromRegistry ? named : laterAnswer, answer);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, kProbeKey);
    RegDeleteValueW(product.get(), L"TornelCachePath");
}

}  // namespace

namespace {

// The logger asks for the cache folder while it holds its own lock, so a line
// the manager wrote while holding its lock could deadlock the two. The line
// callback stands in for such a logger: on each line it asks the manager from
// another thread and waits for the answer.
CCachePathMgr* g_asked = nullptr;
volatile LONG g_linesSeen = 0, g_answersLate = 0;

DWORD WINAPI AskCachePath(void*) {
    g_asked->GetCachePath();
    return 0;
}

// If the manager logged while holding its lock, the new thread would wait for that lock while this
// callback waits for the thread. The limit of 5000 ms turns such a deadlock into a counted late
// answer, so the test fails and does not hang.
void __cdecl AskOnEveryLine(unsigned long, const wchar_t*) {
    InterlockedIncrement(&g_linesSeen);
    vorello::unique_handle t(CreateThread(nullptr, 0, &AskCachePath, nullptr, 0, nullptr));
    if (WaitForSingleObject(t.get(), 5000) != WAIT_OBJECT_0) InterlockedIncrement(&g_answersLate);
}

TEST_F(CachePathMgrTest, LinesAreWrittenWithTheLockReleased) {
    Drive(L"E", 90000);
    auto mgr = Make();
    g_asked = mgr.get();
    g_linesSeen = g_answersLate = 0;
    // The folder is chosen before the callback is installed, so the lines counted below come from
    // the three calls that follow.
    std::wstring cache = std::wstring(mgr->GetCachePath());
    ASSERT_TRUE(ScratchDir::WriteAll(cache + L"ZVDL", "in the way"));
    vorello::InitLog(&AskOnEveryLine);
    mgr->GetZVDLCachePath();                        // a retry line
    mgr->SetCachePath(CString(scratch.Path(L"Music").c_str()));  // its lines
    mgr->GetCacheVolumn();                          // the size line
    // The callback uses g_asked, so it has to be taken out before the pointer is cleared and the
    // manager destroyed.
    vorello::InitLog(static_cast<VorelloLogCallback>(nullptr));
    // At least one line from each of the three calls; without this check, a late count of 0 could
    // simply mean that nothing was logged.
    EXPECT_GE(g_linesSeen, 3);
    EXPECT_EQ(0, g_answersLate);
    g_asked = nullptr;
}

}  // namespace

// The process-wide manager uses the registry's "ConfigInfo" only while the
// registry holds it: after the release it answers without a store, and it
// takes the next store the registry makes.
TEST(CachePathMgrStore, SizesAfterTheSharedStoresWereReleased) {
    CCachePathMgr& manager = CCachePathMgr::Instance();
    // Read while the first store is still there, to compare with the answer after its release. The
    // writes use offsets of 100, 200 and 300, so the value read at the end shows which of them
    // arrived.
    const int defaultSize = manager.GetDefaultCacheVolumn();
    manager.SetCacheVolumn(defaultSize + 100);
    vorello::ReleaseSharedInstance();
    EXPECT_EQ(manager.GetCacheVolumnManual(), defaultSize);  // nothing stored to read
    manager.SetCacheVolumn(defaultSize + 200);               // goes nowhere, harms nothing
    EXPECT_GT(manager.GetCacheVolumn(), 0);

    // Asking the registry makes a new store. The manager is not told of it, and the next write has
    // to find it by itself.
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    ASSERT_NE(store, nullptr);
    manager.SetCacheVolumn(defaultSize + 300);
    int stored = 0;
    ASSERT_TRUE(store->GetInt(L"CachePath.ini", L"Volumn", &stored));
    EXPECT_EQ(stored, defaultSize + 300);
}
