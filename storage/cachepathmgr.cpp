/*
 * Decides where downloaded data is cached on disk and how many megabytes it may take. A folder
 * comes from the settings store when it is still usable, otherwise from a comparison of the fixed
 * drives, and is then remembered in the store, the registry and m_strCachePath. Sizes come from
 * the store too, or from a share of the free space on the cache drive. Helpers ending in Locked
 * expect the caller to hold m_lock; GetCachePath and similar entry points call RefreshStore first,
 * then declare a Pending, then take the lock, so that log lines go out after it is released.
 */
#include "cachepathmgr.h"

#include <atlbase.h>
#include <io.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>

#include "configinfo.h"
#include "handles.h"
#include "loger.h"
#include "misc.h"
#include "storage/upcalls.h"
#include "zvconvert.h"

namespace {

const wchar_t kDomain[] = L"CachePath.ini";
const wchar_t kZolt[] = L"zolt_config";
const wchar_t kCacheFolderName[] = L"VorelloCache\\";
// Cache sizes are in megabytes, the unit of CacheDrive::freeMB that they are compared with.
const int kBuiltInDefaultSize = 3072;
const int kMinCacheSize = 2048;
const int kMaxManualSize = 1024000;
const wchar_t kPronouncementName[] = L"此为Vorello的缓存目录.txt";
const wchar_t kPronouncement[] =
    L"该目录为Vorello的缓存目录。\r\n保留该目录下的文件可以减少您收听歌曲时等待缓冲的时间，也可以供Vorello客户端在未"
    L"联网状态下收听您最近听过的歌曲。如果磁盘空间不足，可以在关闭Vorello客户端的情况下删除本目录下的文件。";

// Mode 0 asks for existence only, so a plain file or a read-only folder passes; WriteTestLocked
// answers the question of writing.
bool Exists(const CString& path) { return !path.IsEmpty() && _waccess(path, 0) == 0; }

// Every level of a folder path, made with the plain system call (nothing
// here logs: the manager's lock may be held).
bool CreateDirectoryTree(CString path) {
    // "D:\a\b" gains a final backslash, then "D:" is skipped and "D:\a" and "D:\a\b" are made in
    // turn. A path that starts with a backslash, such as a network share, yields an empty first
    // level and fails.
    if (path.IsEmpty()) return false;
    if (path[path.GetLength() - 1] != L'\\') path += L'\\';
    for (int pos = path.Find(L'\\'); pos >= 0; pos = path.Find(L'\\', pos + 1)) {
        CString level = path.Left(pos);
        if (level.IsEmpty()) return false;
        if (level.GetLength() == 2 && level[1] == L':') continue;  // the drive itself
        if (_waccess(level, 0) == 0) continue;
        // Another thread or process may make the level between the check and this call, so
        // "already exists" counts as success.
        if (!CreateDirectoryW(level, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

// Empty stays empty, so a missing folder never turns into "\", the root of the current drive.
CString WithSlash(CString folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
    return folder;
}

int SystemFreeSpace(const CString& path, unsigned long& freeMB) {
    return vorello::upcall::VolumeFreeMB(path, freeMB) ? 1 : 0;
}

}  // namespace

// Holds log lines and assertions while the manager's lock is held. It has to be declared before
// the lock object: locals are destroyed in reverse order, so the lock is released first and the
// destructor below logs afterwards, on early returns too.
struct CCachePathMgr::Pending {
    struct Line {
        unsigned long level;
        CString text;
        bool assertion;
    };
    std::vector<Line> lines;
    void Log(unsigned long level, const CString& text) { lines.push_back({level, text, false}); }
    void Assert(const CString& expression) { lines.push_back({4, expression, true}); }
    ~Pending() {
        for (const Line& line : lines) {
            if (line.assertion)
                vorello::ReportAssert("cachepathmgr", __LINE__, line.text);
            else
                vorello::WriteLog(1, line.level, L"%s", (const wchar_t*)line.text);
        }
    }
};

// ---------------------------------------------------------------- instance

namespace {

// Published with release order and read with acquire order, so a thread that sees the pointer also
// sees the finished object.
std::atomic<CCachePathMgr*> g_instance{nullptr};

// Deletes the manager when the library unloads.
struct InstanceOwner {
    ~InstanceOwner() { delete g_instance.exchange(nullptr); }
} g_instanceOwner;

}  // namespace

CCachePathMgr& CCachePathMgr::Instance() {
    CCachePathMgr* current = g_instance.load(std::memory_order_acquire);
    if (current) return *current;
    // Made without a lock held: making it asks the settings store, which may
    // log, and the logger may be waiting for this very call. Two first
    // callers may both make one; the first to publish wins.
    CCachePathMgr* made = new CCachePathMgr;
    // On failure the exchange puts the winner's pointer into current, which is why the loser can
    // delete its own object and return *current.
    if (g_instance.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *current;
}

CCachePathMgr::CCachePathMgr()
    : m_nDefaultCacheSize(kBuiltInDefaultSize),
      m_pConfig(nullptr),
      m_bRegistryWritten(false),
      m_bAutoSizePending(true),
      m_nAutoSize(kBuiltInDefaultSize),
      m_source{nullptr, nullptr} {
    CString appData = vorello::upcall::SpecialFolder(CSIDL_APPDATA, TRUE);
    // Without an application data folder the path stays empty. MakeDataFolderLocked then fails,
    // and callers get an empty cache path or the default size.
    if (!appData.IsEmpty()) m_strDataPath = WithSlash(appData) + L"Halvern\\Vorello\\";
    m_pConfig = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    m_bSharedStore = true;
    // ZoltInt reads through m_pConfig, so the store has to be set before this. A configured 1000
    // is raised to 2048 by the next line; there is no upper limit here.
    m_nDefaultCacheSize = ZoltInt(L"default_cache_size", kBuiltInDefaultSize);
    if (m_nDefaultCacheSize < kMinCacheSize) m_nDefaultCacheSize = kMinCacheSize;
    m_nAutoSize = m_nDefaultCacheSize;
}

// Works on a store, data folder and drive source supplied by the caller. A null source, or a null
// function in it, means the real machine is asked.
CCachePathMgr::CCachePathMgr(IConfigInfo* store, const CString& dataFolder, const CacheDriveSource* source)
    : m_strDataPath(WithSlash(dataFolder)),
      m_nDefaultCacheSize(kBuiltInDefaultSize),
      m_pConfig(store),
      m_bRegistryWritten(false),
      m_bAutoSizePending(true),
      m_nAutoSize(kBuiltInDefaultSize),
      m_source{nullptr, nullptr} {
    if (source) m_source = *source;
    m_nDefaultCacheSize = ZoltInt(L"default_cache_size", kBuiltInDefaultSize);
    if (m_nDefaultCacheSize < kMinCacheSize) m_nDefaultCacheSize = kMinCacheSize;
    m_nAutoSize = m_nDefaultCacheSize;
}

CCachePathMgr::~CCachePathMgr() {}

// Looks the shared store up again, since it may have appeared or gone since the last call. The
// lookup runs before the lock is taken, and the result can be null, so m_pConfig needs checking
// before use. A manager without m_bSharedStore keeps the store it has.
void CCachePathMgr::RefreshStore() {
    if (!m_bSharedStore) return;
    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::FindSharedInstance("ConfigInfo"));
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_pConfig = store;
}

CCachePathMgr::CCachePathMgr(const CCachePathMgr& other) : m_pConfig(nullptr) { CopyFrom(other); }

CCachePathMgr& CCachePathMgr::operator=(const CCachePathMgr& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// Goes through a local copy so that the two managers' locks are never held together; two threads
// assigning a pair of managers to each other therefore cannot deadlock. A new field has to be
// added to both halves.
void CCachePathMgr::CopyFrom(const CCachePathMgr& other) {
    CCachePathMgr copy(nullptr, CString(), nullptr);
    {
        CZVPAutoLock<CZVPCritSec> lock(const_cast<CZVPCritSec*>(&other.m_lock));
        copy.m_strDataPath = other.m_strDataPath;
        copy.m_nDefaultCacheSize = other.m_nDefaultCacheSize;
        copy.m_pConfig = other.m_pConfig;
        copy.m_bSharedStore = other.m_bSharedStore;
        copy.m_writeTests = other.m_writeTests;
        copy.m_strZVDLPath = other.m_strZVDLPath;
        copy.m_strP2PPath = other.m_strP2PPath;
        copy.m_strCachePath = other.m_strCachePath;
        copy.m_bRegistryWritten = other.m_bRegistryWritten;
        copy.m_bAutoSizePending = other.m_bAutoSizePending;
        copy.m_nAutoSize = other.m_nAutoSize;
        copy.m_source = other.m_source;
    }
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_strDataPath = copy.m_strDataPath;
    m_nDefaultCacheSize = copy.m_nDefaultCacheSize;
    m_pConfig = copy.m_pConfig;
    m_bSharedStore = copy.m_bSharedStore;
    m_writeTests.swap(copy.m_writeTests);
    m_strZVDLPath = copy.m_strZVDLPath;
    m_strP2PPath = copy.m_strP2PPath;
    m_strCachePath = copy.m_strCachePath;
    m_bRegistryWritten = copy.m_bRegistryWritten;
    m_bAutoSizePending = copy.m_bAutoSizePending;
    m_nAutoSize = copy.m_nAutoSize;
    m_source = copy.m_source;
}

// ---------------------------------------------------------------- machine

std::vector<CacheDrive> CCachePathMgr::ListFixedDrives() {
    std::vector<CacheDrive> drives;
    DWORD mask = GetLogicalDrives();
    // Bit 0 stands for A:, so starting at bit 2 leaves out the floppy letters A: and B:.
    for (int bit = 2; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        wchar_t letter = static_cast<wchar_t>(L'A' + bit);
        CString root;
        root.Format(L"%c:\\", letter);
        // USB disks can report themselves as fixed, hence the separate question; a cache should
        // not land on a drive that may be unplugged.
        if (GetDriveTypeW(root) != DRIVE_FIXED || vorello::upcall::IsUsbDrive(letter)) continue;
        unsigned long freeMB = 0;
        // A drive whose free space cannot be read stays in the list with 0 MB, which rules it out
        // when ChooseLocked goes by size.
        if (!SystemFreeSpace(root, freeMB)) freeMB = 0;
        drives.push_back({root, freeMB});
    }
    return drives;
}

std::vector<CacheDrive> CCachePathMgr::Drives() {
    return m_source.listDrives ? m_source.listDrives() : ListFixedDrives();
}

int CCachePathMgr::FreeSpace(const CString& path, unsigned long& freeMB) {
    return m_source.freeSpace ? m_source.freeSpace(path, freeMB) : SystemFreeSpace(path, freeMB);
}

int CCachePathMgr::ZoltInt(const wchar_t* key, int fallback) {
    int value = fallback;
    // The fallback is set again after a failed read, in case the call changed value.
    if (m_pConfig && !m_pConfig->GetInt(kZolt, key, &value)) value = fallback;
    return value;
}

// ---------------------------------------------------------------- write test

bool CCachePathMgr::WriteTestLocked(const CString& folder) {
    // Both yes and no answers are remembered under the exact spelling of the folder, so the disk
    // is touched once per spelling and a later change of access rights goes unnoticed.
    for (const auto& test : m_writeTests)
        if (test.first == folder) return test.second;
    CString file;
    file.Format(L"%sTestCache%u.dat", (const wchar_t*)folder, (unsigned)GetCurrentProcessId());
    // Clears a file left by an earlier run that ended before its own delete.
    DeleteFileW(file);
    bool writable = false;
    {
        // The inner block closes the handle before the last DeleteFileW, so the test file is gone
        // when the method returns.
        vorello::unique_handle handle(CreateFileW(file, GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle) {
            DWORD put = 0;
            writable = WriteFile(handle.get(), "TestCache", 9, &put, nullptr) && put == 9;
        } else {
            // Another process of ours holds the file: the folder is writable.
            writable = GetLastError() == ERROR_SHARING_VIOLATION;
        }
    }
    DeleteFileW(file);
    m_writeTests.push_back(std::make_pair(folder, writable));
    return writable;
}

bool CCachePathMgr::IsCacheCanWriteFile(CString folder) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return WriteTestLocked(folder);
}

// ---------------------------------------------------------------- folders

bool CCachePathMgr::MakeDataFolderLocked() {
    return Exists(m_strDataPath) || CreateDirectoryTree(m_strDataPath);
}

// Picks a folder but does not leave a new one behind. With bySize, drives too small for the
// default size are passed over and the first usable existing folder wins; otherwise the drive with
// the most free space wins, whether its folder exists or not. Either way the data folder is the
// fallback, and taking it can lower m_nDefaultCacheSize.
CString CCachePathMgr::ChooseLocked(const std::vector<CacheDrive>& drives, bool bySize) {
    int slash = m_strDataPath.Find(L'\\');
    // For "C:\Users\x\" this is "C:\". On that drive the cache goes below the data folder, on
    // others directly under the root, as in "D:\VorelloCache\".
    CString dataRoot = slash >= 0 ? m_strDataPath.Left(slash + 1) : CString();
    CString dataCandidate = m_strDataPath + kCacheFolderName;
    const CacheDrive* best = nullptr;
    unsigned long bestValue = 0;
    for (const CacheDrive& drive : drives) {
        // A tenth of the free space, rounded down to whole hundreds: 45678 MB free gives 4567,
        // then 4500. Against the default of 3072 a drive needs about 31000 MB free to qualify.
        unsigned long size = static_cast<unsigned long>(drive.freeMB * 0.1) / 100 * 100;
        if (bySize && size < static_cast<unsigned long>(m_nDefaultCacheSize)) continue;
        unsigned long value = bySize ? size : drive.freeMB;
        CString candidate = drive.root == dataRoot ? dataCandidate : WithSlash(drive.root) + kCacheFolderName;
        if (::PathFileExistsW(candidate)) {
            if (!Exists(candidate)) continue;
            if (!WriteTestLocked(candidate)) continue;
            if (bySize) return candidate;  // an existing usable folder is taken at once
            if (!best || value > bestValue) best = &drive, bestValue = value;
            continue;
        }
        if (CreateDirectoryTree(candidate) && WriteTestLocked(candidate) && (!best || value > bestValue))
            best = &drive, bestValue = value;
        // The folder was made only for the test. RemoveDirectoryW takes just the last level, and
        // only if it is empty; CachePathLocked makes the chosen folder again.
        RemoveDirectoryW(candidate);
    }
    // Computed afresh because bestValue holds plain free space, not a size, when bySize is false.
    unsigned long bestSize = best ? static_cast<unsigned long>(best->freeMB * 0.1) / 100 * 100 : 0;
    if (best && bestSize > static_cast<unsigned long>(m_nDefaultCacheSize))
        return best->root == dataRoot ? dataCandidate : WithSlash(best->root) + kCacheFolderName;
    // No drive has room for the default size: the data folder's cache, with
    // the room found as the new default, never below what the size rules
    // accept.
    int lowered = static_cast<int>(bestSize);
    // When no drive qualified by size, bestSize is 0 and the default becomes 2048. When going by
    // free space, a best drive with 25000 MB free gives 2500.
    m_nDefaultCacheSize = lowered < kMinCacheSize ? kMinCacheSize : lowered;
    return dataCandidate;
}

CString CCachePathMgr::ChooseDefaultFolder(const std::vector<CacheDrive>& drives) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return ChooseLocked(drives, true);
}

CString CCachePathMgr::GetDefaultCachePath() {
    // The drives are queried before the lock is taken, so other callers do not wait for the disks.
    std::vector<CacheDrive> drives = Drives();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return ChooseLocked(drives, true);
}

// Returns a folder, not an amount: the cache folder on the drive with the most free space, or the
// data folder's cache when a tenth of that space does not exceed the default size.
CString CCachePathMgr::GetMaxFreeSpace() {
    std::vector<CacheDrive> drives = Drives();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return ChooseLocked(drives, false);
}

void CCachePathMgr::WritePronouncement(CString& folder) {
    // UTF-8 with its byte-order mark, so that every reader gets the whole text.
    CStringA utf8;
    // A length of -1 makes the count include the terminating NUL, so a result of 1 would mean no
    // text. Appending body.c_str() below drops that NUL again.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, kPronouncement, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 1) {
        std::string text("\xEF\xBB\xBF");
        std::string body(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, kPronouncement, -1, &body[0], bytes, nullptr, nullptr);
        text.append(body.c_str());
        vorello::unique_handle file(CreateFileW(WithSlash(folder) + kPronouncementName, GENERIC_WRITE, FILE_SHARE_READ,
                                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD put = 0;
        // The notice is a courtesy: a failure to create or write it is ignored and the cache
        // folder is used all the same.
        if (file) WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    }
    DWORD attributes = GetFileAttributesW(folder);
    // Adds the hidden flag to the attributes already there instead of replacing them.
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(folder, attributes | FILE_ATTRIBUTE_HIDDEN);
}

// Records the folder in the registry in any case, and in the settings store only when writeStore
// is set and a store exists.
void CCachePathMgr::SaveLocked(const CString& folder, int writeStore) {
    if (writeStore && m_pConfig) m_pConfig->SetString(kDomain, L"Path", folder);
    {
        // Creates the key if it is absent; the block closes it before it is opened again for
        // writing. Registry key names ignore case, so both spellings reach the same key.
        CRegKey created;
        created.Create(HKEY_CURRENT_USER, L"SOFTWARE\\HALVERN\\Vorello\\LogConfig", const_cast<LPWSTR>(L""), 0,
                       KEY_READ | KEY_WRITE);
    }
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, L"SOFTWARE\\Halvern\\Vorello\\LogConfig", KEY_SET_VALUE) == ERROR_SUCCESS)
        key.SetStringValue(L"CACHEPATH", folder);  // with its terminating NUL
}

// Changes only what is recorded. A folder already held in m_strCachePath stays in use until
// SetCachePath or SetCachePath2 clears it.
void CCachePathMgr::SaveCachePath(CString folder, int writeStore) {
    RefreshStore();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    SaveLocked(folder, writeStore);
}

// Tries the remembered folder, then the stored one, then a newly chosen one. An empty result means
// that the data folder or the cache folder could not be made, or that there is no store; nothing
// is remembered then, so the next call starts over.
CString CCachePathMgr::CachePathLocked(Pending& pending) {
    if (!MakeDataFolderLocked()) return CString();
    if (!m_strCachePath.IsEmpty()) {
        if (Exists(m_strCachePath)) return m_strCachePath;
        // Removed while we run: made again where it was, or chosen anew.
        if (CreateDirectoryTree(m_strCachePath)) {
            SetFileAttributesW(m_strCachePath, FILE_ATTRIBUTE_HIDDEN);
            return m_strCachePath;
        }
        m_strCachePath.Empty();
    }
    CString candidate;
    if (!m_pConfig) {
        pending.Assert(L"!strPath.IsEmpty()");
        return CString();
    }
    wchar_t* stored = nullptr;
    if (m_pConfig->GetString(kDomain, L"Path", &stored)) {
        CString folder(stored ? stored : L"");
        // The text was copied into folder on the line above, so the store's buffer can be given
        // back before the checks.
        m_pConfig->FreeString(stored);
        // A folder stored without its backslash would run into the names
        // callers append.
        CString withSlash = WithSlash(folder);
        // The stored folder must exist, accept a file and come back unchanged from t2a and a2t. A
        // path that loses characters on the way is given up for a new choice.
        bool usable = !folder.IsEmpty() && Exists(folder) && WriteTestLocked(withSlash) &&
                      ZV::a2t(ZV::t2a(folder, 0), 0) == folder;
        if (usable) {
            candidate = withSlash;
            // The store already holds this folder, so only the registry is brought up to date,
            // once per manager.
            if (!m_bRegistryWritten) SaveLocked(folder, 0);
            m_bRegistryWritten = true;
        } else {
            std::vector<CacheDrive> drives = Drives();
            candidate = ChooseLocked(drives, true);
            // Overwrites the unusable stored path, so the next start does not have to choose
            // again. The folder itself may not exist yet; it is made further down.
            SaveLocked(candidate, 1);
        }
    } else {
        std::vector<CacheDrive> drives = Drives();
        candidate = ChooseLocked(drives, true);
        // Nothing was stored, as on a first run: a new folder is hidden and gets the notice file.
        // If it cannot be made, the method leaves before anything is recorded.
        if (!Exists(candidate)) {
            if (!CreateDirectoryTree(candidate)) return CString();
            SetFileAttributesW(candidate, FILE_ATTRIBUTE_HIDDEN);
            WritePronouncement(candidate);
        }
        SaveLocked(candidate, 1);
    }
    if (!::PathFileExistsW(candidate)) {
        if (!CreateDirectoryTree(candidate)) return CString();
        SetFileAttributesW(candidate, FILE_ATTRIBUTE_HIDDEN);
    }
    // Remembered only now that the folder is known to exist.
    m_strCachePath = candidate;
    return m_strCachePath;
}

CString CCachePathMgr::GetCachePath() {
    RefreshStore();
    Pending pending;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return CachePathLocked(pending);
}

// Finds a writable folder inside the cache folder and remembers it in cached, which is returned
// unchecked from then on. If all five names fail, cached stays empty and the result is empty.
CString CCachePathMgr::SubFolderLocked(CString& cached, const wchar_t* name, bool withSlash, Pending& pending) {
    if (!cached.IsEmpty()) return cached;
    CString cache = CachePathLocked(pending);
    // Without a cache folder the names would be relative to wherever we run.
    if (cache.IsEmpty()) return CString();
    CString base = cache + name;
    for (int n = 0; n <= 4; ++n) {
        CString candidate;
        if (n == 0)
            candidate = withSlash ? base + L"\\" : base;
        else
            candidate.Format(withSlash ? L"%s%d\\" : L"%s%d", (const wchar_t*)base, n);
        if (n > 0) {
            CString line;
            line.Format(L"CCachePathMgr::GetZVDLCachePath, writefile error, retry %s", (const wchar_t*)candidate);
            pending.Log(1, line);
        }
        if (!Exists(candidate)) CreateDirectoryTree(candidate);
        if (WriteTestLocked(candidate)) {
            cached = candidate;
            return cached;
        }
    }
    return CString();
}

CString CCachePathMgr::GetZVDLCachePath() {
    RefreshStore();
    Pending pending;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return SubFolderLocked(m_strZVDLPath, L"ZVDL", true, pending);
}

// Unlike the ZVDL folder, this one is returned without a trailing backslash, so callers have to
// add their own before a file name.
CString CCachePathMgr::GetP2PCachePath() {
    RefreshStore();
    Pending pending;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return SubFolderLocked(m_strP2PPath, L"downloadproxyNew", false, pending);
}

void CCachePathMgr::SetCachePathImpl(CString folder, bool asDataFolder) {
    RefreshStore();
    Pending pending;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    // Up to three characters are taken as a bare drive: "D:" and "D:\" both become
    // "D:\VorelloCache\", which is made at once. Longer paths are stored as given, without a check
    // here; if one proves unusable, CachePathLocked replaces it at the next lookup.
    if (!folder.IsEmpty() && folder.GetLength() <= 3) {
        pending.Log(1, L"[P2P]CCachePathMgr::SetCachePaths1");
        folder = WithSlash(folder) + kCacheFolderName;
        if (!Exists(folder)) {
            pending.Log(1, L"[P2P]CCachePathMgr::SetCachePaths2");
            // Leaves before anything is saved, so the earlier folder stays in force.
            if (!CreateDirectoryTree(folder)) return;
        }
    }
    if (!Exists(m_strDataPath)) {
        pending.Log(1, L"[P2P]CCachePathMgr::SetCachePaths3");
        if (!CreateDirectoryTree(m_strDataPath)) return;
    }
    if (asDataFolder) m_strDataPath = WithSlash(folder);
    SaveLocked(folder, 1);
    CString line;
    line.Format(L"[P2P]CCachePathMgr::SetCachePath:%s", (const wchar_t*)folder);
    pending.Log(1, line);
    // Forces the next GetCachePath to read the path just saved instead of returning the old
    // folder.
    m_strCachePath.Empty();
    if (!asDataFolder) m_strP2PPath.Empty();
}

void CCachePathMgr::SetCachePath(CString folder) { SetCachePathImpl(folder, false); }

void CCachePathMgr::SetCachePath2(CString folder) { SetCachePathImpl(folder, true); }

// ---------------------------------------------------------------- sizes

int CCachePathMgr::ManualVolumnLocked() {
    // Uses m_pConfig without a check: both callers test it first.
    int value = m_nDefaultCacheSize;
    if (!m_pConfig->GetInt(kDomain, L"Volumn", &value)) value = m_nDefaultCacheSize;
    int last = ZoltInt(L"last_default_cache_size", kBuiltInDefaultSize);
    // A value left at the previous default follows the new one.
    int result = value == last ? m_nDefaultCacheSize : value;
    // Values outside 2048 to 1024000 fall back to the default rather than to the nearest limit.
    if (result < kMinCacheSize || result > kMaxManualSize) result = m_nDefaultCacheSize;
    return result;
}

int CCachePathMgr::GetCacheVolumn() {
    RefreshStore();
    Pending pending;
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (!MakeDataFolderLocked() || !m_pConfig) return m_nDefaultCacheSize;
    int automatic = 1;
    // Automatic sizing applies unless the store says otherwise.
    if (!m_pConfig->GetInt(kDomain, L"bCacheSizeAuto", &automatic)) automatic = 1;
    if (!automatic) return ManualVolumnLocked();
    // Worked out once and then kept, so the limit does not shrink as the cache itself fills the
    // drive.
    if (m_bAutoSizePending) {
        m_bAutoSizePending = false;
        m_nAutoSize = m_nDefaultCacheSize;
        CString cache = CachePathLocked(pending);
        int colon = cache.Find(L':');
        // "D:\VorelloCache\" is cut at the colon to "D" and becomes the root "D:\".
        CString root = (colon >= 0 ? cache.Left(colon) : CString()) + L":\\";
        unsigned long freeMB = 0;
        // Room that cannot be asked for is unknown: the default size stays.
        if (!cache.IsEmpty() && FreeSpace(root, freeMB)) {
            int percent = ZoltInt(L"cache_size_free_percent_auto", 30);
            // At 30 percent, 100000 MB free gives 30000. 200000 MB gives 60000, which the maximum
            // of 51200 below then cuts. A result not above the default leaves the default in
            // place.
            float x = static_cast<float>(freeMB) * (static_cast<float>(percent) / 100.0f);
            if (x > static_cast<float>(m_nDefaultCacheSize)) m_nAutoSize = static_cast<int>(x);
        }
        int maximum = ZoltInt(L"default_cache_size_max_auto", 51200);
        if (m_nAutoSize > maximum) m_nAutoSize = maximum;
        CString line;
        line.Format(L"GetCacheVolumn::nAutoSize = %d", m_nAutoSize);
        pending.Log(2, line);
    }
    return m_nAutoSize;
}

// Gives the stored manual size even while automatic sizing is on.
int CCachePathMgr::GetCacheVolumnManual() {
    RefreshStore();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (!MakeDataFolderLocked() || !m_pConfig) return m_nDefaultCacheSize;
    return ManualVolumnLocked();
}

int CCachePathMgr::GetDefaultCacheVolumn() {
    RefreshStore();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_nDefaultCacheSize;
}

void CCachePathMgr::SetCacheVolumn(int megabytes) {
    RefreshStore();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (!MakeDataFolderLocked()) return;
    // Stored unchecked; ManualVolumnLocked applies the limits when reading. The automatic setting
    // is not changed, so GetCacheVolumn uses this value only when that is off.
    if (m_pConfig) m_pConfig->SetInt(kDomain, L"Volumn", megabytes);
}

// Returns a fraction from 0 to 1, not a percentage: a stored 80 gives 0.8, and 0.5 when downloads
// use HTTP.
float CCachePathMgr::GetP2PCachePercent() {
    RefreshStore();
    IConfigInfo* store = m_pConfig;
    if (!store) return 1.0f;
    int percent = 100;
    if (!store->GetInt(kZolt, L"p2p_cache_percent", &percent)) percent = 100;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    float share = static_cast<float>(percent) / 100.0f;
    if (vorello::upcall::DownloadsUseHttp() && share > 0.5f) share = 0.5f;
    return share;
}

int CCachePathMgr::GetP2PCacheVolumn() {
    float share = GetP2PCachePercent();
    // With a cache of 30000 MB and a share of 0.5 this gives 15000; the fraction of a megabyte is
    // dropped.
    return static_cast<int>(static_cast<float>(GetCacheVolumn()) * share);
}

// ---------------------------------------------------------------- old cache

int CCachePathMgr::GetConvertOldTornelCacheFlag() {
    RefreshStore();
    int value = 0;
    if (!m_pConfig || !m_pConfig->GetInt(kDomain, L"Convert", &value)) value = 0;
    return value;
}

void CCachePathMgr::SetConvertOldTornelCacheFlag() {
    RefreshStore();
    // Written as text, although the getter above reads it back with GetInt.
    if (m_pConfig) m_pConfig->SetString(kDomain, L"Convert", L"1");
}

namespace {

// Systems before 5.2 (and a version the system does not give) named the old
// cache folder in the registry.
bool OldCacheFolderInRegistry() {
    unsigned long major = 0, minor = 0;
    vorello::upcall::OsVersion(major, minor);
    // Version 5.1 gives true, 5.2 and 6.0 give false. An unknown version leaves 0.0, which also
    // gives true.
    return major < 5 || (major == 5 && minor < 2);
}

}  // namespace

std::wstring CCachePathMgr::GetOldTornelCachePath() {
    CString folder;
    if (OldCacheFolderInRegistry()) {
        CRegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, L"Software\\Halvern\\Vorello", KEY_READ) == ERROR_SUCCESS) {
            wchar_t value[1024] = {};
            // Asks for at most 1023 of the 1024 units, so the zeroed last one remains as a
            // terminator.
            DWORD type = 0, bytes = 1023 * sizeof(wchar_t);
            // Accepts only string data that ends in a NUL. "C:\Old\" takes 16 bytes, so index 7
            // must be 0; the size test comes first because 0 bytes would make the index wrap
            // around.
            if (key.QueryValue(L"TornelCachePath", &type, value, &bytes) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t) &&
                value[bytes / sizeof(wchar_t) - 1] == 0)
                folder = WithSlash(value);
        }
    } else {
        CString appData = vorello::upcall::SpecialFolder(CSIDL_APPDATA, TRUE);
        if (!appData.IsEmpty()) folder = WithSlash(appData) + L"Halvern\\Vorello\\TornelCache\\";
    }
    // Also covers the case where no folder was found, since Exists is false for an empty path.
    if (!Exists(folder)) return std::wstring();
    return std::wstring(folder.GetString(), folder.GetLength());
}
