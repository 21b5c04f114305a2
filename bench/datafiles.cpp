// Enciphered data files: writing and reading 1 MiB through CEncryptFile
// (encipher, atomic write; read, decipher) against a plain WriteFile/ReadFile
// of the same bytes; and a small application-data file read through the
// redirection (served by the settings store) against reading the file itself.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "encryptfile.h"
#include "fileredirect.h"
#include "filepath.h"
#include "handles.h"
#include "misc.h"
#include "configinfo.h"

namespace {

const DWORD kBytes = 1 << 20;

// Writes the whole vector over any earlier file. The flush makes the time include handing the data
// to the disk, not just to the system's file cache.
bool PlainWrite(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD put = 0;
    return h && WriteFile(h.get(), bytes.data(), (DWORD)bytes.size(), &put, nullptr) && put == bytes.size() &&
           FlushFileBuffers(h.get());
}

// Sizes the vector from the file and reads it in one call; a short read counts as failure. A
// vector used again keeps its memory, so later rounds need not allocate.
bool PlainRead(const std::wstring& path, std::vector<unsigned char>& bytes) {
    vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h) return false;
    bytes.resize(GetFileSize(h.get(), nullptr));
    DWORD got = 0;
    return ReadFile(h.get(), bytes.data(), (DWORD)bytes.size(), &got, nullptr) && got == bytes.size();
}

}  // namespace

int main() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring enc = std::wstring(temp) + L"vc-bench-data.enc", plain = std::wstring(temp) + L"vc-bench-data.bin";
    std::vector<unsigned char> bytes(kBytes);
    // The product wraps at 32 bits and, as * binds tighter than >>, its top byte is kept: i = 1
    // gives 0x9E and i = 2 gives 0x3C. Every run therefore writes the same bytes.
    for (DWORD i = 0; i < kBytes; ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 24);

    bool ok = true;
    // The reference is local to the callable, so it is released, and the file written, before the
    // clock stops. Keeping it outside would leave the write untimed.
    double write = bench::Best(5, [&] {
        CSimpleRefCnt<CEncryptFile> file = vorello::GetEncryptFile(enc.c_str(), 0);
        ok = ok && file && file->SaveData(bytes.data(), kBytes);
    });  // written when the last reference goes
    // The write stands before && ok so that it runs in every round, even after an earlier failure;
    // the other order would time an empty call.
    double plainWrite = bench::Best(5, [&] { ok = PlainWrite(plain, bytes) && ok; });
    CStringW text;
    double read = bench::Best(5, [&] {
        CSimpleRefCnt<CEncryptFile> file = vorello::GetEncryptFile(enc.c_str(), 0);
        ok = ok && file && file->LoadData(text);
    });
    std::vector<unsigned char> back;
    double plainRead = bench::Best(5, [&] { ok = PlainRead(plain, back) && ok; });
    // The text holds the raw bytes as 16-bit units, so 1048576 bytes must come back as 524288
    // characters. The length is tested first, which keeps memcmp within the text. This also checks
    // the enciphered write, whose outcome is not seen when the reference goes.
    ok = ok && text.GetLength() * 2 == (int)kBytes && memcmp(text.GetString(), bytes.data(), kBytes) == 0;
    std::printf("1 MiB enciphered write  %8.2f ms   plain WriteFile %8.2f ms   ratio %.2f\n", write * 1e3,
                plainWrite * 1e3, write / plainWrite);
    std::printf("1 MiB enciphered read   %8.2f ms   plain ReadFile  %8.2f ms   ratio %.2f\n", read * 1e3,
                plainRead * 1e3, read / plainRead);

    // A 2 KiB text file of the application-data folder: the first read copies
    // it into the store, later reads are served from there.
    CStringW folder = vorello::GetAppDataFolder();
    vorello::CreateDirectoryW(folder);
    // The name is joined on directly, so the folder has to end with a backslash.
    const std::wstring small = std::wstring(folder.GetString()) + L"vc-bench-small.txt";
    PlainWrite(small, std::vector<unsigned char>(2048, 'k'));
    CStringW out;
    // Done before the timing so that the measured reads find the store filled. The 2048 bytes of
    // 'k' must arrive as 2048 wide characters.
    ok = vorello::ReadFileToBuf(small.c_str(), out) && out.GetLength() == 2048 && ok;
    const int kReads = 2000;
    double redirected = bench::Best(5, [&] {
        // The time covers kReads reads and is divided when printed: 0.01 s for 2000 reads is 5 us
        // each.
        for (int i = 0; i < kReads; ++i) ok = vorello::ReadFileToBuf(small.c_str(), out) && ok;
    });
    // Opens, sizes, reads and closes the file each time, the work a read served from the store is
    // compared with.
    double direct = bench::Best(5, [&] {
        for (int i = 0; i < kReads; ++i) ok = PlainRead(small, back) && ok;
    });
    std::printf("2 KiB redirected read   %8.2f us   the file itself %8.2f us   ratio %.2f\n", redirected / kReads * 1e6,
                direct / kReads * 1e6, redirected / direct);
    // The store's entry goes as well as the file, so the benchmark leaves no test data in the
    // settings. There may be no store, hence the test.
    if (IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo()) store->DeleteKey(L"DOMAIN_GLOBAL", L"vc-bench-small.txt");
    DeleteFileW(small.c_str());
    DeleteFileW(enc.c_str());
    DeleteFileW(plain.c_str());
    if (!ok) std::printf("datafiles: a read or write failed\n");
    return ok ? 0 : 1;
}
