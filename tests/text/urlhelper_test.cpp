// URL parsing, the URL codecs and URL parameters.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "loglines.h"
#include "splithlp.h"
#include "urlhelper.h"
#include "zvca_api.h"

namespace {

std::string Narrow(const wchar_t* text) {
    char out[8192] = {};
    // The size passed is one less than the zeroed buffer, so the result is always terminated. Text
    // that doesn't fit makes the conversion fail, which is why rows with very long URLs are cut
    // before they are printed.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out) - 1, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(UrlParse, SplitsAUrlWithPortAndQueryIntoItsParts) {
    UrlHelper u;
    CStringW url = L"HTTPS://Media:8080/a/b/c.mp3?x=1";
    ASSERT_EQ(1, u.ParseUrl(url));
    EXPECT_EQ(1, u.m_bParsed);
    EXPECT_STREQ(L"https", u.m_strScheme);
    EXPECT_STREQ(L"Media", u.m_strHost);
    EXPECT_EQ(8080, u.m_nPort);
    EXPECT_EQ(0, u.m_nType);
    EXPECT_EQ(1, u.m_bHttps);
    EXPECT_STREQ(L"a/b/c.mp3", u.m_strPath);
    EXPECT_STREQ(L"?x=1", u.m_strQuery);
    // The extension runs on through the query, while the file name stops before it, so the two
    // can't simply be compared.
    EXPECT_STREQ(L".mp3?x=1", u.m_strExtension);
    EXPECT_STREQ(L"c.mp3", u.m_strFileName);
    // The directory begins with the host and leaves out the port, and has no slash at its end.
    EXPECT_STREQ(L"Media/a/b", u.m_strDirectory);
    // Only m_strScheme is put in lower case; both full URLs keep the scheme as it was typed.
    EXPECT_STREQ(L"HTTPS://Media/a/b/c.mp3?x=1", u.m_strUrlWithoutPort);
    EXPECT_STREQ(L"HTTPS://Media:8080/a/b/c.mp3?x=1", u.m_strUrl);
}

TEST(UrlParse, SchemesPortsAndShapes) {
    struct Case {
        const wchar_t* url;
        int result;
        int parsed;
        int type;
        int port;
        const wchar_t* host;
        const wchar_t* file;
        const wchar_t* directory;
    };
    const Case cases[] = {
        {L"http://host", 1, 0, 0, 80, L"host", L"", L""},          // no path: host only, parsed 0
        {L"http://h:8/x", 1, 1, 0, 8, L"h", L"x", L"h"},
        {L"ftp://h/x", 1, 1, 1, 21, L"h", L"x", L"h"},
        {L"mmsh://h/x", 1, 1, 3, 80, L"h", L"x", L"h"},
        {L"mmsu://h/x", 1, 1, 4, 1755, L"h", L"x", L"h"},
        {L"mmst://h/x", 1, 1, 5, 1755, L"h", L"x", L"h"},
        {L"mms://h/x", 1, 1, 2, 1755, L"h", L"x", L"h"},
        {L"rtsp://h/x", 1, 1, 6, 554, L"h", L"x", L"h"},
        {L"h/x:1?q", 0, 0, 0, 0, L"", L"", L""},                   // no "://": no scheme
        {L"gopher://h/x", 0, 0, 0, 0, L"", L"", L""},
        {L"http://host:/x", 0, 0, 0, 80, L"", L"", L""},           // empty port
        {L"http://h/p:9/f", 1, 1, 0, 80, L"h", L"f", L"h/p:9"},    // a colon after the slash is no port
        {L"http://h/", 1, 1, 0, 80, L"h", L"", L"h"},
    };
    for (const Case& c : cases) {
        // A new parser for each row, because parts that a URL doesn't reach would keep the values
        // of the row before.
        UrlHelper u;
        EXPECT_EQ(c.result, u.ParseUrl(c.url)) << Narrow(c.url);
        EXPECT_EQ(c.parsed, u.m_bParsed) << Narrow(c.url);
        EXPECT_EQ(c.type, u.m_nType) << Narrow(c.url);
        EXPECT_EQ(c.port, u.m_nPort) << Narrow(c.url);
        EXPECT_STREQ(c.host, u.m_strHost) << Narrow(c.url);
        EXPECT_STREQ(c.file, u.m_strFileName) << Narrow(c.url);
        EXPECT_STREQ(c.directory, u.m_strDirectory) << Narrow(c.url);
    }
    UrlHelper gopher;
    gopher.ParseUrl(L"gopher://h/x");
    EXPECT_STREQ(L"gopher", gopher.m_strScheme);  // set before the scheme is refused
}

TEST(UrlParse, ExtensionIsTakenFromTheLastDotOfTheWholePath) {
    UrlHelper u;
    ASSERT_EQ(1, u.ParseUrl(L"http://h/a.b/c"));
    // The last dot of "a.b/c" lies before the last slash, and the extension is cut there without
    // regard to the slash. The file name is cut separately.
    EXPECT_STREQ(L".b/c", u.m_strExtension);
    EXPECT_STREQ(L"c", u.m_strFileName);
}

TEST(UrlParse, BlankAndResourcePagesAreAcceptedWithoutParts) {
    for (const wchar_t* url : {L"about:blank", L"ABOUT:BLANK#x", L"x about blank", L"res://ieframe.dll/x"}) {
        UrlHelper u;
        EXPECT_EQ(1, u.ParseUrl(url)) << Narrow(url);
        EXPECT_STREQ(L"", u.m_strScheme);
        EXPECT_STREQ(L"", u.m_strHost);
        // A return of 1 alone doesn't mean that the parts are filled; for these pages the flag
        // stays 0 and the parts stay at their initial values.
        EXPECT_EQ(0, u.m_bParsed);
        EXPECT_EQ(0, u.m_nPort);
    }
    CStringW blank = L"about:blank";
    EXPECT_STREQ(L"", UrlHelper::GetDomain(blank));
}

TEST(UrlParse, AReusedParserOverwritesOnlyWhatItReaches) {
    UrlHelper u;
    ASSERT_EQ(1, u.ParseUrl(L"http://a/b/c.mp3?x=1"));
    // This URL has neither a query nor a dot in its path, so nothing replaces those two parts.
    // Code that reuses a parser can't take them as belonging to the latest URL.
    ASSERT_EQ(1, u.ParseUrl(L"http://other/plain"));
    EXPECT_STREQ(L"other", u.m_strHost);
    EXPECT_STREQ(L"plain", u.m_strFileName);
    EXPECT_STREQ(L"?x=1", u.m_strQuery);         // kept from the first URL
    EXPECT_STREQ(L".mp3?x=1", u.m_strExtension);  // likewise
}

TEST(UrlParse, GetDomainAndNullText) {
    CStringW good = L"https://www.example.com:81/x";
    CStringW bad = L"gopher://h/x";
    CStringW hostOnly = L"http://only";
    EXPECT_STREQ(L"www.example.com", UrlHelper::GetDomain(good));
    EXPECT_STREQ(L"", UrlHelper::GetDomain(bad));
    // The host is returned although such a URL leaves m_bParsed at 0.
    EXPECT_STREQ(L"only", UrlHelper::GetDomain(hostOnly));
    UrlHelper u;
    // The cast gives the null a definite pointer type for the call; the answer is a plain refusal.
    EXPECT_EQ(0, u.ParseUrl(static_cast<const wchar_t*>(nullptr)));
}

TEST(UrlCodec, Utf8EncodeKnownAnswers) {
    struct Case {
        const wchar_t* text;
        const wchar_t* encoded;
    };
    // The pair D83C DFB5 stands for U+1F3B5 and must be encoded as one four-byte sequence.
    // Encoding each half on its own would give six bytes that aren't valid UTF-8.
    const Case cases[] = {
        {L"a b~", L"a+b%7E"},
        {L"\x4E2D", L"%E4%B8%AD"},
        {L"-_.!*'()", L"-_.!*'()"},
        {L"a&b=c/d?e#f%", L"a%26b%3Dc%2Fd%3Fe%23f%25"},
        {L"\xD83C\xDFB5", L"%F0%9F%8E%B5"},  // a pair of surrogates is one character
        {L"", L""},
    };
    for (const Case& c : cases) {
        CStringW text = c.text;
        vorello::UTF8URLEncode(text);
        EXPECT_STREQ(c.encoded, text) << Narrow(c.text);
        vorello::UTF8URLDecode(text);
        EXPECT_STREQ(c.text, text) << Narrow(c.text);
    }
}

TEST(UrlCodec, Utf8DecodeKnownAnswers) {
    struct Case {
        const wchar_t* encoded;
        const wchar_t* text;
    };
    // In "%%41" the first '%' isn't followed by two hex digits, so it is kept and scanning goes on
    // with the very next character, where "%41" becomes 'A'.
    const Case cases[] = {
        {L"%E4%B8%AD", L"\x4E2D"},
        {L"%e4%b8%ad", L"\x4E2D"},  // lower-case hex
        {L"%4", L"%4"},             // a digit missing
        {L"%", L"%"},               // a lone '%'
        {L"%%41", L"%A"},
        {L"%G1", L"%G1"},
        {L"a+b%20c", L"a b c"},
        {L"\x4E2D%41", L"\x4E2D" L"A"},  // text that is not ASCII passes through
        {L"ab%00cd", L"ab"},             // a decoded zero byte ends the text
        {L"ab\xDC00%41", L"ab"},          // so does an unpaired surrogate
        {L"a%41\xD83C", L"aA"},
        {L"\xD83C\xDFB5+%F0%9F%8E%B5", L"\xD83C\xDFB5 \xD83C\xDFB5"},
        {L"\x00E9\x0800", L"\x00E9\x0800"},
    };
    for (const Case& c : cases) {
        CStringW text = c.encoded;
        vorello::UTF8URLDecode(text);
        EXPECT_STREQ(c.text, text) << Narrow(c.encoded);
    }
}

TEST(UrlCodec, GbkEncodeIsTheKeyValueCodec) {
    CStringW viaUrl = L"a b\x4E2D*~";
    CStringW viaSplit = viaUrl;
    // The same text goes through both entry points, so a change to only one of them shows up as a
    // difference.
    vorello::URLEncode(viaUrl);
    CSplitHLP::URLEncode(viaSplit);
    EXPECT_STREQ(L"a+b%D6%D0*%7E", viaUrl);
    EXPECT_STREQ(viaSplit, viaUrl);
    vorello::URLDecode(viaUrl);
    EXPECT_STREQ(L"a b\x4E2D*~", viaUrl);
}

TEST(UrlCodec, NumericReferencesFoldAfterAGbkRoundTrip) {
    // Characters GBK lacks travel as "&#NNN;", so a literal reference in the
    // text comes back as its character.
    CStringW text = L"&#20013;";
    // The round trip isn't exact for such text: the eight typed characters return as the single
    // character 20013, which is 0x4E2D.
    vorello::URLEncode(text);
    vorello::URLDecode(text);
    EXPECT_STREQ(L"\x4E2D", text);
}

// Rows for every URL function that takes outside text; each row names the
// function and its expected answer.
TEST(UrlHostileInput, EachFunctionGivesItsAnswer) {
    const CStringW longPath = L"http://h/" + CStringW(L'p', 2100);
    const CStringW longHost = L"http://" + CStringW(L'h', 300) + L"/x";

    // UrlHelper::ParseUrl: no length or host limits, any port kept.
    struct ParseRow {
        CStringW url;
        int result;
        int port;
        int hostLength;
    };
    // The port is read as a number without a range check: "abc" and "-1" give 0, and the huge
    // value stops at 2147483647. Code that narrows it to 16 bits would turn 70000 into 4464.
    const ParseRow parseRows[] = {
        {L"", 0, 0, 0},
        {longPath, 1, 80, 1},
        {longHost, 1, 80, 300},
        {L"http://h:0/x", 1, 0, 1},
        {L"http://h:65535/x", 1, 65535, 1},
        {L"http://h:70000/x", 1, 70000, 1},
        {L"http://h:abc/x", 1, 0, 1},
        {L"http://h:99999999999999/x", 1, 2147483647, 1},  // saturates
        {L"http://h:-1/x", 1, 0, 1},
    };
    for (const ParseRow& r : parseRows) {
        UrlHelper u;
        EXPECT_EQ(r.result, u.ParseUrl(r.url)) << "ParseUrl " << Narrow(r.url.Left(60));
        EXPECT_EQ(r.port, u.m_nPort) << "ParseUrl " << Narrow(r.url.Left(60));
        EXPECT_EQ(r.hostLength, u.m_strHost.GetLength()) << "ParseUrl " << Narrow(r.url.Left(60));
    }

    // ZV::ParseURLW: a 2084-character path buffer, a 256-character host
    // buffer, ports 0 to 65535 only.
    struct CrackRow {
        CStringW url;
        int result;
        unsigned short port;
    };
    // longPath has 2101 characters after the host, above the 2084 limit. 256 host characters still
    // pass and 300 don't. In the last row the first colon belongs to the user name and password,
    // so the port is read after the '@'.
    const CrackRow crackRows[] = {
        {longPath, 0, 0},
        {longHost, 0, 0},
        {L"http://" + CStringW(L'h', 256) + L"/x", 1, 80},
        {L"http://h:0/x", 1, 0},
        {L"http://h:65535/x", 1, 65535},
        {L"http://h:65536/x", 0, 0},
        {L"http://h:70000/x", 0, 0},
        {L"http://h:abc/x", 0, 0},
        {L"http://u:p@h:81/x", 1, 81},
    };
    for (const CrackRow& r : crackRows) {
        INTERNET_SCHEME scheme = INTERNET_SCHEME_SOCKS;
        // The outputs start with recognisable values because a refused URL must leave host and
        // port as the caller had them.
        CString host(L"kept"), path(L"kept");
        unsigned short port = 7;
        const int result = ZV::ParseURLW(r.url, scheme, host, path, port);
        EXPECT_EQ(r.result, result) << "ParseURLW " << Narrow(r.url.Left(60));
        if (r.result) {
            EXPECT_EQ(r.port, port) << "ParseURLW " << Narrow(r.url.Left(60));
        } else {
            EXPECT_EQ(7, port) << "ParseURLW " << Narrow(r.url.Left(60));
            EXPECT_STREQ(L"kept", host);
        }
    }

    // Decoders: a lone '%' stays, bytes that are not UTF-8 after decoding are
    // read in the ANSI code page (1252 here).
    struct DecodeRow {
        const wchar_t* encoded;
        const wchar_t* utf8Decoded;
        const wchar_t* gbkDecoded;
    };
    // C3 opens a two-byte UTF-8 sequence, but 28 can't continue one, so the bytes are read one by
    // one as 1252. D6 D0 fails in the same way, while the GBK decoder reads the pair as one
    // character. A null means that the GBK result isn't checked.
    const DecodeRow decodeRows[] = {
        {L"%", L"%", L"%"},
        {L"50%", L"50%", L"50%"},
        {L"%C3%28", L"\x00C3(", nullptr},
        {L"%FF%FE", L"\x00FF\x00FE", nullptr},
        {L"%D6%D0", L"\x00D6\x00D0", L"\x4E2D"},
    };
    for (const DecodeRow& r : decodeRows) {
        CStringW utf8 = r.encoded;
        vorello::UTF8URLDecode(utf8);
        EXPECT_STREQ(r.utf8Decoded, utf8) << "UTF8URLDecode " << Narrow(r.encoded);
        if (r.gbkDecoded) {
            CStringW gbk = r.encoded;
            vorello::URLDecode(gbk);
            EXPECT_STREQ(r.gbkDecoded, gbk) << "URLDecode " << Narrow(r.encoded);
        }
    }

    // Encoders over very long text keep every character.
    CStringW big(L'\x4E2D', 100000);
    // Each of these characters takes three UTF-8 bytes and each byte three characters, so 100000
    // grow to 900000.
    vorello::UTF8URLEncode(big);
    EXPECT_EQ(900000, big.GetLength());
    vorello::UTF8URLDecode(big);
    EXPECT_STREQ(CStringW(L'\x4E2D', 100000), big);
}

TEST(UrlParams, AddOneParameter) {
    struct Case {
        const wchar_t* url;
        const wchar_t* type;
        HRESULT hr;
        const wchar_t* out;
    };
    // "?" puts the new pair in front of the existing query and before any fragment, while "#"
    // appends it at the very end. The '&' that separates the pair from an old query is written
    // even when that query is empty.
    const Case cases[] = {
        {L"http://h/p?a=1", L"?", S_OK, L"http://h/p?k=v&a=1"},
        {L"http://h/p?a=1", L"#", S_OK, L"http://h/p?a=1#k=v"},
        {L"http://h/p?a=1", L"&", E_FAIL, L""},  // an unknown type empties out
        {L"http://h/p", L"?", S_OK, L"http://h/p?k=v"},
        {L"http://h/p?", L"?", S_OK, L"http://h/p?k=v&"},
        {L"?a=1", L"?", S_OK, L"?a=1?k=v"},                       // '?' first counts as none
        {L"http://h/p#frag", L"?", S_OK, L"http://h/p?k=v#frag"},  // before the fragment
        {L"http://h/p?a=1#f?g", L"?", S_OK, L"http://h/p?k=v&a=1#f?g"},
        {L"http://h/p#f?g", L"?", S_OK, L"http://h/p?k=v#f?g"},    // a '?' in the fragment is no query
        {L"http://h/p#frag", L"#", S_OK, L"http://h/p#frag#k=v"},
    };
    for (const Case& c : cases) {
        // The starting value shows that an unknown type clears the output rather than leaving it.
        CStringW out = L"untouched";
        EXPECT_EQ(c.hr, vorello::AddURLWithParam(c.url, L"k", L"v", c.type, out)) << Narrow(c.url);
        EXPECT_STREQ(c.out, out) << Narrow(c.url) << " " << Narrow(c.type);
    }
}

TEST(UrlParams, EmptyArgumentsAreRefusedWithTheAssertionLine) {
    LogLines log;
    const wchar_t* args[4] = {L"http://h/", L"k", L"v", L"?"};
    for (int empty = 0; empty < 4; ++empty) {
        // Starts from the full set each time, so exactly one argument is empty per pass and each
        // is shown to be enough for a refusal.
        const wchar_t* a[4] = {args[0], args[1], args[2], args[3]};
        a[empty] = L"";
        CStringW out = L"untouched";
        EXPECT_EQ(E_FAIL, vorello::AddURLWithParam(a[0], a[1], a[2], a[3], out));
        // Here the output is left alone, unlike the unknown type above, which empties it.
        EXPECT_STREQ(L"untouched", out);
    }
    EXPECT_TRUE(log.Has(L"operation:(strUrl != L\"\" && strKey != L\"\" && strValue != L\"\" && strType != L\"\")"))
        << log.All();
}

TEST(UrlParams, AddSeveralParameters) {
    LogLines log;
    CStringW out;
    // Each pair is added to the result of the one before. With "?" every new pair goes to the
    // front, so the order is reversed; with "#" pairs are appended and keep their order.
    EXPECT_EQ(S_OK, vorello::AddURLWithParams(L"http://h/p", {L"a", L"b"}, {L"1", L"2"}, L"?", out));
    EXPECT_STREQ(L"http://h/p?b=2&a=1", out);  // each pair goes first

    out = L"";
    EXPECT_EQ(S_OK, vorello::AddURLWithParams(L"http://h/p", {L"a", L"", L"c"}, {L"1", L"2", L"3"}, L"#", out));
    EXPECT_STREQ(L"http://h/p#a=1#c=3", out);  // the empty key is skipped

    out = L"";
    // Lists of different lengths are no failure: pairs are taken while both lists have an entry,
    // and the mismatch is only logged.
    EXPECT_EQ(S_OK, vorello::AddURLWithParams(L"http://h/p", {L"a", L"b", L"c"}, {L"1"}, L"?", out));
    EXPECT_STREQ(L"http://h/p?a=1", out);
    EXPECT_TRUE(log.Has(L"AddURLWithParams, nKeySize is:3, nValueSize is:1, strUrl is [http://h/p]")) << log.All();

    out = L"";
    EXPECT_EQ(S_OK, vorello::AddURLWithParams(L"http://h/p", {}, {}, L"?", out));
    // With no pairs the URL is still copied to the output, so the caller can use it without a
    // special case.
    EXPECT_STREQ(L"http://h/p", out);

    out = L"untouched";
    EXPECT_EQ(E_FAIL, vorello::AddURLWithParams(L"http://h/p", {L"a"}, {L"1"}, L"&", out));
    // A failure with several parameters keeps the caller's output, although the single-parameter
    // call clears its own for the same type.
    EXPECT_STREQ(L"untouched", out);
    EXPECT_TRUE(log.Has(L"AddURLWithParams, strType is [&]")) << log.All();
}
