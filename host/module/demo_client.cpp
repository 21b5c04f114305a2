// Demo step of the client area: the song record as the client's modules pass
// it, its masked assignment and its extension pairs, all through the library.
#include <windows.h>

#include <cstdio>

#include "splithlp.h"
#include "songitem.h"

namespace {

void Show(const char* what, const CStringW& value) {
    char text[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::printf("client: %-34s %s\n", what, text);
}

}  // namespace

// The main-thread hand-over and the external process (demo_client_channel.cpp).
int DemoClientChannel();

extern "C" __declspec(dllexport) int __cdecl vorello_demo_client(int, wchar_t**) {
    int failures = 0;

    SongItem source;
    source.m_u64SongId = 102938;
    source.m_nSongType = 3;
    source.m_strFilePath = L"D:\\Music\\song.flac";
    source.m_strExtension = L"SA=1&localSongMatchSong=4294967297";

    // A record that only takes the song type from an assignment.
    SongItem typeOnly;
    typeOnly.m_nFieldMask = SONGFIELD_SONGTYPE;
    typeOnly.m_strFilePath = L"C:\\kept.mp3";
    typeOnly = source;
    CStringW line;
    line.Format(L"type %d, id %I64u, path %s", typeOnly.m_nSongType, typeOnly.m_u64SongId,
                typeOnly.m_strFilePath.GetString());
    Show("masked assignment (mask 0x4)", line);
    if (typeOnly.m_nSongType != 3 || typeOnly.m_u64SongId != 0 || typeOnly.m_strFilePath != L"C:\\kept.mp3")
        ++failures;

    // The module's record, read and changed by the library.
    unsigned __int64 match = CSplitHLP::GetUint64Value(source, L"localSongMatchSong");
    CSplitHLP::SaveIntValue(source, L"plays", 12);
    line.Format(L"%I64u", match);
    Show("extension localSongMatchSong", line);
    Show("extension after saving plays=12", source.m_strExtension);
    if (match != 4294967297ULL || source.m_strExtension != L"SA=1&localSongMatchSong=4294967297&plays=12")
        ++failures;

    // A string made in this module and rewritten inside the library.
    CStringW url = L"\u6b4c\u66f2 \u0e01 a/b";
    CSplitHLP::URLEncode(url);
    Show("GBK URL form", url);
    CStringW back = url;
    CSplitHLP::URLDecode(back);
    Show("decoded again", back);
    if (back != L"\u6b4c\u66f2 \u0e01 a/b") ++failures;
    failures += DemoClientChannel();
    return failures;
}
