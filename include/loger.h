// Logging front end of the library: vorello::WriteLog and friends, the
// logger singleton with its pooled line buffers, and the base of its sinks.
//
// A line is formatted on the caller's thread into a pooled buffer and posted
// to the log queue; the queue's worker scrambles it and hands it to the sinks
// in posting order. A host that installs a line callback receives every
// vorello::WriteLog line on the calling thread instead, and the library then
// writes nothing itself.
#pragma once
#include "vcexport.h"
#include "zvplock.h"
#include "zvpshareptr.h"

#include <atlstr.h>

#include <cstdarg>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// A host's line callback: the level and one finished line, C calling
// convention.
typedef void(__cdecl* VorelloLogCallback)(unsigned long level, const wchar_t* line);

class Loger;
class BoostAsyncThread;
struct LogLineBuffer;

// Base of the log sinks. Only the log queue's worker (or the thread that
// releases the logger, after the worker stopped) calls a sink.
class VC_API LogProvider {
public:
    explicit LogProvider(int type = 0);
    virtual int Flush();
    virtual int Init(Loger* loger);
    // text is already scrambled with the run's key byte; length in units.
    virtual int Write(const wchar_t* text, unsigned long length);
    virtual int Close();
    virtual ~LogProvider();

    int m_nType;                        // 1 file, 2 memory ring
    unsigned long long m_nTotalBytes;   // bytes this sink wrote
};

class VC_API Loger {
public:
    enum { kPooledBuffers = 20 };
    // The message of a line is cut to this many characters (the callback's to
    // kMaxCallbackMessage).
    enum { kMaxMessage = 1024000, kMaxCallbackMessage = 204799 };

    Loger();
    ~Loger();
    Loger(const Loger&) = delete;
    Loger& operator=(const Loger&) = delete;

    // The singleton, made (with this folder) by the first call while logging
    // is allowed and the library is not being unloaded; empty otherwise.
    static CZVPSharePtr<Loger, 0, 1> Instance(long reserved1, long reserved2, const CString& folder);

    void InitThread(long reserved1, long reserved2, const CString& folder);
    void Initialize();

    void WriteLog(int bFile, unsigned long level, const wchar_t* format, va_list args);
    void WriteLogAsync(int bFile, LogLineBuffer* buffer, unsigned long length, unsigned long level, int bNewBuffer);
    // On the log worker: every line queued so far, in the order logged.
    void WriteQueuedLines();

    // type 0..2; other types are ignored. The switches only form an all-off
    // gate: with every one 0, lines are dropped.
    void ChangeLogLevel(unsigned long type, unsigned long value);
    void Flush();
    unsigned long long GetLogFileSize();
    void SetLogFilePath(const wchar_t* path);
    void SetLogMemoryName(const wchar_t* name);
    void GetLogFilePath(CString& path);
    void GetLogMemoryName(CString& name);
    // Flushes the sinks on the log worker (waited) and gives the file the
    // file sink writes now: after a rotation not the first one. "" when
    // there is none or the worker did not answer.
    CString FlushAndGetCurrentLogFile();
    void StopTheThread();
    int ResetLog();
    void ReleaseLogModle();

    // Adds a sink of the host's (or a test's) own; it receives the lines
    // handled after it was taken up by the worker, and the logger deletes it
    // at release. False (and the sink deleted) once the logger is released.
    bool AddProvider(LogProvider* provider);

    // The run's key: a random capital letter and the byte derived from it.
    wchar_t GetKeyLetter() const { return m_cKeyLetter; }
    unsigned char GetKeyByte() const { return m_cKeyByte; }
    // The log root folder, with a trailing backslash ("" before InitThread).
    static CString GetLogRoot();

    static volatile bool m_bValid;   // logging allowed; cleared for good
    static CZVPCritSec m_lock;       // guards making the singleton

private:
    LogLineBuffer* TakeBuffer(int& bNew);
    void ReturnBuffer(LogLineBuffer* buffer);
    void DropLine(LogLineBuffer* buffer, int bNew);
    void WriteQueuedLinesClaimed();
    void WriteInFlight();
    void FinishLine(LogLineBuffer* buffer);
    // Once the queue drained: one line with the number of lines dropped.
    void ReportDroppedLines();
    CZVPCritSec* BufferLock();
    void TakeUpNewProviders();
    void FlushProviders();

    std::map<std::wstring, std::wstring> m_mapValue;  // "logfile", "logmemory"
    unsigned long m_dwLevel[3];
    volatile int m_bAnyOn;
    std::vector<LogProvider*> m_vecProvider;
    LogLineBuffer* m_pLineBuffers;                    // kPooledBuffers of them
    volatile int m_bInitialized;
    volatile LONG m_bReleased;
    CZVPCritSec m_bufferLock;            // guards the sink list's changes
    // Producers take pooled buffers here and the worker gives them back,
    // without a lock between them.
    SLIST_HEADER m_freeBuffers;
    // Lines on their way to the worker (newest first). Only the line that
    // finds the list empty posts a task; that task writes the whole batch.
    SLIST_HEADER m_queuedLines;
    volatile LONG m_nQueuedLines;
    // Bytes the waiting lines hold (buffers included), and lines dropped
    // since the last report because that was too much.
    volatile LONG m_nQueuedBytes;
    volatile LONG m_nDroppedLines;
    // 1 while a thread writes to the sinks; the release keeps it for good.
    volatile LONG m_bWriting;
    // The writer's batch from the line it is writing on (oldest first): at
    // process exit the system may have ended the writer inside a batch, and
    // the release goes on from here.
    PSLIST_ENTRY volatile m_pInFlight;
    // Sinks added while running, taken up by the worker (under the buffer lock).
    std::vector<LogProvider*> m_newProviders;
    volatile LONG m_bNewProviders;
    BoostAsyncThread* m_pQueue;
    wchar_t m_cKeyLetter;
    unsigned char m_cKeyByte;
};

namespace vorello {

// Writes one log line. file flag 1: every sink; 0: the memory ring only.
// Levels 1, 2, 4, 8 print as D, I, E, C, any other as D. The format follows
// the system run time's wide printf rules: %s takes a wide string.
VC_API void WriteLog(int bFile, unsigned long level, const wchar_t* format, ...);

// Callers with arguments come here first: a class object (a CString, say)
// passed through "..." arrives as a pointer to a copy under GCC, so %s would
// print garbage. Pass texts as GetString() or c_str().
template <typename... Args>
inline void WriteLog(int bFile, unsigned long level, const wchar_t* format, Args... args) {
    static_assert((std::is_trivially_copyable<Args>::value && ...),
                  "pass texts to WriteLog as pointers (GetString(), c_str()), not as objects");
    void (*variadic)(int, unsigned long, const wchar_t*, ...) = &WriteLog;
    variadic(bFile, level, format, args...);
}
// Always to the logger at level 1, never to a callback; the text is ignored.
VC_API void Log(const wchar_t* text, const wchar_t* format, ...);
// To the debugger output, at most 511 characters.
VC_API void OutputDebugLog(const wchar_t* format, ...);

// The folder counts only when this call makes the logger (before the first
// line); the two numbers are ignored.
VC_API void InitLog(long reserved1, long reserved2, const CString& folder);
// Installs the host's line callback; null removes it.
VC_API void InitLog(VorelloLogCallback callback);

// Switches the file and ring off (lines are then dropped), or one switch.
VC_API void StopLog();
VC_API void StopLog(unsigned long type);
// Switches logging off for good; no logger is made afterwards.
VC_API void CloseLog();
VC_API int ResetLog();
// The final shutdown of the logger: pending lines are written, sinks closed.
VC_API void ReleaseLogModle();

// "%Y%m%d%H%M%S" of a time value, local time.
VC_API CString FormatLogTimeStamp(__int64 time);

// Writes the library's assertion line for a failed precondition:
// "Assert failed!! File:<file>, line:<line>, operation:<expression>" at level 4.
// The same line with a lead text before "Assert failed!!" (one caller of the
// library writes "NO" there).
VC_API void ReportAssertWithLead(const wchar_t* lead, const char* file, int line, const wchar_t* expression);
VC_API void ReportAssert(const char* file, int line, const wchar_t* expression);

}  // namespace vorello

// The undecorated exports. The text of DoCommonLog(W) is the message itself,
// never a format.
VC_CAPI void __cdecl DoCommonLog(const char* text, int bFile);
VC_CAPI void __cdecl DoCommonLogW(const wchar_t* text, int bFile);
VC_CAPI void __cdecl SetLogCallback(VorelloLogCallback callback);
VC_CAPI void __cdecl DoStopLog();

// True when expr holds; otherwise writes the assertion line (with this file,
// line and the expression's text) and gives false. Use as
//   if (!ZVP_CHECK(p != nullptr)) return FALSE;
#define ZVP_CHECK(expr) \
    ((expr) ? true : (::vorello::ReportAssert(__FILE__, __LINE__, L"" #expr), false))
