// Demo step of song texts and media: song names sorted and shown in pinyin, a
// sentence in traditional characters, a title cleaned, sizes and durations,
// a request token, DES, and a short WAV tone written and read back.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "des.h"
#include "pinyin.h"
#include "requestsign.h"
#include "stchineseconverter.h"
#include "titleclean.h"
#include "unicodeconv.h"
#include "wavefile.h"
#include "zvconvert.h"

namespace {

// Takes song texts through sorting, pinyin, traditional characters, title cleaning, display
// formats, a token hash and DES, then writes a WAV tone and reads it back. The sections do not
// depend on each other, except that the pinyin listing uses the sorted names. Each check prints a
// line and adds to one failure count, which is the result. Wide text is turned into UTF-8 by U8
// just before it is printed.
std::string U8(const CString& s) { return Utf16ToUtf8(s); }

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_songs(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("songs: %-57s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };

    std::vector<CString> names = {L"Yesterday", L"\x4E03\x91CC\x9999", L"1999", L"\x6674\x5929", L"",
                                  L"\x7A3B\x9999", L"abc", L"#1 Hit", L"\x5B89\x9759", L"Zombie"};
    std::sort(names.begin(), names.end(), vorello::SongSortString_less());
    std::printf("songs: sorted:");
    for (auto& n : names) std::printf(" [%s]", U8(n).c_str());
    std::printf("\n");
    // The name expected in front is read "an", which comes first in pinyin order among the Chinese
    // names here.
    check(names.front() == L"\x5B89\x9759" && names.back().IsEmpty(), "Chinese names first (by pinyin), empty last");
    for (auto& n : names) {
        // The converter is fed code page 936 bytes, so the wide name is converted first. The
        // outputs are declared inside the loop, so nothing carries over from one name to the next.
        std::string gbk = ZV::t2a(n, 936), pinyin, plain;
        int mask = 0;
        ATL::CAtlArray<HZINFO, HZINFOTraits> hz;
        CPinyinConvert::Convert(gbk, pinyin, plain, mask, hz);
        // Names without the Chinese bit in the mask, such as "1999", are left out of the listing.
        if (mask & PINYIN_TYPE_CHINESE) std::printf("songs: pinyin of %s: %s\n", U8(n).c_str(), pinyin.c_str());
    }

    CString sentence(L"\x5934\x53D1\x5F88\x5E72\x51C0\xFF0C\x6211\x4EEC\x53D1\x5C55\x7B80\x4F53\x4E2D\x6587");
    CString traditional = StChineseConverter::getInstance().s2t(sentence);
    std::printf("songs: %s -> %s\n", U8(sentence).c_str(), U8(traditional).c_str());
    // Index 1 is the second character. The same simplified character stands again at index 8 in
    // another word, where its traditional form differs, so the right choice depends on the
    // neighbouring characters.
    check(traditional.GetLength() == sentence.GetLength() && traditional[1] == 0x9AEE, "traditional characters, 头发 -> 頭髮");

    CString title(L"\x3010www.music.com\x3011\x6674\x5929");
    // ReplaceDomain edits its argument, so a copy is kept for the printout.
    CString before = title;
    int replaced = vorello::ReplaceDomain(title);
    std::printf("songs: title %s cleaned to %s\n", U8(before).c_str(), U8(title).c_str());
    check(replaced == 1 && title == L"\x6674\x5929", "site name taken out of a title");

    std::printf("songs: %s, %s, %s, %s, %s\n", U8(vorello::FormatSize(3565158, 2)).c_str(),
                U8(vorello::FormatSpeed(1250000)).c_str(), U8(vorello::FormatBitRate(320)).c_str(),
                U8(vorello::FormatDuration(245)).c_str(), U8(vorello::FormatDuration(3725)).c_str());
    // 1536 / 1024 = 1.5, shown with the two decimals asked for; 3600 seconds is exactly one hour,
    // the point where the hour field is expected.
    check(vorello::FormatSize(1536, 2) == L"1.50K" && vorello::FormatDuration(3600) == L"1:00:00", "display formats");

    int token = vorello::getAntiCSRFTokenInt("skey=@Abc123XyZ");
    std::printf("songs: request token of a cookie: %d; salt for user 10001: %s\n", token,
                U8(vorello::GenerateVSalt(10001, L"song")).c_str());
    // 177670 is 5381 * 33 + 97, one step of the well-known times-33 hash on the letter "a" (97).
    check(vorello::getAntiCSRFTokenInt("a") == 177670, "token hash of \"a\" is 177670");

    unsigned char key[8] = {0x79, 0x57, 0x34, 0x13, 0xF1, 0xDF, 0xBC, 0x9B};
    unsigned char block[8] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89};
    // The result replaces the input in block; three of its eight bytes are compared below.
    vorello::des(block, key, 8);
    check(block[0] == 0x54 && block[3] == 0x85 && block[7] == 0x0F, "DES of the FIPS example");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    CString wav = CString(temp) + L"vorello-demo-tone.wav";
    // Integer division: 22050 / 4 gives 5512 frames, about a quarter of a second.
    const int rate = 22050, frames = rate / 4;
    {
        // The inner scope destroys the writer before r opens the same file for reading.
        WaveFile w;
        w.SetFilePath(wav, true, false);
        w.SetChannels(1);
        w.SetSampleRate(rate);
        w.SetSampleFormat(SAMPLE_FORMAT_S16);
        w.SetupDone();
        std::vector<float> tone(frames);
        // Half of full scale: a peak near 0.5 * 32768 = 16384 is what the range check below
        // expects.
        for (int i = 0; i < frames; ++i) tone[i] = 0.5f * std::sin(2 * 3.14159265f * 440 * i / rate);
        w.WriteFrames(tone.data(), frames);
    }
    WaveFile r;
    bool opened = r.SetFilePath(wav, false, false);
    // Zero-filled, so if the file cannot be opened the peak stays 0.
    std::vector<short> samples(frames);
    int got = opened ? r.ReadFrames(samples.data(), frames) : 0;
    short peak = 0;
    for (short s : samples) peak = std::max<short>(peak, s);
    std::printf("songs: WAV tone %d Hz, %d channel, %d frames read, peak %d\n", r.GetSampleRate(), r.GetChannels(), got,
                peak);
    check(opened && got == frames && peak > 16000 && peak <= 16384, "440 Hz tone written and read back");
    DeleteFileW(wav);
    return failures;
}
