// Collects the lines the library logs while it lives, through the host's
// line callback (which runs on the writing thread).
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "loger.h"

// Collects log lines in one static list behind one static mutex: Record appends to it on the
// logging thread and the query methods read it under the same lock. The constructor clears the
// list before it installs Record, so a test does not see lines left by an earlier object. The
// destructor passes a null callback. Since list and callback belong to the process and not to the
// object, two collectors must not live at the same time.
class LogLines {
public:
    LogLines() {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().clear();
        vorello::InitLog(&Record);
    }
    ~LogLines() { vorello::InitLog(static_cast<VorelloLogCallback>(nullptr)); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    bool Has(const std::wstring& part) const {
        std::lock_guard<std::mutex> hold(Lock());
        for (const std::wstring& line : Lines())
            if (line.find(part) != std::wstring::npos) return true;
        return false;
    }
    // Counts matching lines, not occurrences: a line that holds part twice adds one.
    int Count(const std::wstring& part) const {
        std::lock_guard<std::mutex> hold(Lock());
        int n = 0;
        for (const std::wstring& line : Lines())
            if (line.find(part) != std::wstring::npos) ++n;
        return n;
    }
    // The lines seen so far, in order.
    std::vector<std::wstring> Snapshot() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Lines();
    }
    // Everything seen, for failure messages.
    std::string All() const {
        std::lock_guard<std::mutex> hold(Lock());
        std::string all;
        for (const std::wstring& line : Lines()) {
            char text[4096] = {};
            WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text, sizeof(text) - 1, nullptr, nullptr);
            all += text;
        }
        return all;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::wstring>& Lines() {
        static std::vector<std::wstring> lines;
        return lines;
    }
    // A null line is kept as an empty entry, because a std::wstring cannot be built from null.
    static void __cdecl Record(unsigned long, const wchar_t* line) {
        std::lock_guard<std::mutex> hold(Lock());
        Lines().push_back(line ? line : L"");
    }
};
