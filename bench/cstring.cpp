// The library's CString against std::wstring in the same run: copies of a
// shared text (reference count against a deep copy), building a text by
// appending, formatting a short line (two passes of the run time's printf
// against one _snwprintf into a fixed buffer), and search and replace.
#include <windows.h>

#include <atlstr.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"

namespace {

using bench::Best;
using bench::Now;

// Results are added to this volatile so that the compiler cannot drop the measured work as unused.
volatile size_t g_sink;

// Takes the seconds for all n operations and prints nanoseconds for one: 0.002 s over 200000 is 10
// ns. A ratio below 1 means CString was faster.
void Row(const char* what, int n, double ours, double peer) {
    std::printf("%-44s %9.1f ns  %9.1f ns  ratio %.2f\n", what, ours * 1e9 / n, peer * 1e9 / n, ours / peer);
}

}  // namespace

int main() {
    const int n = 200000;
    const wchar_t* kText = L"D:\\Music\\Some Artist\\A Song Title (Live) [320kbps].flac";
    std::printf("%-44s %12s  %12s\n", "per operation", "CString", "std::wstring");

    {
        // Two sources in turn, so every assignment really changes the text.
        CString src[2] = {CString(kText), CString(kText) + L"!"};
        std::wstring wsrc[2] = {kText, std::wstring(kText) + L"!"};
        std::vector<CString> a(64);
        std::vector<std::wstring> b(64);
        double ours = Best(5, [&] {
            // The low six bits of i pick the slot and the next bit the source, so the source
            // changes after every 64 copies: slot 5 gets src[0] at i = 5, src[1] at i = 69 and
            // src[0] again at i = 133. CString only moves a reference here, while the std::wstring
            // loop below copies the characters.
            for (int i = 0; i < n; ++i) a[i & 63] = src[(i >> 6) & 1];
        });
        double peer = Best(5, [&] {
            for (int i = 0; i < n; ++i) b[i & 63] = wsrc[(i >> 6) & 1];
        });
        Row("copy of a 56-character text", n, ours, peer);
    }
    {
        double ours = Best(5, [&] {
            // 2000 texts of 100 appends make n appends, which is why Row can divide by n. Each
            // text starts empty, so the cost of growing to 500 characters is included.
            for (int i = 0; i < n / 100; ++i) {
                CString s;
                for (int k = 0; k < 100; ++k) s += L"part;";
                g_sink += s.GetLength();
            }
        });
        double peer = Best(5, [&] {
            for (int i = 0; i < n / 100; ++i) {
                std::wstring s;
                for (int k = 0; k < 100; ++k) s += L"part;";
                g_sink += s.size();
            }
        });
        Row("append of 5 characters (100 per text)", n, ours, peer);
    }
    {
        double ours = Best(5, [&] {
            for (int i = 0; i < n; ++i) {
                CString s;
                // The cast comes before the multiplication because the product passes 32 bits:
                // 199999 * 1000003 is 199999599997. It also matches the 64-bit argument that %I64u
                // reads.
                s.Format(L"%s=%d&%I64u", L"songid", i, (unsigned __int64)i * 1000003);
                g_sink += s.GetLength();
            }
        });
        double peer = Best(5, [&] {
            for (int i = 0; i < n; ++i) {
                wchar_t buf[128];
                // A negative result means the text did not fit, and the line below then makes an
                // empty string. The longest line here has 26 characters, far from the limit of
                // 127.
                int m = _snwprintf(buf, 127, L"%s=%d&%I64u", L"songid", i, (unsigned __int64)i * 1000003);
                std::wstring s(buf, m > 0 ? m : 0);
                g_sink += s.size();
            }
        });
        Row("Format of a short key=value line", n, ours, peer);
    }
    {
        CString src(kText);
        std::wstring wsrc(kText);
        // Rounds in turn: this row's ratio carries a goal.
        double ours = 0, peer = 0;
        bench::BestInTurn(
            9,
            [&] {
                for (int i = 0; i < n; ++i) {
                    CString s(src);
                    // Replace returns the number of replacements, 3 for kText, and Find the
                    // position of the word, 28, so each pass adds 31. The copy s shares its text
                    // with src until Replace has to change it, so the deep copy is paid for here.
                    g_sink += s.Replace(L"\\", L"/") + s.Find(L"Title");
                }
            },
            [&] {
                for (int i = 0; i < n; ++i) {
                    std::wstring s(wsrc);
                    size_t count = 0;
                    // Does by hand what Replace does, count included. One character replaces one,
                    // so positions stay valid and the search can go on from p + 1.
                    for (size_t p = s.find(L'\\'); p != std::wstring::npos; p = s.find(L'\\', p + 1)) {
                        s.replace(p, 1, L"/");
                        ++count;
                    }
                    g_sink += count + s.find(L"Title");
                }
            },
            &ours, &peer);
        Row("copy, Replace of a separator, Find", n, ours, peer);
        bench::SummaryRow("CString copy + Replace + Find / std::wstring", bench::Figure(ours * 1e9 / n, "ns").c_str(),
                          bench::Figure(peer * 1e9 / n, "ns").c_str(), ours / peer, "<= 1.0", ours / peer <= 1.0);
    }
    return 0;
}
