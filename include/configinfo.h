// The persistent settings store: domain -> key -> value, all text, kept in
// memory and written as one enciphered document to a file of the
// application-data folder, in the background at most about once a minute while
// changes come, and once more when the store goes.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <cwchar>
#include <map>
#include <vector>

#include "handles.h"
#include "misc.h"
#include "savertask.h"
#include "zvplock.h"
#include "zvpthreadpool.h"

// Texts are UTF-16 and must be non-null. Keys and domains compare by code unit.
struct IConfigInfo : public IInstance {
    // Asks for a save in the background; always 1.
    virtual BOOL Save() = 0;
    // Characters of every key and value of the domain; 0 when it is absent.
    virtual unsigned int GetDomainSize(const wchar_t* domain) = 0;
    // Empties the domain (it stays); 1 when it existed.
    virtual BOOL ClearDomain(const wchar_t* domain) = 0;
    virtual BOOL DeleteKey(const wchar_t* domain, const wchar_t* key) = 0;
    // Frees a text from GetString (CoTaskMemFree).
    virtual void FreeString(wchar_t* text) = 0;
    // Frees a buffer from GetBinary.
    virtual void FreeBuffer(char* buffer) = 0;
    // 1 when the key exists; with out, a copy from CoTaskMemAlloc.
    virtual BOOL GetString(const wchar_t* domain, const wchar_t* key, wchar_t** out) = 0;
    virtual void SetString(const wchar_t* domain, const wchar_t* key, const wchar_t* value) = 0;
    virtual BOOL GetInt(const wchar_t* domain, const wchar_t* key, int* out) = 0;
    virtual void SetInt(const wchar_t* domain, const wchar_t* key, int value) = 0;
    virtual BOOL GetBool(const wchar_t* domain, const wchar_t* key, BOOL* out) = 0;
    virtual void SetBool(const wchar_t* domain, const wchar_t* key, BOOL value) = 0;
    virtual BOOL GetInt64(const wchar_t* domain, const wchar_t* key, __int64* out) = 0;
    virtual void SetInt64(const wchar_t* domain, const wchar_t* key, __int64 value) = 0;
    virtual BOOL GetUInt(const wchar_t* domain, const wchar_t* key, unsigned int* out) = 0;
    virtual void SetUInt(const wchar_t* domain, const wchar_t* key, unsigned int value) = 0;
    // Base64 text decoded into a new buffer (FreeBuffer); either out may be null.
    virtual BOOL GetBinary(const wchar_t* domain, const wchar_t* key, char** out, int* length) = 0;
    virtual void SetBinary(const wchar_t* domain, const wchar_t* key, const unsigned char* data,
                           unsigned int length) = 0;
    virtual int IsSaveDisabled() = 0;
    // Non-zero: nothing is written any more, on any path.
    virtual void SetSaveDisabled(int disabled) = 0;

protected:
    ~IConfigInfo() {}
};

namespace vorello {

// The store over a file of the application-data folder; null: the main store
// ("ConfigInfoXML1.dat", with the legacy file and the ini imports).
IConfigInfo* CreateConfigInfoForFile(const wchar_t* fileName);

// The same store over a folder of the caller's choosing (ending with a
// backslash), for tools and tests that must not touch the user's folder.
VC_API IConfigInfo* CreateConfigInfoInFolder(const wchar_t* folder, const wchar_t* fileName);

}  // namespace vorello

// wcscmp order (code units, unsigned); transparent, so a lookup by a plain
// pointer makes no string. Inline: a run-time call per step of a lookup
// costs more than the comparison itself.
struct ConfigTextLess {
    typedef void is_transparent;
    static bool Less(const wchar_t* a, const wchar_t* b) {
        while (*a && *a == *b) ++a, ++b;
        return static_cast<unsigned>(*a) < static_cast<unsigned>(*b);
    }
    bool operator()(const CStringW& a, const CStringW& b) const { return Less(a, b); }
    bool operator()(const CStringW& a, const wchar_t* b) const { return Less(a, b); }
    bool operator()(const wchar_t* a, const CStringW& b) const { return Less(a, b); }
};

class VC_API CConfigInfo : public IConfigInfo, public CZVPThreadSink {
public:
    typedef std::map<CStringW, CStringW, ConfigTextLess> KeyMap;
    typedef std::map<CStringW, KeyMap, ConfigTextLess> DomainMap;

    // folder null: the application-data folder.
    explicit CConfigInfo(const wchar_t* fileName, const wchar_t* folder = nullptr);

    long Release() override;
    HINSTANCE GetModuleInstance() override;
    BOOL Save() override;
    unsigned int GetDomainSize(const wchar_t* domain) override;
    BOOL ClearDomain(const wchar_t* domain) override;
    BOOL DeleteKey(const wchar_t* domain, const wchar_t* key) override;
    void FreeString(wchar_t* text) override;
    void FreeBuffer(char* buffer) override;
    BOOL GetString(const wchar_t* domain, const wchar_t* key, wchar_t** out) override;
    void SetString(const wchar_t* domain, const wchar_t* key, const wchar_t* value) override;
    BOOL GetInt(const wchar_t* domain, const wchar_t* key, int* out) override;
    void SetInt(const wchar_t* domain, const wchar_t* key, int value) override;
    BOOL GetBool(const wchar_t* domain, const wchar_t* key, BOOL* out) override;
    void SetBool(const wchar_t* domain, const wchar_t* key, BOOL value) override;
    BOOL GetInt64(const wchar_t* domain, const wchar_t* key, __int64* out) override;
    void SetInt64(const wchar_t* domain, const wchar_t* key, __int64 value) override;
    BOOL GetUInt(const wchar_t* domain, const wchar_t* key, unsigned int* out) override;
    void SetUInt(const wchar_t* domain, const wchar_t* key, unsigned int value) override;
    BOOL GetBinary(const wchar_t* domain, const wchar_t* key, char** out, int* length) override;
    void SetBinary(const wchar_t* domain, const wchar_t* key, const unsigned char* data,
                   unsigned int length) override;
    int IsSaveDisabled() override;
    void SetSaveDisabled(int disabled) override;

    unsigned ThreadPoolRun(int taskId) override;
    void StopThread(CZVPThreadPtr& worker, unsigned long timeout) override;

    const CStringW& GetPath() const { return m_path; }
    const CStringW& GetBackupPath() const { return m_backupPath; }
    // Keys of the domain; 0 when it is absent.
    unsigned int GetKeyCount(const wchar_t* domain);

    // Keys that cannot stand as an attribute name of the file (empty,
    // "DomainName", holding white space, controls, '=', quotes, '<', '>', '/',
    // '&') are written as child elements <Entry Key=".." Value=".."/> of their
    // domain, which readers of the plain form skip.
    static bool IsAttributeKey(const wchar_t* key);

protected:
    virtual ~CConfigInfo();
    // Tick source of the save mark (GetTickCount).
    virtual DWORD Now();
    // Called after every attempt to write the file, on the writing thread.
    virtual void OnFileWritten(bool written);
    // The whole cipher text of the document; false when it cannot be made
    // (no memory, or the key could not be built).
    virtual bool EncipherDocument(const unsigned char* plain, int n, std::vector<unsigned char>& cipher);

    BOOL SaveConfig(bool asynchronous);
    void BackupConfigFile();
    BOOL WriteConfigXml();
    BOOL WriteConfigXmlOnce();
    void Load(bool mainStore);
    // The content of the store's files, by the load order; false (map
    // untouched) when the main file is there but cannot be read now.
    bool LoadContent(DomainMap& map);
    // Before a write while the main file was unreadable at load: reads it
    // again and puts this run's changes on top; false while it still cannot
    // be read, so nothing may be written over it.
    bool CatchUpWithMainFile();
    // One write of the file, under the write gate.
    void WriteFile();
    bool EnterWriteGate();
    void LeaveWriteGate();
    // Records a change while the main file is unread; the caller holds the
    // domain's stripe.
    void NoteChange(int kind, const wchar_t* domain, const wchar_t* key, const wchar_t* value);
    // The value of the key, sharing the stored buffer, so that the caller
    // copies it out after the lock; false when the key is absent.
    bool FindValue(const wchar_t* domain, const wchar_t* key, CStringW* value);
    void ImportIniValues();

    // The domains, spread over stripes by a hash of their name, each under a
    // lock of its own: threads busy with different domains seldom wait for
    // each other. A step over the whole store takes every stripe, in order,
    // before m_lock.
    enum { kStripes = 64 };
    struct Stripe {
        CZVPCritSec lock;
        DomainMap domains;
        char apart[64];  // keeps neighbouring stripes off one cache line
    };
    Stripe& StripeOf(const wchar_t* domain);
    void LockStripes();
    void UnlockStripes();
    // Scope lock over every stripe.
    struct AllStripes {
        explicit AllStripes(CConfigInfo* store) : m_store(store) { m_store->LockStripes(); }
        ~AllStripes() { m_store->UnlockStripes(); }
        AllStripes(const AllStripes&) = delete;
        AllStripes& operator=(const AllStripes&) = delete;
        CConfigInfo* m_store;
    };
    // Under every stripe: the content becomes map's (map is emptied).
    void PutDomains(DomainMap& map);
    // Under every stripe: every domain, in name order.
    std::vector<const DomainMap::value_type*> SortedDomains();
    // A change was made (under its domain's stripe): dirty, and true when
    // the save window has passed and a save is due.
    bool MarkChanged();

    CZVPCritSec m_lock;  // the pending changes and the backup flag
    Stripe m_stripes[kStripes];
    volatile LONG m_saveMark;  // a tick; 0: no change since the window began
    CStringW m_path;
    CStringW m_backupPath;
    volatile LONG m_saveDisabled;
    int m_backupPending;
    // Changed since the last document was built; set under the domain's
    // stripe, cleared under every stripe.
    volatile LONG m_dirty;

    CStringW m_folder;
    CStringW m_fileName;
    vorello::unique_handle m_writeGate;  // mutex: one write of this store at a time
    vorello::SaverTask m_saver;
    CZVPCritSec m_writeTurn;             // takes the gate's place when it could not be made

    // A change of this run, kept while the main file is unread.
    struct PendingChange {
        int kind;  // 0 set, 1 delete key, 2 clear domain
        CStringW domain, key, value;
    };
    bool m_mainStore = false;
    bool m_mainUnread = false;  // the content did not come from the main file
    bool m_noteChanges = false;
    bool m_skipLogged = false;
    std::vector<PendingChange> m_pendingChanges;
};
