// WAV reading against reading the same samples with ReadFile in the same run:
// 16-bit frames as they are, and converted to floats.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "wavefile.h"

namespace {
// Volatile, so storing each total here keeps the compiler from dropping the read loops as unused
// work.
volatile int g_sink;
}

int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"vc-bench-wave.wav";
    const int frames = 4 * 1024 * 1024;  // 16 MiB of 16-bit stereo
    {
        std::vector<short> tone(frames * 2);
        // The cast keeps the low 16 bits, so the ramp wraps: i = 886 gives 32782, stored as
        // -32754.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>(i * 37);
        // The writer lives only in this block, so it is destroyed before a reader opens the same
        // path.
        WaveFile w;
        w.SetFilePath(CString(path.c_str()), true, false);
        w.SetupDone();
        w.WriteFrames(tone.data(), frames);
    }
    // 4096 frames of 4 bytes make 16384 bytes, the same request size as the ReadFile loop below.
    const int chunk = 4096;
    std::vector<short> shorts(chunk * 2);
    std::vector<float> floats(chunk * 2);
    double tShort = bench::Best(5, [&] {
        WaveFile r;
        r.SetFilePath(CString(path.c_str()), false, false);
        int total = 0, got;
        while ((got = r.ReadFrames(shorts.data(), chunk)) > 0) total += got;
        g_sink = total;
    });
    double tFloat = bench::Best(5, [&] {
        WaveFile r;
        r.SetFilePath(CString(path.c_str()), false, false);
        int total = 0, got;
        while ((got = r.ReadFrames(floats.data(), chunk)) > 0) total += got;
        g_sink = total;
    });
    double tRead = bench::Best(5, [&] {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // Starts past the 44 bytes of a plain PCM WAV header, so this loop has no header to parse.
        SetFilePointer(h, 44, nullptr, FILE_BEGIN);
        DWORD got = 0, total = 0;
        while (ReadFile(h, shorts.data(), chunk * 4, &got, nullptr) && got) total += got;
        CloseHandle(h);
        g_sink = static_cast<int>(total);
    });
    // Counts 16-bit source bytes, 16.78 decimal MB, for the float row too, although its output is
    // twice as large.
    const double mb = frames * 4 / 1e6;
    std::printf("ReadFile, 16 KiB reads        %8.1f MB/s\n", mb / tRead);
    std::printf("WaveFile::ReadFrames(short*)  %8.1f MB/s  time / ReadFile time: %.2f\n", mb / tShort, tShort / tRead);
    std::printf("WaveFile::ReadFrames(float*)  %8.1f MB/s  time / ReadFile time: %.2f\n", mb / tFloat, tFloat / tRead);
    DeleteFileW(path.c_str());
    return 0;
}
