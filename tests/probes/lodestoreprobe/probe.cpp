// A child program that uses the key-value wrapper once and tells by its exit
// code whether it answered as it should (0), else the number of the first
// failed check:
//   probe set <key> <text> <number>    stores both under the key
//   probe get <key> <text> <number>    reads both back
//   probe unusable                     the store cannot open here
#include <windows.h>

#include <cwchar>
#include <string>

#include "lodestoreconfig.h"
#include "loger.h"

namespace {

volatile LONG g_failureLines = 0;

void __cdecl CountLines(unsigned long, const wchar_t* line) {
    if (wcsstr(line, L"GetLodestoreConfig")) InterlockedIncrement(&g_failureLines);
}

std::string Utf8(const wchar_t* text) {
    char out[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out) - 1, nullptr, nullptr);
    return out;
}

int Unusable() {
    SetLogCallback(&CountLines);
    ILodestoreConfig* config = GetLodestoreConfig(0);
    if (!config) return 1;
    if (config->set(std::string("n"), 5)) return 2;
    if (config->set(std::string("t"), std::string("bytes"))) return 3;
    config->set(CStringW(L"w"), CStringW(L"text"));
    if (config->containsKey("w")) return 4;
    if (config->getInt32("n", 42) != 42 || config->getUInt64("n", 7) != 7 || config->getDouble("n", 1.5) != 1.5 ||
        !config->getBool("n", true))
        return 5;
    CStringW wide(L"old");
    config->getString(CStringW(L"w"), wide);
    if (!wide.IsEmpty()) return 6;
    std::wstring kept(L"old");
    config->getString(std::string("w"), kept);
    if (kept != L"old") return 7;
    std::string bytes("old");
    if (config->getString(std::string("t"), bytes) || bytes != "old") return 8;
    config->removeValueForKey("n");
    if (GetLodestoreConfig(0) != config) return 9;
    // Logged once, by the open, whatever was called afterwards.
    return g_failureLines == 1 ? 0 : 10;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && wcscmp(argv[1], L"unusable") == 0) return Unusable();
    if (argc != 5) return 100;
    ILodestoreConfig* config = GetLodestoreConfig(0);
    if (!config) return 101;
    std::string key = Utf8(argv[2]);
    long long number = _wtoi64(argv[4]);
    if (wcscmp(argv[1], L"set") == 0) {
        config->set(key + ".text", std::wstring(argv[3]));
        return config->set(key + ".number", number) ? 0 : 102;
    }
    std::wstring text;
    config->getString(key + ".text", text);
    if (text != argv[3]) return 103;
    return config->getInt64(key + ".number", -1) == number ? 0 : 104;
}
