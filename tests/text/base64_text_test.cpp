// Wide Base64 forms and their code-page routes. The AnsiCodePage suite runs
// under both a Western (1252) and a Chinese (936) ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base64.h"

using vorello::DecodeBase64;
using vorello::EncodeBase64;

namespace {

std::string ToCodePage(const std::wstring& w, UINT cp) {
    int n = WideCharToMultiByte(cp, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(cp, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring FromCodePage(const std::string& s, UINT cp) {
    int n = MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

// What the wide encoder must give, worked out with the system's converters:
// GBK bytes read in the ANSI code page, as UTF-8.
std::wstring ExpectedWideEncoding(const std::wstring& text) {
    std::string utf8 = ToCodePage(FromCodePage(ToCodePage(text, 936), CP_ACP), CP_UTF8);
    std::string b64 = vorello::EncodeBase64A(utf8.data(), (unsigned)utf8.size());
    return std::wstring(b64.begin(), b64.end());
}

const wchar_t kChinese[] = L"\u4E2D\u6587";  // two characters, GBK D6 D0 CE C4

}  // namespace

TEST(Base64Wide, EncodesBytesToWideText) {
    const unsigned char foobar[] = "foobar";
    EXPECT_STREQ(EncodeBase64(foobar, 6).GetString(), L"Zm9vYmFy");
    EXPECT_STREQ(EncodeBase64(foobar, 4).GetString(), L"Zm9vYg==");
    EXPECT_TRUE(EncodeBase64(foobar, 0).IsEmpty());
    EXPECT_TRUE(EncodeBase64(nullptr, 3).IsEmpty());
    EXPECT_TRUE(EncodeBase64(CStringW()).IsEmpty());
    EXPECT_TRUE(DecodeBase64(CStringW()).IsEmpty());
    EXPECT_TRUE(DecodeBase64("").IsEmpty());
    EXPECT_TRUE(DecodeBase64((const char*)nullptr).IsEmpty());
}

TEST(AnsiCodePageBase64, WideTextTakesTheTwoCodePageRoute) {
    const UINT acp = GetACP();
    // ASCII is the same on every route.
    EXPECT_STREQ(EncodeBase64(CStringW(L"foobar")).GetString(), L"Zm9vYmFy");
    EXPECT_STREQ(EncodeBase64(CStringW(kChinese)).GetString(), ExpectedWideEncoding(kChinese).c_str());
    if (acp == 936) {
        // On a GBK system the route gives the text's own UTF-8.
        EXPECT_STREQ(EncodeBase64(CStringW(kChinese)).GetString(), L"5Lit5paH");
        EXPECT_STREQ(DecodeBase64(CStringW(L"5Lit5paH")).GetString(), kChinese);
    } else if (acp == 1252) {
        // Elsewhere the GBK bytes go out as Western characters; peers that
        // decode the same way get the text back.
        EXPECT_STREQ(EncodeBase64(CStringW(kChinese)).GetString(), L"w5bDkMOOw4Q=");
        EXPECT_STREQ(DecodeBase64(CStringW(L"w5bDkMOOw4Q=")).GetString(), kChinese);
    }
}

TEST(AnsiCodePageBase64, WideFormsRoundTrip) {
    const wchar_t* texts[] = {L"a", L"Vorello", kChinese, L"\u4E2D\u6587\u6B4C\u66F2 Vorello 2.0", L"x=1&y=\u00E9"};
    for (const wchar_t* t : texts) {
        CStringW enc = EncodeBase64(CStringW(t));
        EXPECT_FALSE(enc.IsEmpty());
        if (GetACP() == 1252 && std::wstring(t).find(L'\u00E9') != std::wstring::npos) continue;  // no GBK for it
        EXPECT_STREQ(DecodeBase64(enc).GetString(), t) << enc.GetString();
    }
}

TEST(AnsiCodePageBase64, NarrowDecodeReadsUtf8WithTheAnsiFallBack) {
    EXPECT_STREQ(DecodeBase64("5Lit5paH").GetString(), kChinese);  // UTF-8 on every system
    // GBK bytes are not UTF-8: the system code page takes them.
    std::wstring expected = FromCodePage("\xD6\xD0\xCE\xC4", CP_ACP);
    EXPECT_STREQ(DecodeBase64("1tDOxA==").GetString(), expected.c_str());
    if (GetACP() == 936) {
        EXPECT_STREQ(DecodeBase64("1tDOxA==").GetString(), kChinese);
    }
}

TEST(AnsiCodePageBase64, HostileWideTextStopsAtTheAlphabet) {
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"Zm9v\x4E2DYmFy", L"foo"},
        {L"Zm9v YmFy", L"foo"},
        {L"=Zm9v", L""},
        {L"Z", L""},
        {L"\xFF21\xFF22", L""},  // full-width letters are not the alphabet
    };
    for (const auto& c : cases) EXPECT_STREQ(DecodeBase64(CStringW(c.text)).GetString(), c.expected) << c.text;
    CStringW withNul(L"Zm9v\0YmFy", 9);
    EXPECT_STREQ(DecodeBase64(withNul).GetString(), L"foo");
    CStringW huge(L'A', 400000);
    EXPECT_EQ(DecodeBase64(huge).GetLength(), 0) << "all-zero bytes decode to an empty text";
}
