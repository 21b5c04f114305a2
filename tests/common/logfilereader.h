// Test-side reader of the library's log files: undoes the byte layer (with the
// table of the file's name and key letter) and then the key-byte layer.
#pragma once
#include <string>
#include <vector>

#include "include/logscramble.h"

struct DecodedLog {
    bool ok = false;        // byte-order mark present, even length
    std::wstring text;      // header and lines
};

// `bytes` as read from a log file called `fileName` (a path or a bare name;
// its last character is the run's key letter).
inline DecodedLog DecodeLogBytes(const std::string& bytes, const std::wstring& fileName) {
    DecodedLog out;
    if (bytes.size() < 2 || (bytes.size() & 1) || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE || fileName.empty())
        return out;
    const wchar_t keyLetter = fileName[fileName.size() - 1];
    unsigned char table[256];
    vorello::BuildLogScrambleTable(fileName.c_str(), keyLetter, table);
    std::string data = bytes.substr(2);
    vorello::ScrambleLogBytes(reinterpret_cast<unsigned char*>(&data[0]), data.size(), 0, table);
    out.text.assign(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    vorello::ScrambleLogText(&out.text[0], out.text.size(), vorello::LogKeyByteFromLetter(keyLetter));
    out.ok = true;
    return out;
}

// The text cut after each '\n' (a last piece without one is kept).
inline std::vector<std::wstring> SplitLogLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size() - 1;
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}
