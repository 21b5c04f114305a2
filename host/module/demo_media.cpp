// Demo step of the key-value store, the start-up switches, the resource
// module, the image check and a scan for media files.
#include <windows.h>

#include <cstdio>
#include <string>

#include "filepath.h"
#include "lodestoreconfig.h"
#include "localsong.h"
#include "resourcemodule.h"
#include "util.h"
#include "zvfilefind.h"
#include "zvimagehlp.h"

namespace {

// The buffer is zeroed and the size passed is one short of it, so the last byte stays zero and the
// result is terminated even when the text does not fit.
std::string Utf8(const wchar_t* text) {
    char out[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out) - 1, nullptr, nullptr);
    return out;
}

// CREATE_ALWAYS empties an existing file but makes no folder, so the parent must be there. A short
// write counts as failure.
bool Write(const CString& path, const void* data, DWORD size) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(h, data, size, &put, nullptr) && put == size;
    CloseHandle(h);
    return ok;
}

class MediaFiles : public CZVFildFindStep {
public:
    explicit MediaFiles(size_t rootLength) : m_rootLength(rootLength) {}
    int OnFindStep(const CStringW& path, const CStringW& types, int& isFolder) override {
        CString extension = vorello::GetFileExtension(path, 1);
        extension.MakeUpper();
        // The space after the extension ties the match to the end of a list entry: MP would not be
        // found in "MP3 ". An empty extension is ruled out first, since a lone space would match a
        // separator.
        bool media = !isFolder && !extension.IsEmpty() && types.Find(extension + L" ") >= 0;
        std::printf("media:   %-6s %s\n", isFolder ? "folder" : media ? "media" : "other",
                    Utf8(path.GetString() + m_rootLength).c_str());
        found += media;
        return 0;
    }
    int found = 0;

private:
    // Length of the scanned root in characters, its last backslash included, so the printed name
    // starts right behind it.
    size_t m_rootLength;
};

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_media(int, wchar_t**) {
    int failures = 0;

    // Key-value store: a run counter kept across runs.
    ILodestoreConfig* config = GetLodestoreConfig(0);
    // A missing key counts as 0, so the first run stores 1; a stored 4 becomes 5, and the
    // read-back below must then give 5.
    int runs = config->getInt32("demo.runs", 0) + 1;
    bool stored = config->set(std::string("demo.runs"), runs);
    config->set(std::string("demo.greeting"), L"你好, Vorello");
    std::wstring greeting;
    config->getString(std::string("demo.greeting"), greeting);
    std::printf("media: key-value store: demo.runs stored %s, read back %d; demo.greeting = %s\n",
                stored ? "yes" : "NO", config->getInt32("demo.runs", -1), Utf8(greeting.c_str()).c_str());
    if (!stored || config->getInt32("demo.runs", -1) != runs) ++failures;

    // Start-up switches from startup.ini (defaults when it is missing).
    std::printf("media: %s\n", Utf8(CUtil::_GetDPICfgFilePath()).c_str());
    std::printf("media:   [direct2D] open=%d level=%d, [dpi] disable=%d, [gesture] disable=%d\n",
                CUtil::GetDirect2DEnabled(), CUtil::GetDirect2DLevel(), CUtil::GetAutoDPIFlag(),
                CUtil::GetGestureSupportFlag());

    // The resource module.
    CString types;
    int loaded = vorello::LoadStringW(1111, types);
    std::printf("media: string 1111 of VorelloResource.dll: %s\n", loaded ? Utf8(types).c_str() : "(missing)");
    if (!loaded) ++failures;

    // One image checked, one broken file removed.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CString base;
    // The process id keeps two runs at once out of each other's files. The closing backslash is
    // needed because file names are appended directly.
    base.Format(L"%svorello-demo-media-%lu\\", temp, GetCurrentProcessId());
    vorello::CreateDirectoryW(base + L"专辑\\");
    int size = 0;
    const void* png = vorello::DllGetResData(104, &size, L"PNG");
    CString cover = base + L"cover.png", broken = base + L"broken.png";
    const char text[] = "not an image";
    if (png) Write(cover, png, size);
    Write(broken, text, sizeof(text) - 1);
    {
        CZVImageHlp images;
        int good = images.IsValidFileElseDel(cover);
        int bad = images.IsValidFileElseDel(broken);
        std::printf("media: image check: cover.png %s, broken.png %s\n", good ? "decodes, kept" : "REJECTED",
                    bad ? "ACCEPTED" : vorello::PathFileExistsW(broken) ? "rejected, STILL THERE" : "rejected, deleted");
        // Three outcomes fail here: the good cover refused, the broken file accepted, or the
        // broken file refused but left on disk.
        if (!good || bad || vorello::PathFileExistsW(broken)) ++failures;
    }

    // A scan of a small tree for media files.
    const wchar_t* files[] = {L"01 晴天.mp3", L"02 稻香.flac", L"lyrics.lrc", L"专辑\\03 七里香.ape", L"专辑\\notes.txt",
                              L"专辑\\live.mkv"};
    // Every file holds the single byte x, so only its name can make it count as media.
    for (const wchar_t* name : files) Write(base + name, "x", 1);
    std::printf("media: scanning the demo tree:\n");
    MediaFiles media(base.GetLength());
    CZVFileFind find;
    // The expected 4 needs the scan to enter the subfolder: 01 and 02 lie at the top, 03 and
    // live.mkv below.
    find.FindFilesStepByStep(base, 1, &media);
    std::printf("media: %d media files found\n", media.found);
    if (media.found != 4) ++failures;  // three songs and a video; lyrics, notes and the cover are not media

    // RemoveDirectoryW takes only empty folders, so the files go first, then the subfolder, then
    // the base.
    for (const wchar_t* name : files) DeleteFileW(base + name);
    DeleteFileW(cover);
    RemoveDirectoryW(base + L"专辑");
    RemoveDirectoryW(base);
    return failures;
}
