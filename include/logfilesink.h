// The log file sink: the lines of one process in a UTF-16 log file, gathered
// in a 1 MiB buffer and written out when it would overflow or when a line
// arrives more than 10000 ms after the last write-out; a new numbered file
// once 200 MiB are written; every closed file packed into "<file>.zip".
//
// File format: the byte-order mark FF FE, then the header text and the lines,
// both already XORed with the run's key byte (logscramble.h) and here
// position-scrambled with the file's table.
#pragma once
#include "vcexport.h"
#include "loger.h"

#include <atlstr.h>
#include <windows.h>

#include <cstdio>

namespace vorello {

// The header text of every log file of this process, made once and kept:
// versions, primary screen size and the system's name.
VC_API const CString& LogFileHeaderText();

// Whether the system version is at least major.minor; false when the system
// cannot tell. Kept for callers: the answer is system/osversion.cpp's.
VC_API bool IsWindowsVersionAtLeast(unsigned long major, unsigned long minor);

}  // namespace vorello

class VC_API FileLogProvider : public LogProvider {
public:
    enum : unsigned long {
        kBufferUnits = 0x80000,        // 1 MiB of UTF-16
        kWriteOutAfterMs = 10000,
        kRotateBytes = 0xC800000,      // 200 MiB
    };
    typedef DWORD(WINAPI* TickSource)();

    FileLogProvider();
    // Tests: another rotation size and tick source.
    FileLogProvider(unsigned long rotateBytes, TickSource tick);
    ~FileLogProvider() override;
    FileLogProvider(const FileLogProvider&) = delete;
    FileLogProvider& operator=(const FileLogProvider&) = delete;

    int Flush() override;
    // With a logger: opens the logger's "logfile" (or, when another process
    // holds that file, the first free "-N" name, which then becomes the
    // logger's "logfile"). Without one: opens the next rotated file. Non-zero
    // when a file is open.
    int Init(Loger* loger) override;
    int Write(const wchar_t* text, unsigned long length) override;
    // Writes out, closes the file and packs it; the file is deleted only when
    // its archive was written and closed without error.
    int Close() override;

    // What Init with a logger does, for a given path and key letter.
    int Open(const CString& path, wchar_t keyLetter);

    const CString& FirstPath() const { return m_strFirstPath; }
    const CString& CurrentPath() const { return m_strCurrentPath; }

private:
    int OpenNumbered(const CString& path);
    int OpenFile(const CString& path);
    void WriteOut();
    // Writes units[done bytes..count units), advancing `done` as it goes.
    void WriteToFile(const wchar_t* units, unsigned long count, unsigned long& done);
    void TakeOverFile();
    bool WriteBytes(const unsigned char* data, size_t count);
    void FlushFile();
    void CloseFile();

    FILE* m_pFile;
    DWORD m_dwLastWriteOut;
    wchar_t* m_pBuffer;                 // kBufferUnits units
    unsigned long m_dwBuffered;
    unsigned long m_dwBytesInFile;      // after the byte-order mark
    CString m_strFirstPath;
    CString m_strCurrentPath;
    unsigned char m_table[256];
    unsigned long m_dwRotateBytes;
    TickSource m_pTick;
    wchar_t m_cKeyLetter;
    unsigned char m_cKeyByte;
    // The sink's own share of the header text: at unload the release may
    // open a rotated file after the library's statics are gone.
    CString m_strHeader;
    // Bytes of the buffered write-out, and of a long line written directly,
    // already in the file.
    unsigned long m_dwOutDone;
    unsigned long m_dwDirectDone;
    unsigned long* m_pWriting;  // the one of the two a write is under way for
    // Written through the system handle since the process began to exit.
    bool m_bTakenOver;
};
