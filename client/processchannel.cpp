// The message format of the external-process pipes.
#include "processchannel.h"

#include <objbase.h>

#include <cstring>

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

}  // namespace

namespace vorello {

bool WritePipeMessage(HANDLE pipe, const char* text) {
    if (!text) return false;
    size_t length = strlen(text) + 1;
    if (length > kMaxPipeMessage) {
        WriteLog(1, 4, L"WritePipeMessage, message of %u bytes is longer than a reader takes",
                 static_cast<unsigned>(length));
        return false;
    }
    unsigned char prefix[4];
    for (int i = 0; i < 4; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    return WritePipeExact(pipe, reinterpret_cast<const char*>(prefix), 4) &&
           WritePipeExact(pipe, text, static_cast<DWORD>(length));
}

bool ReadPipeMessage(HANDLE pipe, char** text) {
    if (!text) return false;
    *text = nullptr;
    unsigned char prefix[4];
    if (!ReadPipeExact(pipe, reinterpret_cast<char*>(prefix), 4)) return false;
    DWORD length = prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<DWORD>(prefix[3]) << 24);
    if (length == 0 || length > kMaxPipeMessage) {
        WriteLog(1, 4, L"ReadPipeMessage, refused a message length of %u", length);
        return false;
    }
    DWORD capacity = length < kFirstChunk ? length : kFirstChunk;
    char* buffer = static_cast<char*>(CoTaskMemAlloc(capacity));
    DWORD got = 0;
    while (buffer && got < length) {
        if (got == capacity) {
            DWORD grown = capacity * 2 < length ? capacity * 2 : length;
            char* bigger = static_cast<char*>(CoTaskMemRealloc(buffer, grown));
            if (!bigger) break;
            buffer = bigger;
            capacity = grown;
        }
        if (!ReadPipeExact(pipe, buffer + got, capacity - got)) break;
        got = capacity;
    }
    if (!buffer || got < length) {
        if (!buffer) WriteLog(1, 4, L"ReadPipeMessage, no memory for %u bytes", length);
        CoTaskMemFree(buffer);
        return false;
    }
    if (buffer[length - 1] != '\0') {
        WriteLog(1, 4, L"ReadPipeMessage, message of %u bytes does not end with NUL", length);
        CoTaskMemFree(buffer);
        return false;
    }
    *text = buffer;
    return true;
}

bool IsPipeHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return false;
    DWORD error = GetLastError();
    bool pipe = GetFileType(handle) == FILE_TYPE_PIPE;
    SetLastError(error);
    return pipe;
}

}  // namespace vorello
