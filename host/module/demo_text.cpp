// Demo step of the text area: conversions a client module makes every day.
#include <windows.h>

#include <cstdio>
#include <string>

#include "jsontext.h"
#include "unicodeconv.h"
#include "zvconvert.h"

namespace {

// Converts text between UTF-8, UTF-16 and GBK, numbers to text and back, and JSON to values and
// back, comparing the results with fixed expectations. Malformed input is tried as well as good
// input. Failed checks are counted, and the count is the result.
std::string Hex(const std::string& s) {
    // Encode16 rewrites its argument, so it is given a copy.
    std::string h = s;
    ZV::Encode16(h);
    return h;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_text(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("text: %-58s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };
    std::printf("text: ANSI code page %u, thread code page %u\n", GetACP(), GetThreadCodePageA());

    const char* utf8 = "\xE9\x9F\xB3\xE4\xB9\x90 \xF0\x9F\x8E\xB5";  // 音乐 + a note outside the BMP
    CStringW wide = Utf8ToUtf16W(utf8);
    std::printf("text: UTF-8 %s -> %d UTF-16 units\n", Hex(utf8).c_str(), wide.GetLength());
    // Two characters, a space and a surrogate pair for the note make 2 + 1 + 2 = 5 units.
    check(wide.GetLength() == 5 && Utf16ToUtf8(wide) == utf8, "UTF-8 -> UTF-16 -> UTF-8 round trip");

    // Only the two Chinese characters are taken.
    std::string gbk = ZV::t2a(wide.Left(2), 936);
    std::printf("text: GBK of the first two characters: %s\n", Hex(gbk).c_str());
    check(gbk == "\xD2\xF4\xC0\xD6" && ZV::a2t(gbk.c_str()) == wide.Left(2), "GBK (936) both ways");

    // C0 AF is an overlong form, which is never valid UTF-8.
    CStringW bad = Utf8ToUtf16W("\xC0\xAF ok", -1);
    std::printf("text: malformed UTF-8 C0 AF falls back to the system: %d units\n", bad.GetLength());
    check(!bad.IsEmpty(), "malformed UTF-8 gives the system's reading, not nothing");
    // 0xDC00 is a low surrogate with no high one before it. The "c" after it is expected to be
    // lost too.
    wchar_t lone[] = {L'a', L'b', 0xDC00, L'c', 0};
    check(Utf16ToUtf8(lone) == "ab", "UTF-16 -> UTF-8 stops before a lone surrogate");

    // This number is -(2^53 + 1), which a double cannot hold, so a detour through floating point
    // would change the last digit. "-1" wraps to the largest unsigned value.
    check(ZV::i642t(-9007199254740993LL) == L"-9007199254740993" && ZV::t2u(L"-1") == 0xFFFFFFFFu,
          "numbers to text and back");
    CStringW name(L"\x5468\x6770\x4F26");
    std::printf("text: HashStr of a song artist: %u\n", ZV::HashStr(name));

    std::string json = "{\"song\":\"\xE4\xB8\x83\xE9\x87\x8C\xE9\xA6\x99\",\"ids\":[1,2]}";
    Json::Value v;
    std::string out;
    check(ZV::StringToJson(json, v) && ZV::JsonToString(v, out), "JSON text parsed and printed");
    std::printf("text: JSON printed as %s", out.c_str());
    // The text ends where a value is due.
    std::string broken = "{\"song\":";
    check(!ZV::StringToJson(broken, v), "JSON that does not parse is refused");
    return failures;
}
