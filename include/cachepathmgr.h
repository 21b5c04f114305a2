// The cache folder of the client (downloaded and played files, and the
// default log, temporary and profiling folders under it) and how large the
// cache may grow. One manager per process (Instance); every member may be
// called from any thread.
#pragma once
#include "vcexport.h"
#include "zvplock.h"

#include <atlstr.h>

#include <string>
#include <utility>
#include <vector>

struct IConfigInfo;

// One drive the default folder may go to: its root ("D:\", or any folder for
// a test) and the room on it in MiB (0 when unknown).
struct CacheDrive {
    CString root;
    unsigned long freeMB;
};

// What the manager asks of the machine. Null members: the system's answers.
struct CacheDriveSource {
    // The fixed drives that are not on a USB bus, C: onwards.
    std::vector<CacheDrive> (*listDrives)();
    // 1 with the room of the volume of path in MiB, 0 when unknown.
    int (*freeSpace)(const CString& path, unsigned long& freeMB);
};

class VC_API CCachePathMgr {
public:
    // The process-wide manager, made on the first call, released at unload.
    static CCachePathMgr& Instance();

    // The shared "ConfigInfo" store and <application data>\Halvern\Vorello\.
    CCachePathMgr();
    // A manager over a store, data folder (with trailing backslash) and
    // drives of the caller's, for tools and tests; source may be null.
    CCachePathMgr(IConfigInfo* store, const CString& dataFolder, const CacheDriveSource* source);
    ~CCachePathMgr();
    // Member by member: the store is shared, the caches copied.
    CCachePathMgr(const CCachePathMgr& other);
    CCachePathMgr& operator=(const CCachePathMgr& other);

    // The cache folder with a trailing backslash, made (hidden) when missing:
    // the stored folder while it exists, can be written and survives the ANSI
    // code page, else the default folder (then stored). "" when it cannot be
    // made; the next call tries again.
    CString GetCachePath();
    // <cache>ZVDL\ (or ZVDL1\ .. ZVDL4\ when that cannot be written); "".
    CString GetZVDLCachePath();
    // <cache>downloadproxyNew (or ..1 .. ..4), without a trailing backslash; "".
    CString GetP2PCachePath();
    // Among the fixed non-USB drives with room for the default size, the
    // first whose "VorelloCache\" folder exists and can be written, else the
    // one with the most room whose folder could be made and written; without
    // one, <data folder>VorelloCache\. Folders made to test are removed.
    CString GetDefaultCachePath();
    // The same choice over the given drives.
    CString ChooseDefaultFolder(const std::vector<CacheDrive>& drives);

    // A drive root ("D:" or "D:\") becomes <root>VorelloCache\ (made).
    void SetCachePath(CString folder);
    // The same, and the folder becomes the data folder.
    void SetCachePath2(CString folder);
    // The registry value "CACHEPATH" and, with writeStore, "CachePath.ini"/"Path".
    void SaveCachePath(CString folder, int writeStore);
    // Whether a file can be made in the folder (trailing backslash); each
    // folder text is tested once per manager.
    bool IsCacheCanWriteFile(CString folder);

    // Cache size in MB: the manual value, or 30 % (configurable) of the cache
    // drive's room, at least the default and at most 51200 (configurable).
    int GetCacheVolumn();
    int GetCacheVolumnManual();
    int GetDefaultCacheVolumn();
    void SetCacheVolumn(int megabytes);
    int GetP2PCacheVolumn();

    int GetConvertOldTornelCacheFlag();
    void SetConvertOldTornelCacheFlag();
    // The old download accelerator's cache folder when it exists, else "".
    std::wstring GetOldTornelCachePath();

    // The fixed drives of the machine that are not on a USB bus, with room.
    static std::vector<CacheDrive> ListFixedDrives();

private:
    struct Pending;  // log lines written once the lock is released

    CString GetMaxFreeSpace();
    float GetP2PCachePercent();
    void WritePronouncement(CString& folder);

    CString CachePathLocked(Pending& pending);
    CString SubFolderLocked(CString& cached, const wchar_t* name, bool withSlash, Pending& pending);
    CString ChooseLocked(const std::vector<CacheDrive>& drives, bool bySize);
    void SaveLocked(const CString& folder, int writeStore);
    bool WriteTestLocked(const CString& folder);
    void SetCachePathImpl(CString folder, bool asDataFolder);
    bool MakeDataFolderLocked();
    int ManualVolumnLocked();
    int ZoltInt(const wchar_t* key, int fallback);
    std::vector<CacheDrive> Drives();
    int FreeSpace(const CString& path, unsigned long& freeMB);
    void CopyFrom(const CCachePathMgr& other);
    // Takes the store the registry holds now (before m_lock is taken).
    void RefreshStore();

    CString m_strDataPath;   // application data + "Halvern\Vorello\"; "" when unknown
    int m_nDefaultCacheSize; // MB
    IConfigInfo* m_pConfig;  // not owned
    // The store is the registry's "ConfigInfo": used only while the registry
    // holds it, as ReleaseSharedInstance frees it.
    bool m_bSharedStore = false;
    std::vector<std::pair<CString, bool>> m_writeTests;
    CString m_strZVDLPath;
    CString m_strP2PPath;
    CString m_strCachePath;

    // Kept per manager (the process has one): the registry value refreshed,
    // and the automatic size worked out once.
    bool m_bRegistryWritten;
    bool m_bAutoSizePending;
    int m_nAutoSize;
    CacheDriveSource m_source;
    // Guards everything above. Nothing is logged while it is held: the
    // logger asks for the cache folder while it holds its own lock.
    CZVPCritSec m_lock;
};
