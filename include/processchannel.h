// The channel to the client's external process ("VorelloExternal.exe"): the
// interfaces of both ends and the one message format of every pipe.
//
// A message is a 4-byte little-endian length n (the text's length plus 1)
// followed by n bytes: the text and its terminating NUL.
#pragma once
#include "vcexport.h"
#include "misc.h"

#include <windows.h>

#include <memory>

// Called by the external process through the callback pipes while a caller
// lives. A reply is a NUL-terminated text from CoTaskMemAlloc (the library
// sends and frees it); the reply pointer is null for the final "quit".
struct IProcessCallback {
    virtual void HandleRequest(const char* request, char** reply) = 0;

protected:
    ~IProcessCallback() {}
};

struct IProcessReader : public IInstance {
    virtual void SetHandle(HANDLE handle) = 0;
    // One message into a new CoTaskMemAlloc buffer (freed by the receiver).
    virtual bool Read(char** text) = 0;
};

struct IProcessWriter : public IInstance {
    virtual void SetHandle(HANDLE handle) = 0;
    virtual bool Write(const char* text) = 0;
};

// The client's end, made by the name "ProcessCaller".
struct IProcessCaller : public IInstance {
    // file: the text sent in every header. callId (in/out, may be null): a
    // non-zero id shares that id's external process; else a new id is given.
    virtual void Init(const wchar_t* file, IProcessCallback* callback, int* callId) = 0;
    virtual void Close() = 0;
    // One exchange; reply (may be null) receives a CoTaskMemAlloc text.
    virtual bool Call(const char* request, char** reply) = 0;
};

// The external process's end, made by the name "ProcessCallee".
struct IProcessCallee : public IInstance {
    // Pumps the calling thread's messages until the caller hands over a pair
    // of pipe ends (true) or Quit is called (false).
    virtual bool WaitForChannel(IProcessReader** reader, IProcessWriter** writer) = 0;
    // A reader and a writer over the two handles; both null when either
    // handle is not a pipe (then neither is taken over).
    virtual void CreateChannel(IProcessReader** reader, IProcessWriter** writer, HANDLE readHandle,
                               HANDLE writeHandle) = 0;
    virtual bool Quit() = 0;
};

namespace vorello {

// The largest message a reader accepts (length field included in nothing):
// 64 MiB, far above any request or reply of the client. A longer length, a
// length of 0 or a last byte that is not NUL fails the read.
const unsigned long kMaxPipeMessage = 64UL * 1024 * 1024;

// Writes one message; false when any write fails or the text is longer than
// the readers accept.
VC_API bool WritePipeMessage(HANDLE pipe, const char* text);
// The same bytes as WritePipeMessage for each text in turn, in as few writes
// as their size allows (each write is a round trip to the system). Stops,
// false, at the first text it cannot write; the ones before it are out.
VC_API bool WritePipeMessages(HANDLE pipe, const char* const* texts, size_t count);
// Reads one message into a new CoTaskMemAlloc buffer that ends with the
// message's NUL; *text is null after any failure.
VC_API bool ReadPipeMessage(HANDLE pipe, char** text);
// Reads messages in turn from a pipe end that no one else reads: a read takes
// what the pipe holds, so a message that follows another closely costs no
// read of its own. Each Read gives what ReadPipeMessage would; bytes read
// past the messages taken go with the reader.
class VC_API PipeMessageReader {
public:
    explicit PipeMessageReader(HANDLE pipe = nullptr) : m_pipe(pipe) {}
    bool Read(char** text);
    // Another pipe end; what was read ahead from the last one is dropped.
    void Reset(HANDLE pipe);

    PipeMessageReader(const PipeMessageReader&) = delete;
    PipeMessageReader& operator=(const PipeMessageReader&) = delete;

private:
    HANDLE m_pipe;
    std::unique_ptr<char[]> m_ahead;  // [m_next, m_end): read, not yet taken
    size_t m_next = 0;
    size_t m_end = 0;
};

// True for a handle of a pipe (what a peer may hand over).
VC_API bool IsPipeHandle(HANDLE handle);

}  // namespace vorello
