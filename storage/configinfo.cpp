// The settings store: the map, typed values, dirty tracking and the saver.
#include "configinfo.h"

#include <objbase.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base64.h"
#include "filepath.h"
#include "loger.h"
#include "unicodeconv.h"

namespace {

// The age in milliseconds the save mark must pass before a set asks for a background save. Earlier
// sets just leave the store dirty.
const DWORD kSaveWindowMs = 60000;
// How long a write waits for another write of the same store, and how long
// the final release waits for a saver that outlived its stop time-out.
const DWORD kWriteGateMs = 30000;

// The defaults are non-null, so one check serves methods with one, two or three text arguments.
bool Valid(const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"") {
    return ZVP_CHECK(a != nullptr && b != nullptr && c != nullptr);
}

// The Base64 alphabet, for the decoder that skips everything else.
bool IsBase64Char(char c) {
    // '=' is not among them, so GetBinary drops the padding together with the line breaks.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

namespace vorello {

IConfigInfo* CreateConfigInfoForFile(const wchar_t* fileName) { return new CConfigInfo(fileName); }

IConfigInfo* CreateConfigInfoInFolder(const wchar_t* folder, const wchar_t* fileName) {
    try {
        return new CConfigInfo(fileName, folder);
    } catch (...) {
        WriteLog(1, 4, L"CreateConfigInfoInFolder, the store could not be made");
        return nullptr;
    }
}

}  // namespace vorello

// The order matters: the write gate and the paths come first, then the file's content, then the
// ini imports, which fill only keys the file did not supply.
CConfigInfo::CConfigInfo(const wchar_t* fileName, const wchar_t* folder)
    : m_saveMark(0), m_saveDisabled(0), m_backupPending(1), m_dirty(0), m_saver(this) {
    // The mutex has no name, so it orders writers within this process only. Unlike the lock used
    // in its place, it can be waited for with a time-out.
    m_writeGate.reset(CreateMutexW(nullptr, FALSE, nullptr));
    if (!m_writeGate)
        vorello::WriteLog(1, 4, L"CConfigInfo, no write gate (error %u); writes take turns on a lock instead",
                          GetLastError());
    m_folder = folder ? CStringW(folder) : vorello::GetAppDataFolder();
    // A null name picks the main store, and Load() below is told so; only that store falls back to
    // the legacy files.
    m_fileName = fileName ? fileName : L"ConfigInfoXML1.dat";
    m_path = m_folder + m_fileName;
    m_backupPath = m_folder + L"_" + m_fileName;
    if (m_folder.IsEmpty()) {
        // Without the folder a bare name would land in the current folder.
        vorello::WriteLog(1, 4, L"CConfigInfo, no application-data folder for %s; kept in memory only",
                          (const wchar_t*)m_fileName);
        m_saveDisabled = 1;
        return;
    }
    Load(fileName == nullptr);
    ImportIniValues();
    // Switched on after the imports on purpose. If the main file could not be read, noted import
    // values would later be replayed over the file's own; CatchUpWithMainFile() runs the imports
    // again instead.
    m_noteChanges = true;
}

CConfigInfo::~CConfigInfo() {}

HINSTANCE CConfigInfo::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

DWORD CConfigInfo::Now() { return GetTickCount(); }

void CConfigInfo::OnFileWritten(bool) {}

// There is no reference count: one call stops the saver, writes a last time and deletes the store.
// The caller must not use the pointer afterwards.
long CConfigInfo::Release() {
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        m_backupPending = 1;
        // SaveConfig() returns early on a clean store, so the flag is forced to have the last
        // write happen even when nothing changed.
        InterlockedExchange(&m_dirty, 1);
    }
    CZVPThreadPtr saver = m_saver.Stop();
    // Synchronous, on this thread, since the saver has just been told to stop. The write gate
    // still keeps it apart from a saver that is in the middle of a write.
    SaveConfig(false);
    // A saver that outlived its stop still uses this object: leave it alive
    // rather than pull it away under a running thread.
    if (!m_saver.WaitIdle(saver, kWriteGateMs)) {
        vorello::WriteLog(1, 4, L"CConfigInfo::Release, the saver of %s did not end; the store is left allocated",
                          (const wchar_t*)m_path);
        return 0;
    }
    delete this;
    return 0;
}

// ---------------------------------------------------------------- stripes

CConfigInfo::Stripe& CConfigInfo::StripeOf(const wchar_t* domain) {
    // FNV-1a over the code units.
    unsigned int h = 2166136261u;
    // The unsigned product wraps at 32 bits, as the hash expects. Equal text gives the same stripe
    // each time, so a domain is looked for in one stripe only.
    for (const wchar_t* p = domain; *p; ++p) h = (h ^ static_cast<unsigned int>(*p)) * 16777619u;
    return m_stripes[h % kStripes];
}

void CConfigInfo::LockStripes() {
    // Taking the locks in array order keeps two threads that lock the whole store from each
    // holding a stripe the other waits for.
    for (Stripe& s : m_stripes) s.lock.Lock();
}

void CConfigInfo::UnlockStripes() {
    for (int i = kStripes; i-- > 0;) m_stripes[i].lock.Unlock();
}

// Replaces the whole content and leaves map empty. It takes no lock itself: CatchUpWithMainFile()
// holds all stripes around it, and the constructor's load runs before the store is handed out.
void CConfigInfo::PutDomains(DomainMap& map) {
    for (Stripe& s : m_stripes) s.domains.clear();
    while (!map.empty()) {
        // Moving the node keeps the domain's keys and values where they are in memory; nothing is
        // copied.
        DomainMap::node_type node = map.extract(map.begin());
        StripeOf(node.key()).domains.insert(std::move(node));
    }
}

// The pointers lead into the stripes' maps, so the caller must keep all stripes locked while using
// them. Sorting makes the file's order independent of how domains fall into stripes.
std::vector<const CConfigInfo::DomainMap::value_type*> CConfigInfo::SortedDomains() {
    std::vector<const DomainMap::value_type*> all;
    for (Stripe& s : m_stripes)
        for (const auto& domain : s.domains) all.push_back(&domain);
    std::sort(all.begin(), all.end(), [](const DomainMap::value_type* a, const DomainMap::value_type* b) {
        return ConfigTextLess::Less(a->first, b->first);
    });
    return all;
}

bool CConfigInfo::MarkChanged() {
    // Written only when it changes: the flag and the mark are read by every
    // set, and a write would pull their cache line from the other threads.
    if (!m_dirty) InterlockedExchange(&m_dirty, 1);
    // The difference is taken unsigned, so it survives the tick count's wrap: mark 4294967000 and
    // now 60000 give 60296, past the window. With mark 1000, a set at 61000 does not save yet, one
    // at 61001 does.
    const LONG t = static_cast<LONG>(Now());
    LONG mark = m_saveMark;
    // 0 means no window is running. This change starts one; the mark is read again because another
    // thread may have set it first.
    if (mark == 0) {
        InterlockedCompareExchange(&m_saveMark, t, 0);
        mark = m_saveMark;
    }
    // Of the sets that see the window pass, the one that moves the mark saves.
    return static_cast<DWORD>(t) - static_cast<DWORD>(mark) > kSaveWindowMs &&
           InterlockedCompareExchange(&m_saveMark, t, mark) == mark;
}

// ---------------------------------------------------------------- lookups

bool CConfigInfo::FindValue(const wchar_t* domain, const wchar_t* key, CStringW* value) {
    if (!Valid(domain, key)) return false;
    Stripe& stripe = StripeOf(domain);
    CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
    DomainMap::const_iterator d = stripe.domains.find(domain);
    if (d == stripe.domains.end()) return false;
    KeyMap::const_iterator k = d->second.find(key);
    if (k == d->second.end()) return false;
    // Shares the buffer (a counted reference): a set meanwhile gives the
    // stored value a buffer of its own, so this copy never changes.
    if (value) *value = k->second;
    return true;
}

// A null out only asks whether the key exists. Otherwise the caller owns the copy and gives it
// back through FreeString(); on FALSE out is not written.
BOOL CConfigInfo::GetString(const wchar_t* domain, const wchar_t* key, wchar_t** out) {
    CStringW value;
    if (!FindValue(domain, key, out ? &value : nullptr)) return FALSE;
    if (out) {
        // Allocated outside the stripe's lock: the heap has a lock of its own.
        size_t bytes = (value.GetLength() + 1) * sizeof(wchar_t);
        // The size includes the terminating NUL: "abc" takes (3 + 1) * 2 = 8 bytes.
        wchar_t* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!copy) return FALSE;
        memcpy(copy, value.GetString(), bytes);
        *out = copy;
    }
    return TRUE;
}

// Counts UTF-16 units of keys and values, without terminators: a="12" and bc="" give 1 + 2 + 2 + 0
// = 5.
unsigned int CConfigInfo::GetDomainSize(const wchar_t* domain) {
    if (!Valid(domain)) return 0;
    Stripe& stripe = StripeOf(domain);
    CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
    DomainMap::const_iterator d = stripe.domains.find(domain);
    if (d == stripe.domains.end()) return 0;
    unsigned int size = 0;
    for (const auto& kv : d->second) size += kv.first.GetLength() + kv.second.GetLength();
    return size;
}

unsigned int CConfigInfo::GetKeyCount(const wchar_t* domain) {
    if (!Valid(domain)) return 0;
    Stripe& stripe = StripeOf(domain);
    CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
    DomainMap::const_iterator d = stripe.domains.find(domain);
    return d == stripe.domains.end() ? 0 : (unsigned int)d->second.size();
}

// Empties the domain but keeps its entry, so clearing it again still returns TRUE.
BOOL CConfigInfo::ClearDomain(const wchar_t* domain) {
    if (!Valid(domain)) return FALSE;
    Stripe& stripe = StripeOf(domain);
    CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
    DomainMap::iterator d = stripe.domains.find(domain);
    // Noted even when the domain is unknown here: while the main file is unread, it may hold the
    // domain, and the clear must be replayed on it.
    NoteChange(2, domain, nullptr, nullptr);
    if (d == stripe.domains.end()) return FALSE;
    d->second.clear();
    return TRUE;
}

BOOL CConfigInfo::DeleteKey(const wchar_t* domain, const wchar_t* key) {
    if (!Valid(domain, key)) return FALSE;
    Stripe& stripe = StripeOf(domain);
    CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
    DomainMap::iterator d = stripe.domains.find(domain);
    // As in ClearDomain(), the delete is noted before the lookup, since the key may exist only in
    // the file not read yet.
    NoteChange(1, domain, key, nullptr);
    if (d == stripe.domains.end()) return FALSE;
    return d->second.erase(key) ? TRUE : FALSE;
}

void CConfigInfo::FreeString(wchar_t* text) {
    if (text) CoTaskMemFree(text);
}

// Pairs with the new[] in GetBinary(); text from GetString() comes from the COM allocator and must
// go to FreeString() instead.
void CConfigInfo::FreeBuffer(char* buffer) { delete[] buffer; }

// ---------------------------------------------------------------- changes

void CConfigInfo::SetString(const wchar_t* domain, const wchar_t* key, const wchar_t* value) {
    if (!Valid(domain, key, value)) return;
    const int length = static_cast<int>(wcslen(value));
    bool save = false;
    {
        Stripe& stripe = StripeOf(domain);
        CZVPAutoLock<CZVPCritSec> guard(&stripe.lock);
        // Noted before the comparison below: a value equal to the one in memory may still differ
        // from that in the unread file. Under the stripe's lock, changes to one domain are noted
        // in the order they are made.
        NoteChange(0, domain, key, value);
        DomainMap::iterator d = stripe.domains.find(domain);
        if (d == stripe.domains.end()) d = stripe.domains.emplace(CStringW(domain), KeyMap()).first;
        KeyMap::iterator k = d->second.find(key);
        if (k == d->second.end()) k = d->second.emplace(CStringW(key), CStringW()).first;
        CStringW& stored = k->second;
        // Setting the same text again neither marks the store dirty nor moves towards a save. The
        // comparison is exact, so a change of case counts as a change.
        if (stored.GetLength() == length && memcmp(stored.GetString(), value, length * sizeof(wchar_t)) == 0)
            return;
        stored.SetString(value, length);
        save = MarkChanged();
    }
    // Outside the lock: starting the saver may wait for its old worker.
    if (save) SaveConfig(true);
}

// TRUE means the key exists, not that it holds a number: _wtoi64 turns "12abc" into 12 and "abc"
// into 0.
BOOL CConfigInfo::GetInt64(const wchar_t* domain, const wchar_t* key, __int64* out) {
    CStringW text;
    if (!FindValue(domain, key, out ? &text : nullptr)) return FALSE;
    if (out) *out = _wtoi64(text);
    return TRUE;
}

// Keeps the low 32 bits, so "4294967295" comes back as -1 here and as 4294967295 through
// GetUInt(), which reads the same bits unsigned.
BOOL CConfigInfo::GetInt(const wchar_t* domain, const wchar_t* key, int* out) {
    __int64 v = 0;
    if (!GetInt64(domain, key, out ? &v : nullptr)) return FALSE;
    if (out) *out = static_cast<int>(static_cast<unsigned __int64>(v) & 0xFFFFFFFFu);
    return TRUE;
}

// BOOL is an int, so the stored number is passed on as it is: "2" gives 2, not 1. Test it for
// non-zero rather than against TRUE.
BOOL CConfigInfo::GetBool(const wchar_t* domain, const wchar_t* key, BOOL* out) {
    return GetInt(domain, key, reinterpret_cast<int*>(out));
}

BOOL CConfigInfo::GetUInt(const wchar_t* domain, const wchar_t* key, unsigned int* out) {
    return GetInt(domain, key, reinterpret_cast<int*>(out));
}

void CConfigInfo::SetInt(const wchar_t* domain, const wchar_t* key, int value) {
    CStringW text;
    text.Format(L"%d", value);
    SetString(domain, key, text);
}

void CConfigInfo::SetBool(const wchar_t* domain, const wchar_t* key, BOOL value) {
    SetString(domain, key, value ? L"1" : L"0");
}

void CConfigInfo::SetInt64(const wchar_t* domain, const wchar_t* key, __int64 value) {
    CStringW text;
    text.Format(L"%I64d", value);
    SetString(domain, key, text);
}

void CConfigInfo::SetUInt(const wchar_t* domain, const wchar_t* key, unsigned int value) {
    CStringW text;
    text.Format(L"%lu", static_cast<unsigned long>(value));
    SetString(domain, key, text);
}

void CConfigInfo::SetBinary(const wchar_t* domain, const wchar_t* key, const unsigned char* data,
                            unsigned int length) {
    if (!ZVP_CHECK(data != nullptr || length == 0)) return;
    // Whole 3-byte groups in lines of 76 characters, CR LF after each full
    // line; the group of the last one or two bytes follows directly.
    std::string plain = length ? vorello::EncodeBase64A(reinterpret_cast<const char*>(data), length) : std::string();
    // For 58 bytes, 19 whole groups make 76 characters, one full line with CR LF; the last byte's
    // group of 4 characters follows it. Zero bytes store an empty text.
    size_t whole = (length / 3) * 4;
    std::wstring text;
    // Two more characters for each 76 is size / 38: 152 characters need 4 for their two line ends.
    text.reserve(plain.size() + plain.size() / 38 + 4);
    for (size_t i = 0; i < whole; i += 76) {
        size_t n = whole - i < 76 ? whole - i : 76;
        text.append(plain.begin() + i, plain.begin() + i + n);
        if (n == 76) text += L"\r\n";
    }
    text.append(plain.begin() + whole, plain.end());
    SetString(domain, key, text.c_str());
}

// The caller frees the buffer with FreeBuffer(). A null out gives the length alone, and on FALSE
// neither output is written.
BOOL CConfigInfo::GetBinary(const wchar_t* domain, const wchar_t* key, char** out, int* length) {
    wchar_t* text = nullptr;
    if (!GetString(domain, key, &text)) return FALSE;
    std::string utf8 = Utf16ToUtf8(text, -1);
    FreeString(text);
    std::string alphabet;
    alphabet.reserve(utf8.size());
    for (char c : utf8) {
        if (c == 0) break;
        if (IsBase64Char(c)) alphabet += c;
    }
    // The decoder writes a NUL after the bytes.
    char* buffer = new (std::nothrow) char[utf8.size() + 1];
    if (!buffer) return FALSE;
    // With no Base64 character left, the decoder is not called; the buffer is just terminated and
    // the length is 0, which still counts as success.
    int n = alphabet.empty() ? (buffer[0] = 0, 0) : Base64decode(buffer, alphabet.c_str());
    if (n < 0 || static_cast<size_t>(n) > utf8.size()) {
        delete[] buffer;
        return FALSE;
    }
    if (length) *length = n;
    if (out)
        *out = buffer;
    else
        delete[] buffer;
    return TRUE;
}

int CConfigInfo::IsSaveDisabled() { return m_saveDisabled; }

void CConfigInfo::SetSaveDisabled(int disabled) { InterlockedExchange(&m_saveDisabled, disabled ? 1 : 0); }

// Tells whether a key can be an XML attribute name of its Domain element; other keys, such as "my
// key" with its space, are written as Entry children. "DomainName" is refused because that
// attribute holds the domain's own name.
bool CConfigInfo::IsAttributeKey(const wchar_t* key) {
    if (!key || !*key || wcscmp(key, L"DomainName") == 0) return false;
    for (const wchar_t* p = key; *p; ++p) {
        wchar_t c = *p;
        if (c <= L' ' || c == L'=' || c == L'"' || c == L'\'' || c == L'<' || c == L'>' || c == L'/' || c == L'&')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- saving

BOOL CConfigInfo::Save() { return SaveConfig(true); }

// Returns TRUE on each path, so the result does not tell whether anything was written. A failed
// write shows in m_dirty, which is set again for the next save.
BOOL CConfigInfo::SaveConfig(bool asynchronous) {
    if (m_saveDisabled || !m_dirty) return TRUE;
    if (asynchronous) {
        if (!m_saver.HasEvent()) {
            // Without its event the saver could never wait: write nothing now,
            // the final save still writes.
            vorello::WriteLog(1, 4, L"CConfigInfo::SaveConfig, no save event for %s", (const wchar_t*)m_path);
            return TRUE;
        }
        if (!m_saver.Request())
            vorello::WriteLog(1, 4, L"CConfigInfo::SaveConfig, no worker for the saver of %s",
                              (const wchar_t*)m_path);
        return TRUE;
    }
    if (!EnterWriteGate()) {
        vorello::WriteLog(1, 4, L"CConfigInfo::SaveConfig, a write of %s is still running; not saved",
                          (const wchar_t*)m_path);
        return TRUE;
    }
    // Looked at again because saving may have been switched off during the wait for the gate.
    if (!m_saveDisabled) WriteFile();
    LeaveWriteGate();
    return TRUE;
}

// The saver's work, under the same gate and checks as a synchronous save, so the two do not write
// the file at the same time.
unsigned CConfigInfo::ThreadPoolRun(int) {
    m_saver.Run([this] {
        if (m_saveDisabled || !EnterWriteGate()) return;
        if (!m_saveDisabled) WriteFile();
        LeaveWriteGate();
    });
    return 0;
}

void CConfigInfo::StopThread(CZVPThreadPtr& worker, unsigned long timeout) {
    vorello::SaverTask::StopWorker(this, worker, timeout);
}

bool CConfigInfo::EnterWriteGate() {
    if (!m_writeGate) {
        m_writeTurn.Lock();
        return true;
    }
    DWORD gate = WaitForSingleObject(m_writeGate.get(), kWriteGateMs);
    // An abandoned mutex is owned by this thread too: its last holder ended without releasing it.
    // After a time-out nothing is owned, and the caller must not call LeaveWriteGate().
    return gate == WAIT_OBJECT_0 || gate == WAIT_ABANDONED;
}

// Must run on the thread that entered, as both the mutex and the lock belong to a thread.
void CConfigInfo::LeaveWriteGate() {
    if (m_writeGate)
        ReleaseMutex(m_writeGate.get());
    else
        m_writeTurn.Unlock();
}

// The caller holds the write gate. An unread main file is merged in first, or this write would
// replace settings never seen; if that fails, nothing is written. The backup comes before the
// write so that it copies the previous file.
void CConfigInfo::WriteFile() {
    if (!CatchUpWithMainFile()) {
        OnFileWritten(false);
        return;
    }
    if (m_backupPending) BackupConfigFile();
    WriteConfigXml();
}

void CConfigInfo::BackupConfigFile() {
    // Without a main file there is nothing to copy; the backup stays pending for a later write.
    if (GetFileAttributesW(m_path) == INVALID_FILE_ATTRIBUTES) return;
    CopyFileW(m_path, m_backupPath, TRUE);
    m_backupPending = 0;
}
