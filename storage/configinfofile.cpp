// The files behind the settings store: the enciphered XML document, the older
// enciphered JSON document, the load order and the one-time ini imports.
#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "configinfo.h"
#include "datafile.h"
#include "datafilekey.h"
#include "filepath.h"
#include "loger.h"
#include "markup.h"
#include "text/teacipher.h"
#include "unicodeconv.h"
#include "zvfile.h"

namespace {

const wchar_t kTemplate[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<VorelloOption/>\r\n";
const wchar_t kMainFile[] = L"ConfigInfoXML1.dat";
const wchar_t kLegacyFile[] = L"ConfigInfo3.dat";
const wchar_t kTempDomain[] = L"DOMAIN_TEMP";

// How a file read ended. Only kCorrupt (the file is there and was read whole,
// but is empty, does not decipher or does not parse) allows restoring the
// backup over it; a file that could not be read may be held by a scanner for
// a moment and is left alone.
enum ReadResult { kMissing, kUnreadable, kCorrupt, kRead };

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Whole file into bytes. Passing sharing and lock violations are tried again
// for about half a second; a read-only or hidden file is made normal once.
ReadResult ReadConfigFile(const wchar_t* path, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!Exists(path)) return kMissing;
    ZV::CFile file;
    bool open = file.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    for (int attempt = 0; !open && attempt < 10; ++attempt) {
        if (!Exists(path)) return kMissing;
        if (attempt == 0) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        else Sleep(50);
        file.Close();
        open = file.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    }
    if (!open) return kUnreadable;
    unsigned long n = file.GetSize();
    if (n == 0) return kCorrupt;
    try {
        bytes.resize(n);
    } catch (const std::bad_alloc&) {
        vorello::WriteLog(1, 4, L"CConfigInfo, no memory for the %lu bytes of %s", n, path);
        return kUnreadable;
    }
    unsigned long got = file.Read(bytes.data(), n);
    file.Close();
    if (got != n) {
        bytes.clear();
        return kUnreadable;
    }
    return kRead;
}

// The deciphered plaintext of a file of the store.
ReadResult ReadEncipheredConfigFile(const wchar_t* path, std::vector<unsigned char>& plain) {
    plain.clear();
    std::vector<unsigned char> cipher;
    ReadResult r = ReadConfigFile(path, cipher);
    if (r != kRead) return r;
    try {
        plain.resize(cipher.size() + 20);
    } catch (const std::bad_alloc&) {
        return kUnreadable;
    }
    int length = static_cast<int>(plain.size());
    bool ok;
    {
        CCipherKey key(vorello::DataFileKeyRecord());
        ok = TeaDecrypt(cipher.data(), static_cast<int>(cipher.size()), key.get(), plain.data(), &length);
    }
    if (!ok || length < 0 || static_cast<size_t>(length) > plain.size()) {
        plain.clear();
        return kCorrupt;
    }
    plain.resize(length);
    return kRead;
}

bool ParseXmlDomainConfig(const std::vector<unsigned char>& plain, CConfigInfo::DomainMap& map) {
    map.clear();
    std::wstring text(plain.size() / 2, L'\0');
    if (!text.empty()) memcpy(&text[0], plain.data(), text.size() * 2);
    CMarkup xml;
    if (text.empty() || !xml.SetDoc(text.data(), text.size())) return false;
    if (!xml.FindElem(L"VorelloOption") || !xml.IntoElem()) return true;
    while (xml.FindElem(L"Domain")) {
        CConfigInfo::KeyMap keys;
        std::wstring domain = xml.GetAttrib(L"DomainName");
        for (int i = 1;; ++i) {
            std::wstring name = xml.GetAttribName(i);
            if (name.empty()) break;
            keys[name.c_str()] = xml.GetAttrib(name.c_str()).c_str();
        }
        while (xml.FindChildElem(L"Entry")) {
            keys[xml.GetChildAttrib(L"Key").c_str()] = xml.GetChildAttrib(L"Value").c_str();
        }
        map[domain.c_str()] = std::move(keys);
    }
    return true;
}

// The older document: {"domain": {"key": "value", ...}, ...} in UTF-8. Any
// other shape is refused as a whole, so the load goes on to the next file.
bool ParseJsonDomainConfig(const std::vector<unsigned char>& plain, CConfigInfo::DomainMap& map) {
    map.clear();
    try {
        std::string text(reinterpret_cast<const char*>(plain.data()), plain.size());
        text = text.c_str();
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(text, root, false) || !root.isObject()) return false;
        for (const std::string& domainName : root.getMemberNames()) {
            const Json::Value& domain = root[domainName];
            if (!domain.isObject()) {
                map.clear();
                return false;
            }
            CConfigInfo::KeyMap keys;
            for (const std::string& keyName : domain.getMemberNames()) {
                const Json::Value& value = domain[keyName];
                if (value.isArray() || value.isObject()) {
                    map.clear();
                    return false;
                }
                keys[Utf8ToUtf16W(keyName.c_str(), -1)] = Utf8ToUtf16W(value.asString().c_str(), -1);
            }
            map[Utf8ToUtf16W(domainName.c_str(), -1)] = std::move(keys);
        }
        return true;
    } catch (const std::exception&) {
        map.clear();
        return false;
    }
}

// Reads one candidate file: XML, and for files that may still hold the older
// form also JSON.
ReadResult ReadStoreFile(const wchar_t* path, bool xml, bool json, CConfigInfo::DomainMap& map) {
    std::vector<unsigned char> plain;
    ReadResult r = ReadEncipheredConfigFile(path, plain);
    if (r != kRead) return r;
    if (xml && ParseXmlDomainConfig(plain, map)) return kRead;
    if (json && ParseJsonDomainConfig(plain, map)) return kRead;
    map.clear();
    return kCorrupt;
}

// A damaged file is kept beside the store for a look later, not deleted.
void MoveAside(const wchar_t* path) {
    CStringW aside = CStringW(path) + L".bad";
    if (!MoveFileExW(path, aside, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        vorello::WriteLog(1, 4, L"CConfigInfo, cannot move the damaged %s aside, error %u", path, GetLastError());
    else
        vorello::WriteLog(1, 4, L"CConfigInfo, damaged %s moved to %s", path, (const wchar_t*)aside);
}

}  // namespace

// ---------------------------------------------------------------- load

void CConfigInfo::Load(bool mainStore) {
    m_mainStore = mainStore;
    DomainMap map;
    if (!LoadContent(map)) {
        // Held by another program, a short read, no memory: not damage. The
        // older copies are not taken instead, or the next save would write
        // them over the newer file; it is read again before the first write.
        m_mainUnread = true;
        vorello::WriteLog(1, 4, L"CConfigInfo, %s cannot be read now; it is read again before it is written",
                          (const wchar_t*)m_path);
        return;
    }
    PutDomains(map);
}

bool CConfigInfo::LoadContent(DomainMap& out) {
    // A named store's own file may still be an older JSON document.
    const bool namedJson = !m_mainStore;
    DomainMap map;
    ReadResult main = ReadStoreFile(m_path, true, namedJson, map);
    if (main == kUnreadable) return false;
    if (main == kRead) {
        out.swap(map);
        return true;
    }
    out.clear();
    // Only a missing or damaged main file goes on to the older copies.
    ReadResult backup = ReadStoreFile(m_backupPath, true, namedJson, map);
    if (backup == kRead) {
        out.swap(map);
        if (main == kCorrupt) MoveAside(m_path);
        // The backup is copied, never consumed: it stays for the next time.
        if (!CopyFileW(m_backupPath, m_path, TRUE))
            vorello::WriteLog(1, 4, L"CConfigInfo, cannot restore %s from its backup, error %u",
                              (const wchar_t*)m_path, GetLastError());
        vorello::WriteLog(1, 2, L"CConfigInfo, %s loaded from its backup", (const wchar_t*)m_path);
        return true;
    }
    if (main == kCorrupt) MoveAside(m_path);
    if (m_mainStore) {
        CStringW legacy = m_folder + kLegacyFile;
        CStringW legacyBackup = m_folder + L"_" + kLegacyFile;
        if (ReadStoreFile(legacy, false, true, map) == kRead ||
            ReadStoreFile(legacyBackup, false, true, map) == kRead) {
            out.swap(map);
            vorello::WriteLog(1, 2, L"CConfigInfo, settings taken over from %s", (const wchar_t*)legacy);
        }
        // Content read from the legacy file is written as XML at the next save.
        if (m_path != m_folder + kMainFile) m_path = m_folder + kMainFile;
        if (m_backupPath != m_folder + L"_" + kMainFile) m_backupPath = m_folder + L"_" + kMainFile;
    }
    return true;
}

bool CConfigInfo::CatchUpWithMainFile() {
    if (!m_mainUnread) return true;
    DomainMap map;
    if (!LoadContent(map)) {
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        m_dirty = 1;
        if (!m_skipLogged) {
            m_skipLogged = true;
            vorello::WriteLog(1, 4, L"CConfigInfo, %s still cannot be read; not saved over it",
                              (const wchar_t*)m_path);
        }
        return false;
    }
    AllStripes stripes(this);
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    PutDomains(map);
    for (const PendingChange& c : m_pendingChanges) {
        DomainMap& domains = StripeOf(c.domain).domains;
        if (c.kind == 0) {
            domains[c.domain][c.key] = c.value;
        } else {
            DomainMap::iterator d = domains.find(c.domain);
            if (d == domains.end()) continue;
            if (c.kind == 1) d->second.erase(c.key);
            else d->second.clear();
        }
    }
    m_pendingChanges.clear();
    m_mainUnread = false;
    m_dirty = 1;
    vorello::WriteLog(1, 2, L"CConfigInfo, %s read again; this run's changes are kept on top of it",
                      (const wchar_t*)m_path);
    // The one-time imports fill only what the file does not hold; a fresh
    // save mark keeps them from asking for another save.
    m_saveMark = 0;
    ImportIniValues();
    return true;
}

void CConfigInfo::NoteChange(int kind, const wchar_t* domain, const wchar_t* key, const wchar_t* value) {
    if (!m_mainUnread || !m_noteChanges) return;
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    if (kind != 2) {
        // A later set or delete of a key replaces its earlier one: changes of
        // other keys commute with it, a clear of its domain does not. So the
        // list holds one entry per key however long the file stays held.
        for (auto it = m_pendingChanges.rbegin(); it != m_pendingChanges.rend(); ++it) {
            if (wcscmp(it->domain, domain) != 0) continue;
            if (it->kind == 2) break;
            if (wcscmp(it->key, key) != 0) continue;
            it->kind = kind;
            it->value = value ? value : L"";
            return;
        }
    }
    m_pendingChanges.push_back(PendingChange{kind, domain, key ? key : L"", value ? value : L""});
}

// ---------------------------------------------------------------- imports

void CConfigInfo::ImportIniValues() {
    const CStringW internalIni = m_folder + L"VorelloInternal.ini";
    const CStringW moleIni = m_folder + L"mole.ini";
    const CStringW cacheIni = m_folder + L"CachePath.ini";
    const CStringW syncIni = m_folder + L"SyncListKey.ini";
    wchar_t buf[1025];

    auto text = [&](const wchar_t* domain, const wchar_t* key, const wchar_t* section, const CStringW& ini,
                    DWORD size) {
        if (GetString(domain, key, nullptr)) return;
        buf[0] = 0;
        GetPrivateProfileStringW(section, key, L"", buf, size, ini);
        SetString(domain, key, buf);
    };
    auto number = [&](const wchar_t* domain, const wchar_t* key, const wchar_t* section, const CStringW& ini,
                      DWORD size) {
        if (GetInt(domain, key, nullptr)) return;
        buf[0] = 0;
        GetPrivateProfileStringW(section, key, L"", buf, size, ini);
        SetInt(domain, key, _wtoi(buf));
    };

    if (!GetInt(L"DOMAIN_GLOBAL", L"VorelloInternal.ini", nullptr))
        SetBool(L"DOMAIN_GLOBAL", L"VorelloInternal.ini", Exists(internalIni));
    if (!GetInt(L"DOMAIN_GLOBAL", L"mole.ini", nullptr))
        SetBool(L"DOMAIN_GLOBAL", L"mole.ini", Exists(moleIni));

    if (m_fileName.CompareNoCase(kMainFile) == 0 || m_fileName.CompareNoCase(kLegacyFile) == 0) {
        text(L"CachePath.ini", L"Path", L"Cache", cacheIni, 256);
        text(L"CachePath.ini", L"Convert", L"Cache", cacheIni, 256);
        if (!GetInt(L"CachePath.ini", L"Volumn", nullptr))
            SetInt(L"CachePath.ini", L"Volumn", GetPrivateProfileIntW(L"Cache", L"Volumn", 0, cacheIni));
    }
    text(L"SyncListKey.ini", L"FlagShow", L"Info", syncIni, 128);
    number(L"SyncListKey.ini", L"LoginNum", L"InfoLogin", syncIni, 1024);
    text(L"SyncListKey.ini", L"PexiUin", L"InfoLogin", syncIni, 1024);
    text(L"SyncListKey.ini", L"UserChooseFlag", L"InfoLogin", syncIni, 1024);
    number(L"SyncListKey.ini", L"ShowTimes", L"HintInfo", syncIni, 128);
}

// ---------------------------------------------------------------- write

BOOL CConfigInfo::WriteConfigXml() {
    try {
        return WriteConfigXmlOnce();
    } catch (...) {
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        m_dirty = 1;
        vorello::WriteLog(1, 4, L"CConfigInfo, building the document of %s failed; it stays dirty",
                          (const wchar_t*)m_path);
        OnFileWritten(false);
        return FALSE;
    }
}

bool CConfigInfo::EncipherDocument(const unsigned char* plain, int n, std::vector<unsigned char>& cipher) {
    return vorello::EncipherDataFile(plain, static_cast<unsigned long>(n), cipher);
}

BOOL CConfigInfo::WriteConfigXmlOnce() {
    std::wstring doc;
    {
        AllStripes stripes(this);
        CMarkup xml;
        xml.SetDoc(kTemplate);
        xml.FindElem(L"VorelloOption");
        xml.IntoElem();
        for (const DomainMap::value_type* domain : SortedDomains()) {
            if (domain->first == kTempDomain) continue;
            xml.AddElem(L"Domain");
            xml.SetAttrib(L"DomainName", domain->first);
            for (const auto& kv : domain->second) {
                if (IsAttributeKey(kv.first)) {
                    xml.AddAttrib(kv.first, kv.second);
                } else {
                    xml.AddChildElem(L"Entry");
                    xml.SetChildAttrib(L"Key", kv.first);
                    xml.SetChildAttrib(L"Value", kv.second);
                }
            }
        }
        doc = xml.GetDoc();
        m_dirty = 0;
    }
    int bytes = static_cast<int>(doc.size() * sizeof(wchar_t));
    std::vector<unsigned char> cipher;
    const bool enciphered = EncipherDocument(reinterpret_cast<const unsigned char*>(doc.data()), bytes, cipher);
    bool written = false;
    if (!enciphered) {
        // No memory, or no key: only a whole cipher text may reach the file.
        vorello::WriteLog(1, 4, L"CConfigInfo, the document of %s could not be enciphered; not written",
                          (const wchar_t*)m_path);
    } else {
        // The product folder may not exist yet on a first start.
        if (!Exists(m_folder)) vorello::CreateDirectoryW(m_folder);
        written = vorello::WriteFileAtomic(m_path, cipher.data(), static_cast<unsigned long>(cipher.size()));
    }
    if (!written) {
        // The next save tries again.
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        m_dirty = 1;
        vorello::WriteLog(1, 4, L"CConfigInfo, %s was not written; it stays dirty", (const wchar_t*)m_path);
    }
    OnFileWritten(written);
    return enciphered ? TRUE : FALSE;
}
