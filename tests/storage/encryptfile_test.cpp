// Enciphered data files: load and save, the cache and its flush, held and
// hostile files, and the write at process end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "childprocess.h"
#include "configinfofixture.h"
#include "datapayload.h"
#include "encryptfile.h"
#include "fileholder.h"
#include "scratchdir.h"

namespace {

typedef CSimpleRefCnt<CEncryptFile> FilePtr;

std::wstring Content(const FilePtr& file) {
    CStringW text;
    file->LoadData(text);
    return text.GetString();
}

// The plaintext of a file on disk, as UTF-16 text.
std::wstring OnDisk(const std::wstring& path) {
    std::string plain = configtest::Decipher(ScratchDir::ReadAll(path));
    return std::wstring(reinterpret_cast<const wchar_t*>(plain.data()), plain.size() / 2);
}

void WriteEnciphered(const std::wstring& path, const std::wstring& text) {
    ASSERT_TRUE(ScratchDir::WriteAll(path, configtest::Encipher(configtest::Utf16Bytes(text))));
}

TEST(EncipheredDataFile, MissingFileIsCreatedEmpty) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"new.enc");
    FilePtr file = vorello::GetEncryptFile(path.c_str(), 0);
    ASSERT_TRUE(file);
    EXPECT_TRUE(ScratchDir::Exists(path));
    EXPECT_EQ(ScratchDir::ReadAll(path).size(), 0u);
    EXPECT_EQ(Content(file), L"");
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(file->LoadData(&text), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(file->LoadData(static_cast<BSTR*>(nullptr)), 0);
    EXPECT_FALSE(vorello::GetEncryptFile(nullptr, 1));
}

TEST(EncipheredDataFile, ObjectNotKeptIsWrittenWhenItsLastReferenceGoes) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"plain.enc");
    {
        FilePtr file = vorello::GetEncryptFile(path.c_str(), 0);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetRefCnt(), 1);
        EXPECT_EQ(file->SaveData(CStringW(L"\u6674\u5929 sunny")), 1);
        EXPECT_EQ(OnDisk(path), L"");
    }
    EXPECT_EQ(OnDisk(path), L"\u6674\u5929 sunny");
    FilePtr again = vorello::GetEncryptFile(path.c_str(), 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetRefCnt(), 1);
    EXPECT_EQ(Content(again), L"\u6674\u5929 sunny");
    BSTR text = nullptr;
    ASSERT_EQ(again->LoadData(&text), 1);
    EXPECT_EQ(std::wstring(text, SysStringLen(text)), L"\u6674\u5929 sunny");
    SysFreeString(text);
}

TEST(EncipheredDataFile, SaveDataWithoutBytesKeepsTheContent) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"keep.enc");
    WriteEnciphered(path, L"old");
    FilePtr file = vorello::GetEncryptFile(path.c_str(), 0);
    ASSERT_TRUE(file);
    const unsigned char byte = 'x';
    EXPECT_EQ(file->SaveData(&byte, 0), 0);
    EXPECT_EQ(file->SaveData(nullptr, 4), 0);
    EXPECT_EQ(file->SaveData(CStringW()), 0);
    EXPECT_EQ(file->SaveData(static_cast<BSTR>(nullptr)), 0);
    EXPECT_EQ(Content(file), L"old");
    BSTR text = SysAllocString(L"bstr");
    EXPECT_EQ(file->SaveData(text), 1);
    SysFreeString(text);
    EXPECT_EQ(Content(file), L"bstr");
}

TEST(EncipheredDataFile, KeptFileIsOneObjectWrittenByTheFlushAndEvictedWhenOnlyTheCacheHoldsIt) {
    ScratchDir dir;
    std::wstring path = dir.Path(L"Cached.ENC");
    std::wstring lower = dir.Path(L"cached.enc");
    FilePtr a = vorello::GetEncryptFile(path.c_str(), 1);
    FilePtr b = vorello::GetEncryptFile(lower.c_str(), 1);
    ASSERT_TRUE(a);
    ASSERT_EQ(a.get(), b.get());
    EXPECT_EQ(a->GetRefCnt(), 3);  // the cache and two holders
    ASSERT_EQ(a->SaveData(CStringW(L"cached")), 1);
    EXPECT_EQ(OnDisk(path), L"");  // written by a flush, not by the change

    // One forced file is written and stays cached.
    vorello::ForceSynOneEcryptFileToDisk(path.c_str());
    EXPECT_EQ(OnDisk(path), L"cached");
    EXPECT_EQ(a->GetRefCnt(), 3);

    // Still held outside: written and kept.
    ASSERT_EQ(a->SaveData(CStringW(L"second")), 1);
    b.reset();
    vorello::SynEcryptFileToDisk();
    EXPECT_EQ(OnDisk(path), L"second");
    EXPECT_EQ(a->GetRefCnt(), 2);

    // Held only by the cache: the flush drops it, so the next request reads
    // the file afresh and is the only holder.
    a.reset();
    vorello::SynEcryptFileToDisk();
    FilePtr fresh = vorello::GetEncryptFile(path.c_str(), 0);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetRefCnt(), 1);
    EXPECT_EQ(Content(fresh), L"second");
}

// A file held by another program is not replaced; the change stays dirty and
// the next flush after the holder let go writes it.
TEST(EncipheredDataFile, WriteRefusedByAnotherProgramKeepsTheChange) {
    for (const wchar_t* how : {L"exclusive", L"locked"}) {
        ScratchDir dir;
        std::wstring path = dir.Path(L"held.enc");
        WriteEnciphered(path, L"before");
        const std::string before = ScratchDir::ReadAll(path);
        FilePtr file = vorello::GetEncryptFile(path.c_str(), 1);
        ASSERT_TRUE(file) << how;
        ASSERT_EQ(file->SaveData(CStringW(L"after")), 1);
        {
            FileHolder holder(path, how);
            ASSERT_TRUE(holder.Held()) << how;
            vorello::SynEcryptFileToDisk();
            vorello::ForceSynOneEcryptFileToDisk(path.c_str());
        }
        EXPECT_EQ(ScratchDir::ReadAll(path), before) << how;
        vorello::SynEcryptFileToDisk();
        EXPECT_EQ(OnDisk(path), L"after") << how;
        EXPECT_FALSE(ScratchDir::Exists(path + L".tmp")) << how;
    }
}

// Files that cannot be taken as content give no object and are left exactly
// as they were; an empty file is empty content.
TEST(EncipheredDataFile, HostileFilesAreRefusedAndLeftAlone) {
    ScratchDir dir;
    std::string valid = configtest::Encipher(configtest::Utf16Bytes(L"valid content here"));
    std::string flipped = valid;
    flipped[flipped.size() - 1] ^= 0x20;
    std::string wrongKey = configtest::Encipher(configtest::Utf16Bytes(L"valid"), true);
    // A first block whose header claims 7 padding bytes in a 16-byte file.
    std::string longPadding(16, '\0');
    {
        unsigned char block[8] = {0x07, 1, 2, 3, 4, 5, 6, 7};
        CCipherKey key(vorello::DataFileKeyRecord());
        TeaEncryptBlock(block, key.get(), reinterpret_cast<unsigned char*>(&longPadding[0]));
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (int n = 1; n <= 15; ++n) cases.push_back({"short file", std::string(n, static_cast<char>(0x5A + n))});
    cases.push_back({"length not a multiple of 8", valid + "abc"});
    cases.push_back({"cut by 3 bytes", valid.substr(0, valid.size() - 3)});
    cases.push_back({"last block flipped", flipped});
    cases.push_back({"another key", wrongKey});
    cases.push_back({"padding longer than the file", longPadding});
    int i = 0;
    for (const Case& c : cases) {
        std::wstring path = dir.Path((L"hostile" + std::to_wstring(i++) + L".enc").c_str());
        ASSERT_TRUE(ScratchDir::WriteAll(path, c.bytes));
        EXPECT_FALSE(vorello::GetEncryptFile(path.c_str(), 1)) << c.what;
        EXPECT_FALSE(vorello::GetEncryptFile(path.c_str(), 0)) << c.what;
        vorello::SynEcryptFileToDisk();
        EXPECT_EQ(ScratchDir::ReadAll(path), c.bytes) << c.what;
    }
    // Valid cipher text of an odd byte count: the whole units are the text.
    std::wstring odd = dir.Path(L"odd.enc");
    ASSERT_TRUE(ScratchDir::WriteAll(odd, configtest::Encipher(std::string("a\0b\0c", 5))));
    FilePtr file = vorello::GetEncryptFile(odd.c_str(), 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(Content(file), L"ab");
    BSTR text = nullptr;
    ASSERT_EQ(file->LoadData(&text), 1);
    EXPECT_EQ(SysStringLen(text), 2u);
    SysFreeString(text);
}

TEST(EncipheredDataFile, FileHeldByAnotherProgramIsNotLoadedAsEmpty) {
    for (const wchar_t* how : {L"exclusive", L"locked"}) {
        ScratchDir dir;
        std::wstring path = dir.Path(L"busy.enc");
        WriteEnciphered(path, L"precious");
        const std::string before = ScratchDir::ReadAll(path);
        {
            FileHolder holder(path, how);
            ASSERT_TRUE(holder.Held()) << how;
            EXPECT_FALSE(vorello::GetEncryptFile(path.c_str(), 1)) << how;
        }
        EXPECT_EQ(ScratchDir::ReadAll(path), before) << how;
        FilePtr file = vorello::GetEncryptFile(path.c_str(), 0);
        ASSERT_TRUE(file) << how;
        EXPECT_EQ(Content(file), L"precious") << how;
    }
}

// A program that ends with a changed cached file (one reference still held
// by the program) finds it written: the library writes its cache at unload.
TEST(EncipheredDataFile, CachedChangesAreWrittenWhenTheProgramEnds) {
    ScratchDir dir;
    std::wstring folder = dir.Folder();
    ASSERT_EQ(vctest::RunChild(L"vc-data-saver.exe", L"exit \"" + folder + L"\\\" -"), 0);
    EXPECT_EQ(OnDisk(dir.Path(L"kill.enc")), datapayload::ForGeneration(7));
}

// The background flush writes a changed cached file by itself (here with the
// interval shortened to 50 ms in the child that holds it).
TEST(EncipheredDataFile, BackgroundFlushWritesChangedCachedFiles) {
    ScratchDir dir;
    wchar_t eventName[64];
    _snwprintf(eventName, 63, L"vc-data-saver-flush-%lu", GetCurrentProcessId());
    eventName[63] = 0;
    vorello::unique_event ready(CreateEventW(nullptr, FALSE, FALSE, eventName));
    vorello::unique_handle child(
        vctest::StartChild(L"vc-data-saver.exe", L"flush \"" + dir.Folder() + L"\\\" " + eventName));
    ASSERT_TRUE(child);
    ASSERT_TRUE(ready.wait(30000));
    std::wstring content;
    for (int i = 0; i < 200 && content.empty(); ++i) {
        Sleep(25);
        content = OnDisk(dir.Path(L"kill.enc"));
    }
    TerminateProcess(child.get(), 0);
    WaitForSingleObject(child.get(), 30000);
    EXPECT_EQ(content, datapayload::ForGeneration(9));
}

}  // namespace
