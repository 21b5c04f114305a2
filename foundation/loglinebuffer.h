// A log line in the making or on its way to the sinks, and the writing of a
// line's text into it. Internal to the logger's own files.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// What the worker needs to know of the line travels with it: the queued task
// carries only the logger.
struct alignas(MEMORY_ALLOCATION_ALIGNMENT) LogLineBuffer {
    SLIST_ENTRY entry;  // first: the buffer is its own list entry
    wchar_t* text;
    unsigned long capacity;  // units, including room for the NUL
    unsigned long length;
    int bFile;
    unsigned long level;
    int bNew;
    // How far the writer got with this line, and the next newer line of its
    // batch: a writer ended by the system is followed from there, without
    // writing anything twice.
    unsigned nextSink;
    int sinksDone;
    LogLineBuffer* newer;
    LONG queuedBytes;  // what this line counts against the cap while it waits

    explicit LogLineBuffer(unsigned long cap = 0)
        : entry(), text(nullptr), capacity(0), length(0), bFile(0), level(0), bNew(0), nextSink(0), sinksDone(0), newer(nullptr), queuedBytes(0) {
        if (cap) Reserve(cap);
    }
    ~LogLineBuffer() { free(text); }
    LogLineBuffer(const LogLineBuffer&) = delete;
    LogLineBuffer& operator=(const LogLineBuffer&) = delete;

    bool Reserve(unsigned long cap) {
        if (cap <= capacity) return true;
        wchar_t* grown = static_cast<wchar_t*>(realloc(text, cap * sizeof(wchar_t)));
        if (!grown) return false;
        text = grown;
        capacity = cap;
        return true;
    }
    // Into a block of its own rather than shrunk in place: the heap keeps the
    // tail that a shrink in place cuts off as a hole, and with several threads
    // logging at once those holes (too small for the next line's buffer)
    // would hold more memory than the waiting lines themselves. The text is
    // kept up to its NUL.
    void Shrink(unsigned long cap) {
        if (capacity <= cap || !cap) return;
        wchar_t* small = static_cast<wchar_t*>(malloc(cap * sizeof(wchar_t)));
        if (!small) return;
        const unsigned long keep = length < cap ? length + 1 : cap;
        memcpy(small, text, keep * sizeof(wchar_t));
        free(text);
        text = small;
        capacity = cap;
    }
};

namespace vorello {
namespace logline {

// Room a pooled buffer keeps; one that grew for a long line shrinks back.
const unsigned long kBufferUnits = 512;
const unsigned long kKeepUnits = 16384;

// The source the logger's own assertion lines name, whichever of its files
// asserts: readers of the log know them as the logger's by it.
const char kAssertFile[] = "loger.cpp";

inline LogLineBuffer* FromEntry(PSLIST_ENTRY e) { return reinterpret_cast<LogLineBuffer*>(e); }

// D, I, E or C.
wchar_t LevelLetter(unsigned long level);
// Writes n as decimal at p; returns the units written.
unsigned PutUnsigned(wchar_t* p, unsigned long n);

// Formats the message at buffer->text + offset, cut to maxChars, and leaves
// `reserve` more units free after it. Sets buffer->length to the end of the
// message. False when no memory could be had.
bool FormatMessageInto(LogLineBuffer* buffer, unsigned long offset, unsigned long maxChars, unsigned long reserve,
                       const wchar_t* format, va_list args);

// "[%c]\t%u\t%s\t%s\n" into the buffer: the prefix is written by hand, the
// message formatted after it. False when no memory could be had.
bool BuildLine(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, va_list args);
bool BuildLineF(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, ...);

}  // namespace logline
}  // namespace vorello
