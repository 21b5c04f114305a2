// Demo step of URLs and media file names: a URL split into its parts and
// given parameters, a song file's level and quality, and its P2P file id.
#include <windows.h>

#include <cstdio>

#include "urlhelper.h"
#include "util.h"

// Splits a URL into its parts, adds two parameters to it and reads one back, then derives a level,
// a quality and a P2P file id from media file names and links. The file name found by the parser
// feeds the level lookup, and the URL with parameters feeds the read-back. Failed checks are
// counted, and the count is the result.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_urls(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("urls: %-58s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };

    // Has an upper-case scheme, a mixed-case host, an explicit port, a query and a fragment. The
    // check below expects the host to keep its case.
    CStringW url = L"HTTPS://Media.example.com:8080/music/M500abc.mp3?sha1=0123abcd#t=30";
    UrlHelper u;
    int parsed = u.ParseUrl(url);
    std::printf("urls: %ls\n", url.GetString());
    std::printf("urls:   scheme %ls, host %ls, port %d, type %d, https %d\n", u.m_strScheme.GetString(),
                u.m_strHost.GetString(), u.m_nPort, u.m_nType, u.m_bHttps);
    std::printf("urls:   path %ls, file %ls, directory %ls\n", u.m_strPath.GetString(), u.m_strFileName.GetString(),
                u.m_strDirectory.GetString());
    std::printf("urls:   query %ls, without port %ls\n", u.m_strQuery.GetString(), u.m_strUrlWithoutPort.GetString());
    check(parsed == 1 && u.m_strHost == L"Media.example.com" && u.m_nPort == 8080 && u.m_strFileName == L"M500abc.mp3",
          "URL parsed into its parts");

    CStringW title = L"\x4E03\x91CC\x9999 live";
    CStringW encoded = title;
    // Encodes in place, which is why title is kept apart for the comparison at the end. The space
    // becomes "+" and each Chinese character three %XX groups.
    vorello::UTF8URLEncode(encoded);
    CStringW withParams;
    // The names and values are paired by position. In the expected text the later pair comes
    // first: title, then from, then the sha1 that was already there.
    vorello::AddURLWithParams(url, {L"from", L"title"}, {L"demo", encoded}, L"?", withParams);
    std::printf("urls: with parameters: %ls\n", withParams.GetString());
    check(withParams == L"HTTPS://Media.example.com:8080/music/M500abc.mp3?title=%E4%B8%83%E9%87%8C%E9%A6%99+live"
                        L"&from=demo&sha1=0123abcd#t=30",
          "parameters go into the query, before the fragment");
    CStringW back = CUtil::GetUrlParam(withParams, L"title");
    // Decoding comes after the parameter has been cut out, so an encoded "&" inside a value could
    // not be taken for a separator.
    vorello::UTF8URLDecode(back);
    check(back == title, "a parameter read back and decoded");

    const CStringW file = u.m_strFileName;
    EM_SONG_LEVEL level = CUtil::GetSLFromFileName(file);
    int quality = CUtil::SongLevel2Quality(level);
    std::printf("urls: %ls -> level %d, quality %d, rate domain %ls\n", file.GetString(), (int)level, quality,
                CUtil::GetRateSaveDomain(level, L"audio").GetString());
    check(level == 1 && quality == 0, "file name prefix M500 is level 1 (no quality number)");
    EM_SONG_LEVEL flac = CUtil::GetSLFromFileName(L"F000abc.flac");
    std::printf("urls: F000abc.flac -> level %d, quality %d\n", (int)flac, CUtil::SongLevel2Quality(flac));
    // The second file name differs in both prefix and extension, and its level 5 maps to quality
    // 2, so level and quality are separate scales.
    check(flac == 5 && CUtil::SongLevel2Quality(flac) == 2, "file name prefix F000 is level 5, quality 2");

    // The guid is not part of the text the check below names as hashed, so links that differ only
    // in guid should share one id.
    CStringW download = L"http://dl.example.com/music/M500abc.mp3?sha1=0123abcd&guid=7";
    CStringW id = CUtil::GetP2PMD5FileId(download);
    std::printf("urls: P2P file id of %ls: %ls\n", download.GetString(), id.GetString());
    check(id == L"bceae09fd214d0781bd0a3736d7a1b8d", "P2P file id is the MD5 of \"M500abc.mp3\" + sha1");
    return failures;
}
