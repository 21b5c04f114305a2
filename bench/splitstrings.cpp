// The split functions on 1 MiB of text against a plain std::wstring::find
// loop doing the same work, in the same run.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "stringfunc.h"

// Builds one comma-separated text, splits it with SplitString and with a find loop, and prints
// both times and their ratio. Each side leaves its part count outside the timed body, and the exit
// code is 0 only if the two counts agree.
int main() {
    std::wstring text;
    while (text.size() < 512 * 1024) text += L"song title " + std::to_wstring(text.size() % 9973) + L",";
    // Made before the timing, so the conversion to CString is not charged to SplitString.
    const CString combined(text.c_str());
    size_t parts = 0;
    double ours = bench::Best(5, [&] {
        std::vector<CString> out;
        vorello::SplitString(combined, out, L",");
        parts = out.size();
    });
    size_t plainParts = 0;
    double plain = bench::Best(5, [&] {
        std::vector<std::wstring> out;
        size_t start = 0, found;
        while ((found = text.find(L',', start)) != std::wstring::npos) {
            out.push_back(text.substr(start, found - start));
            start = found + 1;
        }
        // The text ends with a comma, so start equals the size here and no empty last part is
        // added: "a,b," gives 2 parts.
        if (start < text.size()) out.push_back(text.substr(start));
        plainParts = out.size();
    });
    std::printf("SplitString of %u KiB into %u parts: %.2f ms; std::wstring::find loop (%u parts): %.2f ms; "
                "time ratio %.2f\n",
                static_cast<unsigned>(text.size() * 2 / 1024), static_cast<unsigned>(parts), ours * 1e3,
                static_cast<unsigned>(plainParts), plain * 1e3, ours / plain);
    return parts == plainParts ? 0 : 1;
}
