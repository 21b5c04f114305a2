// Folder scans of a tree of 20,000 files: CZVFileFind without its pause and
// with the default pause of 10 ms after every sixth entry, against a plain
// recursive FindFirstFileExW walk (basic information, large fetch), in the
// same run and over the same tree.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "include/zvfilefind.h"

namespace {

// MakeTree and RemoveTree both build their paths from these two counts, so a full tree holds 100
// folders and 100 * 200 = 20,000 files, which makes 20,100 entries for a walk to count.
const int kFolders = 100;
const int kFilesPerFolder = 200;

class Counter : public CZVFildFindStep {
public:
    int OnFindStep(const CStringW&, const CStringW&, int& isFolder) override {
        ++(isFolder ? folders : files);
        return 0;
    }
    long files = 0, folders = 0;
};

// Entries below root (ending with '\'), the plain way.
long PlainWalk(const std::wstring& root) {
    long entries = 0;
    // Folders still to be read wait here instead of on the call stack, and the last one found is
    // read first. Each keeps its trailing backslash, so a pattern or a name can be appended
    // directly.
    std::vector<std::wstring> pending{root};
    while (!pending.empty()) {
        std::wstring folder = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        // A folder that cannot be opened adds nothing to the count, and there is no handle to
        // close.
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves
            // on. The test drops "." and ".." along with any other folder whose name starts with a
            // dot; MakeTree makes none of those.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.cFileName[0] == L'.') continue;
            ++entries;
            // A reparse point is counted but not entered, since a junction could lead out of the
            // tree or back into it and keep the walk going forever.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                pending.push_back(folder + fd.cFileName + L"\\");
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return entries;
}

std::wstring MakeTree() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps runs at the same time in separate trees.
    std::wstring root = std::wstring(temp) + L"vc-bench-scan-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(root.c_str(), nullptr);
    for (int f = 0; f < kFolders; ++f) {
        std::wstring folder = root + L"专辑" + std::to_wstring(f) + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::wstring file = folder + L"track" + std::to_wstring(i) + L".mp3";
            // The files stay empty because the scans only read directory entries. One that cannot
            // be created is simply absent for both walks.
            HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    return root;
}

// Must build the same names as MakeTree. RemoveDirectoryW only removes an empty folder, hence
// files first, then their folder, then the root.
void RemoveTree(const std::wstring& root) {
    for (int f = 0; f < kFolders; ++f) {
        std::wstring folder = root + L"专辑" + std::to_wstring(f) + L"\\";
        for (int i = 0; i < kFilesPerFolder; ++i) DeleteFileW((folder + L"track" + std::to_wstring(i) + L".mp3").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    RemoveDirectoryW(root.c_str());
}

}  // namespace

int main() {
    std::printf("folder scan: making %d files in %d folders...\n", kFolders * kFilesPerFolder, kFolders);
    std::wstring root = MakeTree();
    CStringW rootText(root.c_str());

    long plainEntries = 0;
    double plain = bench::Best(5, [&] { plainEntries = PlainWalk(root); });

    CZVFileFind find;
    Counter counted;
    CZVFileFind::SetYieldPause(0);
    double noPause = bench::Best(5, [&] {
        // Best runs this several times, so without a fresh Counter five runs would add up to
        // 100,500 entries instead of 20,100.
        counted = Counter();
        find.FindFilesStepByStep(rootText, 1, &counted);
    });
    // Has to be read before counted is reset for the paused scan below.
    long libraryEntries = counted.files + counted.folders;

    // The pause is mostly sleep, the same for every entry: one folder of the
    // tree shows its cost per entry without sleeping through the whole tree.
    CZVFileFind::SetYieldPause(10);
    counted = Counter();
    const CStringW oneFolder((root + L"专辑0\\").c_str());
    double t0 = bench::Now();
    find.FindFilesStepByStep(oneFolder, 1, &counted);
    const long pausedEntries = counted.files + counted.folders;
    // Scales the one folder's time by entries: with 200 of 20,100 seen, 0.4 s becomes 0.4 * 20,100
    // / 200 = 40.2 s. The fallback to 1 avoids dividing by zero when the folder yielded nothing.
    double withPause = (bench::Now() - t0) * libraryEntries / (pausedEntries > 0 ? pausedEntries : 1);

    std::printf("folder scan: entries seen: plain %ld, library %ld\n", plainEntries, libraryEntries);
    std::printf("folder scan: plain FindFirstFileExW walk   %9.1f ms\n", plain * 1e3);
    std::printf("folder scan: CZVFileFind, no pause         %9.1f ms  (%.2fx the plain walk)\n", noPause * 1e3,
                noPause / plain);
    std::printf("folder scan: CZVFileFind, 10 ms per six    %9.1f ms  (%.2fx the plain walk; %ld entries of one folder, "
                "scaled to the tree)\n",
                withPause * 1e3, withPause / plain, pausedEntries);
    RemoveTree(root);
    // The timings mean little unless both walks saw the same number of entries, so a mismatch
    // fails the run.
    return plainEntries == libraryEntries ? 0 : 1;
}
