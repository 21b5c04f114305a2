// One named stream inside a compound file (OLE structured storage), opened
// through its sub-storages in direct mode with exclusive sharing.
#pragma once
#include "vcexport.h"

#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

class VC_API CompoundFileStream {
public:
    CompoundFileStream();
    ~CompoundFileStream();
    CompoundFileStream(const CompoundFileStream&) = delete;
    CompoundFileStream& operator=(const CompoundFileStream&) = delete;

    // streamPath "a\b\c": storage a of the root, storage b inside it, stream
    // c (a path that begins with '\' is one stream name). create: the file,
    // storages and stream are made when missing. 1 with the stream open.
    int Open(const wchar_t* lpszFilePath, const wchar_t* lpszStreamPath, int create);
    // The stream's size (low 32 bits) as the file states it; 0 when unknown.
    unsigned int GetSize();
    // The whole stream, at most maxBytes of it: false unless exactly the
    // stated size (capped) was read.
    bool ReadAll(std::string& out, unsigned long long maxBytes);
    // Makes the stream's content exactly these bytes.
    bool WriteAll(const std::string& bytes);
    void Close();

private:
    std::vector<IStorage*> m_storages;  // the root first, one reference each
    IStream* m_pStream;
};
