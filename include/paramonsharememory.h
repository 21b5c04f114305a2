// Parameter blocks in named shared memory, passed between two processes of
// the client: the sender pushes up to 15 parameters (texts, byte blocks,
// empty slots), the receiver reads them through the offsets in the header,
// and one side answers through the result word.
//
// Block layout (little-endian 32-bit words, offsets from the mapping's start):
//   0 total size, 4 next free (76 when empty), 8 parameter count (<= 15),
//   12 result, 16 + 4*i offset of parameter i (0: empty), 76 data.
// The block is outside input: every field is checked against the view this
// process really mapped before it is used.
#pragma once
#include "vcexport.h"
#include "handles.h"

#include <atlstr.h>

class VC_API CParamOnShareMemory {
public:
    enum { kHeaderBytes = 76, kMaxParams = 15 };
    enum { OpenOrCreate = 0, CreateOnly = 1, OpenOnly = 2 };

    CParamOnShareMemory();
    // A copy holds a duplicate of the mapping handle and a view of its own.
    CParamOnShareMemory(const CParamOnShareMemory& other);
    CParamOnShareMemory& operator=(const CParamOnShareMemory& other);
    virtual ~CParamOnShareMemory();

    // mode: OpenOrCreate, CreateOnly or OpenOnly. Opening keeps the creator's
    // size and parameters, whatever size is passed.
    int Attach(const wchar_t* name, unsigned long size, int mode);
    void Detach();
    int IsValid();

    int ClearParams();
    unsigned long GetParamNum();
    int PushParam(char* text);
    int PushParam(const char* text);
    int PushParam(unsigned char* text);
    int PushParam(const unsigned char* text);
    int PushParam(wchar_t* text);
    int PushParam(const wchar_t* text);
    // length bytes; a null pointer or a length of 0 pushes an empty parameter.
    int PushParam(void* data, int length);
    int PushParam(const CString& text);
    int PushNullParam();

    int SetMemPostRet(unsigned long result);
    unsigned long GetMemPostRet();
    void SetMemID(unsigned long id);

    unsigned long m_dwMemID;
    vorello::unique_handle m_hFileMapping;
    vorello::unique_mapview m_lpMapViewPtr;
    // When set, the destructor answers 1 through the result word.
    int m_bPostOnExit;
    unsigned long m_OffsetOfTotalSize;
    unsigned long m_OffsetOfNextFree;
    unsigned long m_OffsetOfParamNums;
    unsigned long m_OffsetOfPostRet;
    unsigned long m_OffsetOfParams[kMaxParams];

protected:
    // The 32-bit word at offset in this process's view; null outside it.
    unsigned long* GetMemoryPtr(unsigned long offset);
    // The bytes [offset, offset + length) of the view; null unless all of
    // them lie inside it.
    unsigned char* GetMemoryRange(unsigned long offset, unsigned long length);
    // Bytes this process mapped (0 when not attached).
    unsigned long GetViewSize() const { return m_dwViewSize; }

private:
    int PushBytes(const void* data, unsigned long length);
    int MapView(unsigned long bytes);
    // A view of a whole block of at least the header's size; otherwise the
    // assertion line and detached.
    int MapWholeBlock(unsigned long bytes);
    void CopyFrom(const CParamOnShareMemory& other);

    unsigned long m_dwViewSize;
};

// A buffer in an anonymous page-file mapping, and a process-wide registry
// that finds and frees such buffers by their address.
class VC_API MapFileMem {
public:
    MapFileMem();
    ~MapFileMem();
    MapFileMem(const MapFileMem&) = delete;
    MapFileMem& operator=(const MapFileMem&) = delete;

    // Releases what is held, then maps size bytes; the view, or null.
    void* Alloc(unsigned int size);
    void Release();

    // The registry owns what it holds. A second object for an address that is
    // already present replaces (and frees) the first.
    static void AddMap(MapFileMem* mem);
    // Releases and frees the object holding view; unknown addresses do nothing.
    static void RemoveMap(void* view);

    vorello::unique_handle m_hFileMapping;
    vorello::unique_mapview m_lpView;
};
