// Whole-file readers and writers of namespace ZV.
#include "wholefile.h"

#include <windows.h>

#include <climits>

#include "zvconvert.h"
#include "zvfile.h"

namespace ZV {

namespace {

// Opens the file for reading and reads it whole into out.
template <typename Out>
bool ReadWhole(const CStringW& path, Out& out) {
    try {
        CFile file;
        if (!file.Open(path.GetString(), true, false)) return false;
        return file.Read(out);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool ReadFileToBuf(CStringW path, std::string& out) { return ReadWhole(path, out); }

bool ReadFileToRawBuf(CStringW path, std::vector<unsigned char>& out) { return ReadWhole(path, out); }

bool ReadUnicodeFileToBuf(CStringW path, std::wstring& out) { return ReadWhole(path, out); }

// On success with a non-empty file, out is replaced only by the final swap, so a failed conversion
// leaves the caller's text alone. An empty file returns true and also leaves out as it was, so
// callers should pass in an empty string.
bool ReadUtf8FileToWstring(CStringW path, std::wstring& out) {
    try {
        std::vector<unsigned char> bytes;
        if (!ReadFileToRawBuf(path, bytes)) return false;
        if (bytes.empty()) return true;
        // MultiByteToWideChar takes its lengths as int; a larger size would turn negative in the
        // casts below.
        if (bytes.size() > INT_MAX) return false;
        const char* src = reinterpret_cast<const char*>(bytes.data());
        int n = MultiByteToWideChar(CP_UTF8, 0, src, (int)bytes.size(), nullptr, 0);
        if (n <= 0) return false;
        std::wstring text((size_t)n, L'\0');
        if (MultiByteToWideChar(CP_UTF8, 0, src, (int)bytes.size(), &text[0], n) != n) return false;
        out.swap(text);
        return true;
    } catch (...) {
        return false;
    }
}

// The first byte picks the decoder: 0xEF, which begins a UTF-8 byte order mark, sends the file to
// ReadUtf8FileToWstring, and anything else is converted from code page 936. A failed probe takes
// the second path too, where the read reports the failure.
bool ReadFileToBuf(CStringW path, std::wstring& out) {
    try {
        unsigned char first = 0;
        {
            CFile probe;
            if (probe.Open(path.GetString(), true, false) && probe.Read(&first, 1) == 1 && first == 0xEF) {
                probe.Close();
                return ReadUtf8FileToWstring(path, out);
            }
        }
        std::string bytes;
        bool ok = ReadFileToBuf(path, bytes);
        CStringW text = a2t(bytes, 936);
        // The assignment happens even when the read failed, so only the return value tells whether
        // out holds the file's text.
        out.assign(text.GetString());  // up to the first NUL unit
        return ok;
    } catch (...) {
        return false;
    }
}

bool WriteBufToFile(CStringW path, std::string& data) {
    try {
        CFile file;
        if (!file.Open(path.GetString(), false, true)) return false;
        return file.Write(data);
    } catch (...) {
        return false;
    }
}

bool WriteRawBufToFile(CStringW path, const std::vector<unsigned char>& data) {
    try {
        CFile file;
        if (!file.Open(path.GetString(), false, true)) return false;
        // The open has already emptied or created the file, so no data counts as done.
        // CFile::Write returns 0 for a null buffer, which an empty vector may hand out.
        if (data.empty()) return true;
        if (data.size() > 0xFFFFFFFFull) return false;
        return file.Write(data.data(), (unsigned long)data.size()) == data.size();
    } catch (...) {
        return false;
    }
}

}  // namespace ZV
