// Links VorelloCommon through find_package, logs through an undecorated
// export with a callback installed and checks that the line arrived.
#include <cstdio>
#include <cwchar>

#include "loger.h"

namespace {
int g_lines = 0;
bool g_seen = false;
void __cdecl OnLine(unsigned long level, const wchar_t* line) {
    ++g_lines;
    if (level == 2 && wcsstr(line, L"\tconsumer: 50% %s as written\n")) g_seen = true;
}
}  // namespace

int main() {
    SetLogCallback(OnLine);
    DoCommonLogW(L"consumer: 50% %s as written", 1);
    SetLogCallback(nullptr);
    std::printf("consumer: %d line(s) received, %s\n", g_lines, g_seen ? "the expected one among them" : "NOT the expected one");
    return g_seen ? 0 : 1;
}
