// The external process's end of the channel: it waits on its main thread for
// the pipe ends the caller hands over, then reads the header and request and
// writes the answer through a reader and a writer.
#pragma once
#include "vcexport.h"
#include "processchannel.h"
#include "zvplock.h"

class VC_API CProcessReader : public IProcessReader {
public:
    CProcessReader();
    virtual ~CProcessReader();
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    void SetHandle(HANDLE handle) override;
    // Reads ahead what the pipe holds: messages written back to back cost
    // one read.
    bool Read(char** text) override;
    // The pipe end, still owned by the reader (which may hold bytes read
    // from it: read it through Read only).
    HANDLE GetHandle() const { return m_handle; }

    CProcessReader(const CProcessReader&) = delete;
    CProcessReader& operator=(const CProcessReader&) = delete;

private:
    CZVPCritSec m_lock;
    HANDLE m_handle;
    vorello::PipeMessageReader m_reader;
};

class VC_API CProcessWriter : public IProcessWriter {
public:
    CProcessWriter();
    virtual ~CProcessWriter();
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    void SetHandle(HANDLE handle) override;
    bool Write(const char* text) override;
    // The pipe end, still owned by the writer.
    HANDLE GetHandle() const { return m_handle; }

    CProcessWriter(const CProcessWriter&) = delete;
    CProcessWriter& operator=(const CProcessWriter&) = delete;

private:
    CZVPCritSec m_lock;
    HANDLE m_handle;
};

class VC_API CProcessCallee : public IProcessCallee {
public:
    CProcessCallee();
    virtual ~CProcessCallee();
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    // A WM_USER whose handles are not pipes is logged and ignored: any
    // process on the desktop can post to this thread.
    bool WaitForChannel(IProcessReader** reader, IProcessWriter** writer) override;
    void CreateChannel(IProcessReader** reader, IProcessWriter** writer, HANDLE readHandle,
                       HANDLE writeHandle) override;
    bool Quit() override;

    CProcessCallee(const CProcessCallee&) = delete;
    CProcessCallee& operator=(const CProcessCallee&) = delete;

private:
    volatile DWORD m_threadId;
};
