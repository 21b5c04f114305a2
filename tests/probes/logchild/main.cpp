// vc-logchild <log root> <lines> [long]
// Logs <lines> lines "child line <i>" at level 2 (with "long": one more line of
// 600000 characters after the first half), while a counting sink added to the
// logger checks that every line reaches the sinks; then releases the logger.
// Exit code: the number of lines the counting sink missed (0 when all came),
// 100 for bad arguments.
#include <windows.h>

#include <cwchar>
#include <string>

#include "loger.h"
#include "logscramble.h"

namespace {

volatile LONG g_seen = 0;
unsigned char g_keyByte = 0;

class CountingSink : public LogProvider {
public:
    int Write(const wchar_t* text, unsigned long length) override {
        std::wstring line(text, length);
        vorello::ScrambleLogText(&line[0], line.size(), g_keyByte);
        if (line.find(L"\tchild line ") != std::wstring::npos) InterlockedIncrement(&g_seen);
        return 1;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    const CString root = argv[1];
    const int lines = _wtoi(argv[2]);
    const bool withLong = argc > 3 && wcscmp(argv[3], L"long") == 0;

    vorello::InitLog(0, 0, root);
    {
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, root);
        if (!loger.IsValid()) return 100;
        g_keyByte = loger->GetKeyByte();
        loger->AddProvider(new CountingSink);
    }
    const std::wstring big(600000, L'x');
    for (int i = 0; i < lines; ++i) {
        vorello::WriteLog(1, 2, L"child line %d", i);
        if (withLong && i == lines / 2) vorello::WriteLog(1, 2, L"child line long %s", big.c_str());
    }
    vorello::ReleaseLogModle();
    return (lines + (withLong ? 1 : 0)) - static_cast<int>(g_seen);
}
