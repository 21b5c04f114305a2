// Title cleaning over three patterns in the ATL syntax, translated once to
// std::wregex; and the display formats.
#include "titleclean.h"

#include <regex>
#include <string>

#include "text/atlregexp.h"

namespace vorello {
namespace {

// The separators between the words of a title.
#define TITLE_SEPARATORS L"\\+\\?\\#\\-\\[\\]\\(\\)\\\x3010\\\x3011\\\xFF1C\\\xFF1E\\<\\>\\~\\ \\:\\/\x00A7\\@\\*\\|\\\xFF0D\\\xFF5E\\\x00B7"

// Strips web addresses out of titles and formats rates, sizes and times for display. ReplaceDomain
// applies three regexes in turn: the detector decides whether a title seems to hold an address at
// all, the splitter cuts it into at most three pieces, and the marker tells address-like pieces
// from plain words. The compiled patterns are shared by all calls. The format functions stand
// alone and keep no state.
const wchar_t kDetector[] = L"(\\w://)|([wW][wW][wW])|(\\.\\c\\c)";
// In this syntax braces capture and parentheses only group, so the three brace pairs are groups 1
// to 3 in ReplaceDomain. The underscore separates only in the run between the first two pieces;
// the piece classes do not exclude it, so a piece may contain one.
const wchar_t kSplitter[] = L"(\\w://)?({[^" TITLE_SEPARATORS L"]*})?([" TITLE_SEPARATORS L"\\_]*)?({[^" TITLE_SEPARATORS
                            L"]*})?([" TITLE_SEPARATORS L"]*)?({[^" TITLE_SEPARATORS L"]*})?";
const wchar_t kDomainMarker[] = L"(\\.\\c\\c)|([\\-\\_])|((([Hh][tT])|([fF]))[tT][pP][sS]?)";

struct Patterns {
    std::wregex detector, splitter, marker;
    Patterns()
        : detector(TranslateAtlRegExp(kDetector)),
          splitter(TranslateAtlRegExp(kSplitter)),
          marker(TranslateAtlRegExp(kDomainMarker)) {}
};

const Patterns& P() {
    // Compiled on the first call. If a constructor throws, the static stays unbuilt and the next
    // call tries again, which is why ReplaceDomain calls P() inside its try block.
    static const Patterns patterns;
    return patterns;
}

bool Search(const std::wregex& re, const CString& text) {
    const wchar_t* s = text.GetString();
    return std::regex_search(s, s + text.GetLength(), re);
}

}  // namespace

int ReplaceDomain(CString& title) {
    if (title.IsEmpty()) return 0;
    try {
        const Patterns& p = P();
        if (!Search(p.detector, title)) return 0;
        const wchar_t* s = title.GetString();
        // The matches point into title's own buffer, so title may only be assigned after the loop.
        std::wcmatch m;
        if (!std::regex_search(s, s + title.GetLength(), m, p.splitter, std::regex_constants::match_continuous))
            return 0;
        CString result;
        for (size_t g = 1; g <= 3 && g < m.size(); ++g) {
            // A title that opens with a separator, such as one starting with a bracket, leaves the
            // first piece empty.
            if (!m[g].matched || m[g].length() == 0) continue;
            CString piece(m[g].first, static_cast<int>(m[g].length()));
            if (!Search(p.marker, piece)) {
                // Plain pieces are joined with one space whatever separated them before. Text
                // beyond the third piece does not reach the result.
                if (!result.IsEmpty()) result += L' ';
                result += piece;
                continue;
            }
            if (!result.IsEmpty()) break;
            CString lower(piece);
            lower.MakeLower();
            int http = lower.Find(L"http:");
            if (http >= 1) {
                result = piece.Left(http);
                break;
            }
            int www = lower.Find(L"www.");
            if (http < 0 && www >= 1) {
                result = piece.Left(www);
                break;
            }
            if (http < 0 && www < 0) continue;
            int at = -1, len = 0;
            for (const wchar_t* suffix : {L".cn", L".com", L".net"}) {
                at = lower.Find(suffix, 4);
                if (at >= 0) {
                    len = static_cast<int>(wcslen(suffix));
                    break;
                }
            }
            if (at < 0) continue;
            CString rest = piece.Mid(at + len);
            if (!rest.IsEmpty()) {
                result = rest;
                break;
            }
        }
        if (result.IsEmpty()) return 0;
        title = result;
        return 1;
    } catch (const std::exception&) {
        // A regex that runs out of stack on a pathological title: keep it.
        return 0;
    }
}

void TestReplaceDomain() {
    static const wchar_t* const kSamples[] = {
        L"\x6674\x5929www.music.com",
        L"\x3010www.mp3.com\x3011\x6674\x5929",
        L"\x5468\x6770\x4F26 \x6674\x5929 www.abc.cn",
        L"http://www.abc.com/\x6674\x5929",
        L"\x6674\x5929-\x5468\x6770\x4F26",
        L"song.mp3",
        L"www.site.net\x6674\x5929",
        L"[www.a.cn]\x4E03\x91CC\x9999",
        L"\x4E03\x91CC\x9999(www.b.com)",
        L"Love Story - Taylor",
        L"ftp \x6B4C\x66F2",
        L"\x6B4C\x66F2_www.c.com",
        L"\x6B4C \x66F2 \x540D \x5B57 .ab",
        L"WWW.UPPER.COM\x6B4C",
        L"a.b.c.d",
        L"\x6B4C\x66F2http://x.cn",
        L"https://m.x.net/\x6B4C",
        L"\xFF1Cwww.d.com\xFF1E\x6B4C\x66F2",
        L"\x6B4C\x66F2\xFF5Ewww.e.cn",
        L"",
        L"plain title",
        L"\x6B4C\x66F2@www.f.com",
    };
    for (const wchar_t* sample : kSamples) {
        CString title(sample);
        ReplaceDomain(title);
    }
}

int GuessAuthorName(const CString&, CString&) { return 0; }
int GuessAuthorNameWithSep(const CString&, const CString&, CString&) { return 0; }

void TestGuessAuthorName() {
    static const wchar_t* const kSamples[] = {
        L"\x5468\x6770\x4F26-\x6674\x5929", L"\x6674\x5929 - \x5468\x6770\x4F26", L"Taylor Swift - Love Story",
        L"\x9648\x5955\x8FC5_\x5341\x5E74", L"\x5341\x5E74(\x9648\x5955\x8FC5)", L"[\x738B\x83F2]\x7EA2\x8C46",
        L"\x7EA2\x8C46\x3010\x738B\x83F2\x3011", L"Adele-Hello", L"Hello by Adele", L"\x674E\x5065 \x4F20\x5947",
        L"\x4F20\x5947", L"01.\x4F20\x5947", L"\x6797\x4FCA\x6770\xFF0D\x6C5F\x5357", L"",
    };
    for (const wchar_t* sample : kSamples) {
        CString author;
        GuessAuthorName(sample, author);
        GuessAuthorNameWithSep(sample, L"-_", author);
    }
}

void TestGuessAuthorNameWithSep() { TestGuessAuthorName(); }

CString FormatBitRate(long kbps) {
    CString s;
    s.Format(L"%dkbps", static_cast<int>(kbps));
    return s;
}

// Steps are decimal here, unlike the 1024 steps of FormatSize. Whole KB are cut, not rounded: 1999
// gives 1KB/S, while 2500000 gives 2.50MB/S.
CString FormatSpeed(long bytesPerSecond) {
    CString s;
    if (bytesPerSecond < 1000)
        s.Format(L"%dB/S", static_cast<int>(bytesPerSecond));
    else if (bytesPerSecond < 1000000)
        s.Format(L"%dKB/S", static_cast<int>(bytesPerSecond / 1000));
    else
        s.Format(L"%.2fMB/S", bytesPerSecond / 1000000.0);
    return s;
}

// Below 1024 decimals is ignored; above that, any value but 1 or 2 returns an empty string. 1536
// with one decimal gives 1.5K. The unit is chosen before rounding, so 1048575 with two decimals
// reads 1024.00K.
CString FormatSize(__int64 bytes, int decimals) {
    CString s;
    if (bytes < 1024) {
        s.Format(L"%dB", static_cast<int>(static_cast<unsigned int>(bytes)));
        return s;
    }
    if (decimals != 1 && decimals != 2) return s;
    const wchar_t* unit;
    double value;
    if (bytes >= (1ll << 30)) {
        value = bytes * (1.0 / (1 << 30));
        unit = decimals == 2 ? L"%.2fG" : L"%.1fG";
    } else if (bytes >= (1ll << 20)) {
        value = static_cast<float>(bytes) * (1.0f / (1 << 20));
        unit = decimals == 2 ? L"%.2fM" : L"%.1fM";
    } else {
        value = static_cast<float>(bytes) * (1.0f / 1024);
        unit = decimals == 2 ? L"%.2fK" : L"%.1fK";
    }
    s.Format(unit, value);
    return s;
}

// The unit stays M however small the value is: 524288 gives 0.50M.
CString FormatMegaSize(long bytes) {
    CString s;
    s.Format(L"%.2fM", static_cast<double>(static_cast<float>(bytes) * (1.0f / (1 << 20))));
    return s;
}

// Hours appear only from 3600 on and are not padded: 3661 gives 1:01:01 and 3599 gives 59:59.
// Negative input shows as 00:00.
CString FormatDuration(long seconds) {
    CString s;
    if (seconds >= 3600)
        s.Format(L"%d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                 static_cast<int>(seconds % 60));
    else if (seconds < 0)
        s = L"00:00";
    else
        s.Format(L"%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return s;
}

}  // namespace vorello
