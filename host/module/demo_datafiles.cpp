// Demo step of the enciphered data files, compound files and the jump-target
// store: writes an enciphered data file and forces it to disk, shows its
// enciphered bytes and reads it back; writes two streams of a compound file
// and reads them back; stores one jump target and reads it back through a
// store made afresh. Files go to a demo folder beside the temporary files:
// files directly in the application-data folder would be kept in the
// settings store instead.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "encryptfile.h"
#include "fileredirect.h"
#include "filepath.h"
#include "jumptotarget.h"
#include "misc.h"

namespace {

CStringW Stamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    CStringW text;
    text.Format(L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    return text;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_datafiles(int, wchar_t**) {
    int failures = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CStringW folder = CStringW(temp) + L"VorelloDemoData\\";
    vorello::CreateDirectoryW(folder);
    std::printf("datafiles: demo folder %ls (redirected into the settings store: %s)\n", folder.GetString(),
                vorello::IsInAppDataFolder(folder + L"x.dat") ? "yes" : "no");

    // An enciphered data file, written out with the cache's flush.
    CStringW enc = folder + L"demo-secret.dat";
    CStringW earlier;
    if (vorello::ReadEncryptFileToBuf(enc, earlier))
        std::printf("datafiles: an earlier run left \"%ls\" in %ls\n", earlier.GetString(), enc.GetString());
    CStringW secret = L"enciphered note of " + Stamp();
    bool wrote = vorello::WriteEncryptBufToFile(enc, secret) == 1;
    vorello::SynEcryptFileToDisk();
    unsigned char head[16] = {};
    DWORD got = 0, size = vorello::GetFileSizeByPath(enc.GetString());
    HANDLE h = CreateFileW(enc, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ReadFile(h, head, sizeof(head), &got, nullptr);
        CloseHandle(h);
    }
    std::printf("datafiles: wrote %u bytes of text as a %lu-byte enciphered file, starting", secret.GetLength() * 2,
                size);
    for (DWORD i = 0; i < got; ++i) std::printf(" %02x", head[i]);
    CStringW back;
    bool read = vorello::ReadEncryptFileToBuf(enc, back) == 1 && back == secret;
    std::printf("\ndatafiles: read back \"%ls\" (%s)\n", back.GetString(), read ? "same" : "DIFFERENT");
    if (!wrote || !read) ++failures;

    // A compound file with two streams, one inside a storage.
    CStringW cfb = folder + L"demo-streams.cfb";
    CStringW first = L"first stream, " + Stamp(), second = L"second stream";
    bool streams = vorello::WriteBufToStream(cfb, L"Songs\\first", first) == 1 &&
                   vorello::WriteBufToStream(cfb, L"second", second) == 1;
    CStringW a, b;
    streams = streams && vorello::ReadStreamToBuf(cfb, L"Songs\\first", a) == 1 &&
              vorello::ReadStreamToBuf(cfb, L"second", b) == 1 && a == first && b == second;
    std::printf("datafiles: compound file %ls (%lu bytes): \"Songs\\first\" = \"%ls\", \"second\" = \"%ls\" (%s)\n",
                cfb.GetString(), vorello::GetFileSizeByPath(cfb.GetString()), a.GetString(), b.GetString(),
                streams ? "as written" : "NOT AS WRITTEN");
    if (!streams) ++failures;

    // One jump target, through the store made by name.
    IJumpToTarget* store = static_cast<IJumpToTarget*>(vorello::CreateInstance("JumpToTarget"));
    if (!store) {
        std::printf("datafiles: no jump-target store\n");
        return failures + 1;
    }
    std::vector<JumpTargetItem> items;
    store->GetItems(items);
    if (!items.empty())
        std::printf("datafiles: an earlier run left %u jump target(s), the first to %ls\n", (unsigned)items.size(),
                    items[0].TargetUrl.GetString());
    JumpTargetItem item;
    item.Inid = 42;
    item.SourceCat = 3;
    item.TargetUrl = L"https://music.example.com/playlist/42?from=" + Stamp();
    item.Webview = 1;
    item.strPpurlListID = L"demo-list";
    store->SetItems(std::vector<JumpTargetItem>(1, item));
    CStringW path = vorello::GetAppDataFolder() + L"JumpToTarget.dat";
    bool saved = store->Save(path) != 0;
    store->Release();
    IJumpToTarget* again = static_cast<IJumpToTarget*>(vorello::CreateInstance("JumpToTarget"));
    items.clear();
    if (again) {
        again->GetItems(items);
        again->Release();
    }
    bool same = items.size() == 1 && items[0].Inid == 42 && items[0].TargetUrl == item.TargetUrl;
    std::printf("datafiles: jump target %u saved to %ls (%s) and read back: %ls (%s)\n", item.Inid, path.GetString(),
                saved ? "written" : "NOT WRITTEN", items.empty() ? L"(none)" : items[0].TargetUrl.GetString(),
                same ? "same" : "DIFFERENT");
    if (!saved || !same) ++failures;
    return failures;
}
