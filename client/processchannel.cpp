// The message format of the external-process pipes.
#include "processchannel.h"

#include <objbase.h>

#include <cstring>
#include <new>
#include <vector>

#include "handles.h"
#include "loger.h"

namespace {

bool WritePipeExact(HANDLE pipe, const char* data, DWORD size) {
    while (size) {
        DWORD put = 0;
        if (!WriteFile(pipe, data, size, &put, nullptr) || put == 0) return false;
        data += put;
        size -= put;
    }
    return true;
}

bool ReadPipeExact(HANDLE pipe, char* data, DWORD size) {
    while (size) {
        DWORD got = 0;
        if (!ReadFile(pipe, data, size, &got, nullptr) || got == 0) return false;
        data += got;
        size -= got;
    }
    return true;
}

// The buffer grows with the data that really arrives, so a peer that only
// claims a large length costs no large allocation.
const DWORD kFirstChunk = 64 * 1024;

// Messages are gathered into writes of about this size: below it a copy
// costs less than a second write, above it the copy would cost more.
const size_t kGatherLimit = 64 * 1024;

// Bytes read from a pipe beyond what a message needed, for the next one:
// bytes[next, end).
struct ReadAhead {
    std::unique_ptr<char[]>& bytes;
    size_t& next;
    size_t& end;
    // Moves up to size held bytes to data; how many it moved.
    DWORD Take(char* data, DWORD size) {
        size_t held = end - next;
        DWORD n = static_cast<DWORD>(held < size ? held : size);
        if (n) memcpy(data, bytes.get() + next, n);
        next += n;
        return n;
    }
    // One read of what the pipe holds (up to kFirstChunk), once all held
    // bytes are taken.
    bool Refill(HANDLE pipe) {
        if (!bytes) bytes.reset(new (std::nothrow) char[kFirstChunk]);
        next = end = 0;
        if (!bytes) return false;
        DWORD got = 0;
        if (!ReadFile(pipe, bytes.get(), kFirstChunk, &got, nullptr)) return false;
        end = got;
        return got != 0;
    }
};

// Exactly size bytes: first the bytes read ahead, then from the pipe. With
// refill the pipe is read for all it holds and what goes beyond size stays
// ahead; without, no byte past size is read.
bool ReadBytes(HANDLE pipe, ReadAhead* ahead, char* data, DWORD size, bool refill) {
    if (!ahead) return ReadPipeExact(pipe, data, size);
    for (;;) {
        DWORD taken = ahead->Take(data, size);
        data += taken;
        size -= taken;
        if (!size) return true;
        if (!refill) return ReadPipeExact(pipe, data, size);
        if (!ahead->Refill(pipe)) return false;
    }
}

bool ReadMessage(HANDLE pipe, ReadAhead* ahead, char** text) {
    if (!text) return false;
    *text = nullptr;
    unsigned char prefix[4];
    if (!ReadBytes(pipe, ahead, reinterpret_cast<char*>(prefix), 4, true)) return false;
    DWORD length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<DWORD>(prefix[3]) << 24);
    if (length == 0 || length > vorello::kMaxPipeMessage) {
        vorello::WriteLog(1, 4, L"ReadPipeMessage, refused a message length of %u", length);
        return false;
    }
    DWORD capacity = length < kFirstChunk ? length : kFirstChunk;
    vorello::unique_cotaskmem buffer(CoTaskMemAlloc(capacity));
    DWORD got = 0;
    while (buffer && got < length) {
        if (got == capacity) {
            DWORD grown = capacity * 2 < length ? capacity * 2 : length;
            void* bigger = CoTaskMemRealloc(buffer.get(), grown);
            if (!bigger) break;
            buffer.release();
            buffer.reset(bigger);
            capacity = grown;
        }
        if (!ReadBytes(pipe, ahead, static_cast<char*>(buffer.get()) + got, capacity - got, false)) break;
        got = capacity;
    }
    if (!buffer || got < length) {
        if (!buffer) vorello::WriteLog(1, 4, L"ReadPipeMessage, no memory for %u bytes", length);
        return false;
    }
    if (static_cast<char*>(buffer.get())[length - 1] != '\0') {
        vorello::WriteLog(1, 4, L"ReadPipeMessage, message of %u bytes does not end with NUL", length);
        return false;
    }
    *text = static_cast<char*>(buffer.release());
    return true;
}

}  // namespace

namespace vorello {

bool WritePipeMessage(HANDLE pipe, const char* text) { return WritePipeMessages(pipe, &text, 1); }

bool WritePipeMessages(HANDLE pipe, const char* const* texts, size_t count) {
    std::vector<char> gathered;
    auto flush = [&] {
        bool ok = gathered.empty() || WritePipeExact(pipe, gathered.data(), static_cast<DWORD>(gathered.size()));
        gathered.clear();
        return ok;
    };
    for (size_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text) return flush() && false;
        size_t length = strlen(text) + 1;
        if (length > kMaxPipeMessage) {
            WriteLog(1, 4, L"WritePipeMessage, message of %u bytes is longer than a reader takes",
                     static_cast<unsigned>(length));
            return flush() && false;
        }
        for (int b = 0; b < 4; ++b) gathered.push_back(static_cast<char>(length >> (8 * b)));
        // A long text goes out from where it is, after its start.
        size_t room = gathered.size() < kGatherLimit ? kGatherLimit - gathered.size() : 0;
        size_t now = length < room ? length : room;
        gathered.insert(gathered.end(), text, text + now);
        if (now < length) {
            if (!flush() || !WritePipeExact(pipe, text + now, static_cast<DWORD>(length - now))) return false;
        }
    }
    return flush();
}

bool ReadPipeMessage(HANDLE pipe, char** text) { return ReadMessage(pipe, nullptr, text); }

bool PipeMessageReader::Read(char** text) {
    ReadAhead ahead = {m_ahead, m_next, m_end};
    return ReadMessage(m_pipe, &ahead, text);
}

void PipeMessageReader::Reset(HANDLE pipe) {
    m_pipe = pipe;
    m_next = m_end = 0;
}

bool IsPipeHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return false;
    DWORD error = GetLastError();
    bool pipe = GetFileType(handle) == FILE_TYPE_PIPE;
    SetLastError(error);
    return pipe;
}

}  // namespace vorello
