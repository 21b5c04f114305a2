// The cache folder of the client, under which the default log folder lives.
// For now only the last resort is here (the product's per-user data folder +
// "VorelloCache\"); the choice among stored and fixed-drive folders, the
// sub-folders and the cache size are still to be added.
#pragma once
#include "vcexport.h"
#include "zvplock.h"

#include <atlstr.h>

class VC_API CCachePathMgr {
public:
    static CCachePathMgr& Instance();

    // The cache folder with a trailing backslash, made (hidden) when missing;
    // "" when it cannot be made, in which case the next call tries again.
    CString GetCachePath();

    CCachePathMgr();
    ~CCachePathMgr();
    CCachePathMgr(const CCachePathMgr&) = delete;
    CCachePathMgr& operator=(const CCachePathMgr&) = delete;

private:
    CString m_strDataPath;   // application data + "Halvern\Vorello\"
    CString m_strCachePath;  // "" until found
    CZVPCritSec m_lock;      // the logger's and the client's threads ask at once
};
