// Log line buffers: the text of a line written into one, and the logger's
// pool of them.
#include "foundation/loglinebuffer.h"

#include "foundation/logtimetext.h"
#include "loger.h"

#include <cwchar>
#include <new>

namespace vorello {
namespace logline {

// Builds the text of a log line inside a reusable buffer and decides where such buffers come from
// and go back to. BuildLine writes the prefix by hand, has FormatMessageInto append the message,
// growing the buffer if needed, and closes the line. TakeBuffer hands out a pooled buffer or a
// heap one; the bNew flag must follow it to DropLine or FinishLine, where it decides between
// deletion and return to the pool.
wchar_t LevelLetter(unsigned long level) {
    switch (level) {
    case 2: return L'I';
    case 4: return L'E';
    case 8: return L'C';
    default: return L'D';
    }
}

// Digits come out lowest first, so they are collected in tmp and copied reversed; the do loop
// makes 0 print as one digit.
unsigned PutUnsigned(wchar_t* p, unsigned long n) {
    wchar_t tmp[12];
    unsigned k = 0;
    do {
        tmp[k++] = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    for (unsigned i = 0; i < k; ++i) p[i] = tmp[k - 1 - i];
    return k;
}

bool FormatMessageInto(LogLineBuffer* buffer, unsigned long offset, unsigned long maxChars, unsigned long reserve,
                       const wchar_t* format, va_list args) {
    // At least 64 units of room remain after this, so the subtraction below cannot wrap.
    if (!buffer->Reserve(offset + 64 + reserve)) return false;
    unsigned long room = buffer->capacity - offset - reserve;
    // Each formatting pass uses up its va_list, so args itself stays untouched for the later ones.
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(buffer->text + offset, room < maxChars ? room : maxChars, format, copy);
    va_end(copy);
    // With offset 33, capacity 512 and reserve 2 the room is 477: a result of 476 is taken, while
    // 477 or a negative return goes on to the sizing pass.
    if (n >= 0 && static_cast<unsigned long>(n) < room) {
        buffer->length = offset + n;
        return true;
    }
    // Too long for the buffer as it is: size it and format once more.
    va_copy(copy, args);
    int need = _vscwprintf(format, copy);
    va_end(copy);
    if (need < 0) {
        // A format the run time rejects: keep the format text itself.
        size_t len = wcslen(format);
        unsigned long keep = len < maxChars ? static_cast<unsigned long>(len) : maxChars;
        if (!buffer->Reserve(offset + keep + reserve + 1)) return false;
        wmemcpy(buffer->text + offset, format, keep);
        buffer->length = offset + keep;
        return true;
    }
    unsigned long keep = static_cast<unsigned long>(need) < maxChars ? static_cast<unsigned long>(need) : maxChars;
    if (!buffer->Reserve(offset + keep + reserve + 1)) return false;
    va_copy(copy, args);
    // Exactly keep units are written, without a NUL; BuildLine ends the text in the reserved
    // units.
    n = _vsnwprintf(buffer->text + offset, keep, format, copy);
    va_end(copy);
    buffer->length = offset + keep;
    return true;
}

bool BuildLine(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, va_list args) {
    if (!buffer->Reserve(4 + 10 + 1 + kTimeUnits + 1 + 64)) return false;
    wchar_t* p = buffer->text;
    p[0] = L'[';
    p[1] = LevelLetter(level);
    p[2] = L']';
    p[3] = L'\t';
    unsigned long at = 4;
    at += PutUnsigned(p + at, GetCurrentThreadId());
    p[at++] = L'\t';
    PutTimeText(p + at);
    at += kTimeUnits;
    p[at++] = L'\t';
    if (!FormatMessageInto(buffer, at, Loger::kMaxMessage, 2, format, args)) return false;
    buffer->text[buffer->length++] = L'\n';
    buffer->text[buffer->length] = 0;
    buffer->level = level;
    // A pooled buffer still carries the progress of its last line; without this reset
    // WriteInFlight would take the new one as already written.
    buffer->nextSink = 0;
    buffer->sinksDone = 0;
    return true;
}

bool BuildLineF(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = BuildLine(buffer, level, format, args);
    va_end(args);
    return ok;
}

}  // namespace logline
}  // namespace vorello

// ---------------------------------------------------------------- the pool

using vorello::logline::FromEntry;
using vorello::logline::kBufferUnits;
using vorello::logline::kKeepUnits;

LogLineBuffer* Loger::TakeBuffer(int& bNew) {
    PSLIST_ENTRY e = InterlockedPopEntrySList(&m_freeBuffers);
    LogLineBuffer* buffer = e ? FromEntry(e) : nullptr;
    bNew = buffer ? 0 : 1;
    if (!buffer) buffer = new (std::nothrow) LogLineBuffer(kBufferUnits);
    return buffer;
}

void Loger::ReturnBuffer(LogLineBuffer* buffer) {
    // Zeroed first so that Shrink copies a single unit instead of the old text.
    buffer->length = 0;
    buffer->Shrink(kKeepUnits);
    // After the release the pool is gone; the buffer stays with the logger.
    if (m_bReleased) return;
    InterlockedPushEntrySList(&m_freeBuffers, &buffer->entry);
}

// Takes the flag as an argument because WriteLog sets buffer->bNew only after the line is built.
void Loger::DropLine(LogLineBuffer* buffer, int bNew) {
    if (bNew) delete buffer;
    else ReturnBuffer(buffer);
}

void Loger::FinishLine(LogLineBuffer* buffer) {
    if (buffer->bNew) delete buffer;
    else ReturnBuffer(buffer);
}
