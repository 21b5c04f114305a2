// The jump-target store: an enciphered JSON list with a backup, read once and
// written when the client asks, at once or on a pooled worker.
#include "jumptotarget.h"

#include <json/json.h>

#include <string>

#include "atomicfile.h"
#include "filepath.h"
#include "loger.h"
#include "storage/datafile.h"
#include "zvconvert.h"

namespace {

const wchar_t kFileName[] = L"JumpToTarget.dat";
// Bounds both the wait for another write in Save and the wait for the saver in Release: 30 seconds
// each.
const DWORD kWriteGateMs = 30000;

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Member readers that take a member of another type (or a value that does not
// fit) as missing: the JSON library throws on such conversions.
const Json::Value& Member(const Json::Value& object, const char* name) {
    // Static, so the returned reference outlives the call. A null value is no number, string or
    // array, which sends each reader to its default.
    static const Json::Value none;
    if (!object.isObject()) return none;
    const Json::Value* found = object.find(name, name + strlen(name));
    return found ? *found : none;
}

// The caller's read picks the conversion, and one that does not fit ends as 0: an Inid of -1 makes
// asUInt throw. Booleans count as 0 or 1. A missing Webview also becomes 0 here, not the -1 of a
// new item.
template <typename T, typename Read>
T Number(const Json::Value& object, const char* name, Read read) {
    try {
        const Json::Value& v = Member(object, name);
        return v.isNumeric() || v.isBool() ? read(v) : T(0);
    } catch (const std::exception&) {
        return T(0);
    }
}

CStringW Text(const Json::Value& object, const char* name) {
    const Json::Value& v = Member(object, name);
    if (!v.isString()) return CStringW();
    // Code page 936 must match the t2a calls in BuildDocument, or saved texts would not read back.
    return ZV::a2t(v.asString(), 936);
}

// False for a text that is not JSON; an empty text is the empty list.
bool ParseList(const std::vector<unsigned char>& plain, std::vector<JumpTargetItem>& items) {
    items.clear();
    std::string text(plain.begin(), plain.end());
    // Cuts the text at its first zero byte, so nothing after it reaches the parser; a text that
    // starts with one counts as empty.
    text = text.c_str();
    if (text.empty()) return true;
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(text, root, true)) return false;
        const Json::Value& list = Member(root, "JumpToTarget");
        // Valid JSON without the array is an empty list, not damage, so Load does not turn to the
        // backup for it.
        if (!list.isArray()) return true;
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            // An entry that is not an object still adds an item, with zeros and empty strings,
            // because Member finds nothing in it.
            const Json::Value& e = list[i];
            JumpTargetItem item;
            item.Inid = Number<unsigned int>(e, "Inid", [](const Json::Value& v) { return v.asUInt(); });
            item.PexiUin = Number<unsigned __int64>(e, "PexiUin", [](const Json::Value& v) { return v.asUInt64(); });
            item.SourceCat = Number<int>(e, "SourceCat", [](const Json::Value& v) { return v.asInt(); });
            item.Webview = Number<int>(e, "Webview", [](const Json::Value& v) { return v.asInt(); });
            item.TargetUrl = Text(e, "TargetUrl");
            item.LocalUrl = Text(e, "LocalUrl");
            item.PexiSongid =
                Number<unsigned __int64>(e, "PexiSongid", [](const Json::Value& v) { return v.asUInt64(); });
            item.strPpurlListID = Text(e, "strPpurlListID");
            items.push_back(item);
        }
        return true;
    } catch (const std::exception&) {
        // Drops the entries read before the failure, so the caller never sees half a list.
        items.clear();
        return false;
    }
}

std::string BuildDocument(const std::vector<JumpTargetItem>& items) {
    // No items give an empty text, which ParseList takes back as the empty list.
    if (items.empty()) return std::string();
    Json::Value list(Json::arrayValue);
    for (const JumpTargetItem& item : items) {
        Json::Value o(Json::objectValue);
        o["Inid"] = Json::Value(static_cast<Json::UInt>(item.Inid));
        o["SourceCat"] = Json::Value(item.SourceCat);
        o["TargetUrl"] = Json::Value(ZV::t2a(item.TargetUrl, 936));
        o["Webview"] = Json::Value(item.Webview);
        o["PexiUin"] = Json::Value(static_cast<Json::UInt64>(item.PexiUin));
        o["PexiSongid"] = Json::Value(static_cast<Json::UInt64>(item.PexiSongid));
        o["LocalUrl"] = Json::Value(ZV::t2a(item.LocalUrl, 936));
        o["strPpurlListID"] = Json::Value(ZV::t2a(item.strPpurlListID, 936));
        list.append(o);
    }
    Json::Value root(Json::objectValue);
    root["JumpToTarget"] = list;
    // The styled layout, with the GBK bytes as they are: this JSON library's
    // plain styled writer takes every string for UTF-8 and would store
    // escapes of the wrong characters.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "   ";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root) + "\n";
}

// A damaged file is kept beside the store for a look later.
void MoveAside(const wchar_t* path) {
    // JumpToTarget.dat becomes JumpToTarget.dat.bad and replaces an earlier one, so only the
    // latest damaged copy stays.
    CStringW aside = CStringW(path) + L".bad";
    if (!MoveFileExW(path, aside, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        vorello::WriteLog(1, 4, L"CJumpToTarget, cannot move the damaged %s aside, error %u", path, GetLastError());
}

}  // namespace

JumpTargetItem::JumpTargetItem() : Inid(0), SourceCat(0), Webview(-1), PexiUin(0), PexiSongid(0) {}

CJumpToTarget::CJumpToTarget(const wchar_t* folder)
    : m_movePending(1), m_loadBlocked(0), m_lastWriteVerified(0), m_saver(this) {
    // Unnamed and not owned at first: it puts the saves of this object in turn. It is apart from
    // m_lock so that readers of the list need not wait for the disk.
    m_writeGate.reset(CreateMutexW(nullptr, FALSE, nullptr));
    CStringW dir = folder ? CStringW(folder) : vorello::GetAppDataFolder();
    if (dir.IsEmpty()) {
        vorello::WriteLog(1, 4, L"CJumpToTarget, no application-data folder; the list is kept in memory only");
        return;
    }
    m_path = dir + kFileName;
    m_backupPath = dir + L"_" + kFileName;
    Load();
}

CJumpToTarget::~CJumpToTarget() {}

HINSTANCE CJumpToTarget::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

void CJumpToTarget::OnFileWritten(bool) {}

// Tries the main file, then the backup. It runs from the constructor, before another thread can
// know the object, so m_items is swapped without m_lock.
void CJumpToTarget::Load() {
    std::vector<unsigned char> plain;
    std::vector<JumpTargetItem> items;
    vorello::DataFileRead main = vorello::ReadEncipheredDataFile(m_path, false, plain);
    if (main == vorello::kDataFileRead) {
        if (ParseList(plain, items)) {
            m_items.swap(items);
            return;
        }
        // Deciphered but not JSON: handled as damage, so the file is moved aside once the backup
        // proves good.
        main = vorello::kDataFileDamaged;
    }
    if (main == vorello::kDataFileUnreadable) {
        // Held by another program, or read short: neither is damage.
        vorello::WriteLog(1, 4, L"CJumpToTarget, %s cannot be read now; it is left as it is", m_path.GetString());
        // Makes Save refuse the store's own path until SetItems brings a new list; otherwise the
        // empty list would replace content that was merely out of reach.
        m_loadBlocked = 1;
        return;
    }
    if (!Exists(m_backupPath)) return;
    vorello::DataFileRead backup = vorello::ReadEncipheredDataFile(m_backupPath, false, plain);
    if (backup == vorello::kDataFileRead && ParseList(plain, items)) {
        m_items.swap(items);
        // Must come before the copy, which needs the name free: CopyFileW is told to fail on an
        // existing file. If the move fails, the copy is skipped and the loaded list still stands.
        if (main == vorello::kDataFileDamaged) MoveAside(m_path);
        // The backup is copied, never consumed.
        if (!Exists(m_path) && !CopyFileW(m_backupPath, m_path, TRUE))
            vorello::WriteLog(1, 4, L"CJumpToTarget, cannot restore %s from its backup, error %u", m_path.GetString(),
                              GetLastError());
        vorello::WriteLog(1, 2, L"CJumpToTarget, %s loaded from its backup", m_path.GetString());
        return;
    }
    // The backup may still hold the list, so saving is blocked here too. A damaged backup does not
    // block it.
    if (backup == vorello::kDataFileUnreadable) m_loadBlocked = 1;
}

// Holds the write gate throughout but m_lock only briefly: to turn the list into text, and to note
// the result. The disk work runs on that text, so the list may change meanwhile.
BOOL CJumpToTarget::Save(CStringW path) {
    DWORD gate = WaitForSingleObject(m_writeGate.get(), kWriteGateMs);
    // An abandoned mutex means its last owner's thread ended without releasing it; this thread now
    // owns it and goes on.
    if (gate != WAIT_OBJECT_0 && gate != WAIT_ABANDONED) {
        vorello::WriteLog(1, 4, L"CJumpToTarget::Save, another write of %s is still running", path.GetString());
        return FALSE;
    }
    // The load block, the read-back check and OnFileWritten concern only the store's own file; a
    // save to another path goes through even while loading is blocked.
    const bool own = !m_path.IsEmpty() && path.CompareNoCase(m_path) == 0;
    std::string text;
    bool blocked;
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        blocked = own && m_loadBlocked;
        if (!blocked) text = BuildDocument(m_items);
    }
    BOOL written = FALSE;
    if (blocked) {
        vorello::WriteLog(1, 4, L"CJumpToTarget::Save, %s could not be read at load; it is not written over",
                          path.GetString());
    } else {
        if (m_movePending) {
            // The file before this store's first save stays as the backup,
            // written whole like the file itself. A file that cannot be
            // read now is tried again at the next save.
            std::vector<unsigned char> previous;
            // Stays "missing" when a backup already exists, which ends the pending state without
            // touching that backup. A failed backup write keeps it pending.
            vorello::DataFileRead r = vorello::kDataFileMissing;
            if (!Exists(m_backupPath)) r = vorello::ReadDataFileBytes(path, false, previous);
            if (r == vorello::kDataFileRead)
                m_movePending = vorello::WriteFileAtomic(m_backupPath, previous.data(),
                                                         static_cast<unsigned long>(previous.size()))
                                    ? 0
                                    : 1;
            else if (r != vorello::kDataFileUnreadable)
                m_movePending = 0;
        }
        std::vector<unsigned char> cipher, check;
        if (vorello::EncipherDataFile(text.data(), static_cast<unsigned long>(text.size()), cipher) &&
            vorello::WriteFileAtomic(path, cipher.data(), static_cast<unsigned long>(cipher.size())))
            written = TRUE;
        if (own) {
            // Reads the file back and compares it with the cipher bytes. Each unblocked save of
            // the own file sets the flag anew, so a later failure takes back an earlier success.
            bool verified = written && vorello::ReadDataFileBytes(path, false, check) == vorello::kDataFileRead &&
                            check == cipher;
            CZVPAutoLock<CZVPCritSec> guard(&m_lock);
            m_lastWriteVerified = verified ? 1 : 0;
        }
    }
    ReleaseMutex(m_writeGate.get());
    // Called after the gate is released, and with FALSE for a blocked save too.
    if (own) OnFileWritten(written != FALSE);
    return written;
}

BOOL CJumpToTarget::GetItems(std::vector<JumpTargetItem>& items) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    // The caller gets a copy taken under the lock; later changes to it do not reach the store.
    if (&items != &m_items) items = m_items;
    return TRUE;
}

void CJumpToTarget::SetItems(const std::vector<JumpTargetItem>& items) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    if (&items != &m_items) m_items = items;
    // The client's own list: saving it no longer writes over unread content.
    m_loadBlocked = 0;
}

BOOL CJumpToTarget::Start() {
    if (!m_saver.Request()) vorello::WriteLog(1, 4, L"CJumpToTarget::Start, no worker for the saver");
    return TRUE;
}

unsigned CJumpToTarget::ThreadPoolRun(int) {
    // The list is read when the worker gets here, not at Start, so a SetItems made in between is
    // saved as well.
    m_saver.Run([this] { Save(m_path); });
    return 0;
}

void CJumpToTarget::StopThread(CZVPThreadPtr& worker, unsigned long timeout) {
    vorello::SaverTask::StopWorker(this, worker, timeout);
}

// Ends the object, which must come from new. The saver is stopped and waited for first, because
// its callback uses this object.
long CJumpToTarget::Release() {
    CZVPThreadPtr saver = m_saver.Stop();
    // A saver that outlived its stop still uses this object.
    if (!m_saver.WaitIdle(saver, kWriteGateMs)) {
        vorello::WriteLog(1, 4, L"CJumpToTarget::Release, the saver did not end; the store is left allocated");
        return 0;
    }
    bool dropBackup;
    {
        // The block ends the guard before "delete this", which would otherwise destroy the lock
        // while it is held. The flag starts at 0, so a run without a verified save keeps the
        // backup.
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        dropBackup = m_lastWriteVerified != 0;
    }
    // Only a file known to be whole makes the backup unneeded.
    if (dropBackup && Exists(m_backupPath) && !DeleteFileW(m_backupPath))
        vorello::WriteLog(1, 4, L"CJumpToTarget::Release, cannot delete %s, error %u", m_backupPath.GetString(),
                          GetLastError());
    delete this;
    return 0;
}
