// vorello-ringreader <ring name> <lines>: a second process that opens another
// process's memory log ring by name and prints its last lines, with the key
// letter the ring's "Enc" mapping publishes.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "memorylogsink.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    vorello::MemoryLogRingReader ring;
    if (!ring.Open(argv[1])) {
        std::printf("ring reader: cannot open %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const std::wstring text = ring.Text();
    std::printf("ring reader (process %lu): %ls holds %u characters, key letter %lc\n", GetCurrentProcessId(), argv[1],
                static_cast<unsigned>(text.size()), ring.KeyLetter());
    // The last lines: back from the end over n line breaks.
    int want = _wtoi(argv[2]);
    size_t start = text.size();
    while (want-- > 0 && start > 0) {
        size_t nl = text.rfind(L'\n', start >= 2 ? start - 2 : 0);
        start = nl == std::wstring::npos ? 0 : nl + 1;
        if (nl == std::wstring::npos) break;
    }
    std::printf("%ls", text.substr(start).c_str());
    return 0;
}
