#include "cachepathmgr.h"

#include "util.h"
#include "zvpshareptr.h"

#include <shlobj.h>
#include <windows.h>

namespace {

// Makes every missing level of a folder path ending in '\'.
bool CreateDirectoryTree(const CString& folder) {
    if (folder.IsEmpty()) return false;
    CString path = folder;
    if (path[path.GetLength() - 1] != L'\\') path += L'\\';
    for (int pos = path.Find(L'\\'); pos >= 0; pos = path.Find(L'\\', pos + 1)) {
        CString level = path.Left(pos);
        if (level.IsEmpty()) return false;
        if (level.GetLength() == 2 && level[1] == L':') continue;  // drive
        if (GetFileAttributesW(level) != INVALID_FILE_ATTRIBUTES) continue;
        if (!CreateDirectoryW(level, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

}  // namespace

CCachePathMgr& CCachePathMgr::Instance() {
    static CZVPSharePtr<CCachePathMgr, 0, 0> s_instance(new CCachePathMgr);
    return *s_instance;
}

CCachePathMgr::CCachePathMgr() {
    CString appData = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, TRUE);
    if (!appData.IsEmpty()) {
        m_strDataPath = appData;
        if (m_strDataPath[m_strDataPath.GetLength() - 1] != L'\\') m_strDataPath += L'\\';
        m_strDataPath += L"Halvern\\Vorello\\";
    }
}

CCachePathMgr::~CCachePathMgr() {}

CString CCachePathMgr::GetCachePath() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (!m_strCachePath.IsEmpty()) return m_strCachePath;
    if (m_strDataPath.IsEmpty() || !CreateDirectoryTree(m_strDataPath)) return CString();
    CString candidate = m_strDataPath + L"VorelloCache\\";
    if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryTree(candidate)) return CString();
        SetFileAttributesW(candidate, FILE_ATTRIBUTE_HIDDEN);
    }
    m_strCachePath = candidate;
    return m_strCachePath;
}
