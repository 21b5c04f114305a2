// The client's list of jump targets, kept in "JumpToTarget.dat" of the
// application-data folder as an enciphered JSON document with a backup
// ("_JumpToTarget.dat"). Read once when the store is made ("JumpToTarget" of
// vorello::CreateInstance), written only when asked.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <vector>

#include "handles.h"
#include "misc.h"
#include "savertask.h"
#include "zvplock.h"
#include "zvpthreadpool.h"

struct VC_API JumpTargetItem {
    JumpTargetItem();
    unsigned int Inid;
    int SourceCat;
    CStringW TargetUrl;  // texts are stored in GBK: characters it lacks change
    int Webview;
    unsigned __int64 PexiUin;
    unsigned __int64 PexiSongid;
    CStringW LocalUrl;
    CStringW strPpurlListID;
};

struct IJumpToTarget : public IInstance {
    // Asks the saver for a background save; always 1.
    virtual BOOL Start() = 0;
    // Writes the list to the path now, on the caller's thread; 1 when the
    // whole file replaced the old one.
    virtual BOOL Save(CStringW path) = 0;
    virtual BOOL GetItems(std::vector<JumpTargetItem>& items) = 0;
    virtual void SetItems(const std::vector<JumpTargetItem>& items) = 0;

protected:
    ~IJumpToTarget() {}
};

class VC_API CJumpToTarget : public IJumpToTarget, public CZVPThreadSink {
public:
    // folder null: the application-data folder; tests and tools pass their own.
    explicit CJumpToTarget(const wchar_t* folder = nullptr);

    // Stops the saver and destroys the store; nothing is saved. The backup
    // goes only when this store's last write of its file was read back whole.
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    BOOL Start() override;
    BOOL Save(CStringW path) override;
    BOOL GetItems(std::vector<JumpTargetItem>& items) override;
    void SetItems(const std::vector<JumpTargetItem>& items) override;

    unsigned ThreadPoolRun(int taskId) override;
    void StopThread(CZVPThreadPtr& worker, unsigned long timeout) override;

    const CStringW& GetPath() const { return m_path; }
    const CStringW& GetBackupPath() const { return m_backupPath; }

protected:
    virtual ~CJumpToTarget();
    // Called after every attempt to write the store's own file.
    virtual void OnFileWritten(bool written);

private:
    void Load();

    std::vector<JumpTargetItem> m_items;
    CZVPCritSec m_lock;  // m_items and the flags below
    CStringW m_path;
    CStringW m_backupPath;
    int m_movePending;
    // The file could not be read at load (held, short read): until the client
    // sets a list, a save would only write the empty list over it.
    int m_loadBlocked;
    int m_lastWriteVerified;
    vorello::unique_handle m_writeGate;  // mutex: one write at a time
    vorello::SaverTask m_saver;
};
