// The key-value wrapper over the stand-in "lodestore.dll" beside the tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "handles.h"
#include "buildsettings.h"
#include "childprocess.h"
#include "filepath.h"
#include "lodestoreconfig.h"
#include "loglines.h"
#include "scratchdir.h"

namespace {

// Drives the one wrapper that GetLodestoreConfig(0) returns and checks it from two sides: through
// its own set and get calls, and through the StandinLodestore exports of the loaded lodestore.dll,
// which report what the library was asked to do. The tests in this process share that wrapper and
// its store, so they keep their keys apart by prefix, such as t., w. and slot. Lasting storage and
// an unusable library need a fresh process, so those tests run vc-lodestore-probe.exe and judge by
// its exit code.
template <typename Fn>
Fn Standin(const char* name) {
    // GetModuleHandleW finds only a module that is already loaded and takes no reference on it, so
    // the tests call Config() before they ask for an export.
    HMODULE module = GetModuleHandleW(L"lodestore.dll");
    // The cast checks nothing: Fn must name the export's exact parameters and calling convention.
    // A missing module and a missing export both give null.
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

ILodestoreConfig* Config() {
    ILodestoreConfig* config = GetLodestoreConfig(0);
    // An ASSERT cannot stand in a function that returns a value, so a null wrapper is recorded
    // here and still returned.
    EXPECT_NE(config, nullptr);
    return config;
}

std::wstring BinFolder() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"VorelloCommon.dll"), self, MAX_PATH);
    std::wstring bin(self);
    // The last backslash is kept, so file names are appended directly: C:\x\VorelloCommon.dll
    // gives C:\x\. Without any backslash, npos + 1 wraps to 0 and the result is empty.
    return bin.substr(0, bin.rfind(L'\\') + 1);
}

}  // namespace

TEST(LodestoreConfig, IndexZeroIsOneWrapperOverAnOpenStore) {
    ILodestoreConfig* config = Config();
    EXPECT_EQ(GetLodestoreConfig(0), config);
    EXPECT_EQ(GetLodestoreConfig(1), nullptr);
    EXPECT_EQ(GetLodestoreConfig(2), nullptr);
    ASSERT_TRUE(config->set(std::string("probe.open"), 1));
    EXPECT_TRUE(config->containsKey("probe.open"));

    // Initialised once, under <application data>\lodestore, level 3; the
    // default store opened in mode 1 with the six-byte key of the build.
    ASSERT_NE(Standin<int(__cdecl*)()>("StandinLodestoreInitCount"), nullptr);
    // The count covers the whole process, including the four GetLodestoreConfig calls above; an
    // initialisation per call or per index would push it past 1.
    EXPECT_EQ(Standin<int(__cdecl*)()>("StandinLodestoreInitCount")(), 1);
    EXPECT_EQ(Standin<int(__cdecl*)()>("StandinLodestoreLogLevel")(), 3);
    EXPECT_EQ(Standin<int(__cdecl*)()>("StandinLodestoreLastMode")(), 1);
    wchar_t root[MAX_PATH] = {};
    Standin<int(__cdecl*)(wchar_t*, int)>("StandinLodestoreRoot")(root, MAX_PATH);
    // The root is compared as text, so a doubled backslash counts. The file check below appends to
    // the same folder without a leading backslash, which needs the folder's path to end in one.
    EXPECT_EQ(std::wstring(root), std::wstring((vorello::GetAppDataFolder() + L"\\lodestore\\").GetString()));
    char key[16] = {};
    ASSERT_EQ(Standin<int(__cdecl*)(char*, int)>("StandinLodestoreLastKey")(key, sizeof(key)), 6);
    // A build key of more than six bytes would not compile here; a shorter one would be filled up
    // with zeros.
    const unsigned char expected[6] = {VC_LODESTORE_KEY_BYTES};
    EXPECT_EQ(memcmp(key, expected, 6), 0);
    // One file for the store under the root.
    EXPECT_NE(GetFileAttributesW((vorello::GetAppDataFolder() + L"lodestore\\lodestore.default").GetString()),
              INVALID_FILE_ATTRIBUTES);
}

TEST(LodestoreConfig, EveryTypedSlotReadsBackWhatItStored) {
    ILodestoreConfig* c = Config();
    // 2.5 and 1.25 are exact in binary, so plain equality is a fair check for both floating-point
    // slots.
    ASSERT_TRUE(c->set(std::string("t.double"), 2.5));
    ASSERT_TRUE(c->set(std::string("t.float"), 1.25f));
    // The integers are chosen to show a wrong width or sign: this one is above the signed 64-bit
    // maximum, -1234567890123 does not fit in 32 bits, and 4000000000 is above 2147483647.
    ASSERT_TRUE(c->set(std::string("t.u64"), 0xFEDCBA9876543210ULL));
    ASSERT_TRUE(c->set(std::string("t.i64"), -1234567890123LL));
    ASSERT_TRUE(c->set(std::string("t.u32"), 4000000000u));
    ASSERT_TRUE(c->set(std::string("t.i32"), -17));
    ASSERT_TRUE(c->set(std::string("t.chars"), "plain"));
    // The length is given because a string built from the literal alone would end at the zero byte
    // and hold just "a".
    ASSERT_TRUE(c->set(std::string("t.bytes"), std::string("a\0b", 3)));
    EXPECT_EQ(c->getDouble("t.double", 0), 2.5);
    EXPECT_EQ(c->getFloat("t.float", 0), 1.25f);
    EXPECT_EQ(c->getUInt64("t.u64", 0), 0xFEDCBA9876543210ULL);
    EXPECT_EQ(c->getInt64("t.i64", 0), -1234567890123LL);
    EXPECT_EQ(c->getUInt32("t.u32", 0), 4000000000u);
    EXPECT_EQ(c->getInt32("t.i32", 0), -17);
    // A stored integer also reads as a bool: -17 is not zero, so it gives true against a default
    // of false.
    EXPECT_TRUE(c->getBool("t.i32", false));
    std::string bytes;
    EXPECT_TRUE(c->getString(std::string("t.chars"), bytes));
    EXPECT_EQ(bytes, "plain");
    EXPECT_TRUE(c->getString(std::string("t.bytes"), bytes));
    EXPECT_EQ(bytes, std::string("a\0b", 3));

    // Absent keys give the caller's default.
    EXPECT_EQ(c->getInt32("t.absent", 9), 9);
    EXPECT_EQ(c->getDouble("t.absent", -0.5), -0.5);
    EXPECT_FALSE(c->getBool("t.absent", false));
    c->removeValueForKey("t.i32");
    EXPECT_FALSE(c->containsKey("t.i32"));
    EXPECT_EQ(c->getInt32("t.i32", 3), 3);
}

TEST(LodestoreConfig, WideTextsAreStoredAsUtf8) {
    ILodestoreConfig* c = Config();
    c->set(CStringW(L"w.歌手"), CStringW(L"周杰伦"));
    std::string bytes;
    // The key is converted as well as the value: the two characters after "w." become the six
    // bytes spelled out here.
    ASSERT_TRUE(c->getString(std::string("w.\xE6\xAD\x8C\xE6\x89\x8B"), bytes));
    EXPECT_EQ(bytes, "\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6");
    c->set(std::string("w.ptr"), L"晴天");
    c->set(std::string("w.std"), std::wstring(L"稻香"));
    c->set(std::string("w.cs"), CStringW(L"七里香"));
    CStringW out;
    // Wide and narrow keys meet in the same entry, so what was set under a std::string is found
    // under a CStringW.
    c->getString(CStringW(L"w.ptr"), out);
    EXPECT_EQ(out, L"晴天");
    c->getString(std::string("w.cs"), out);
    EXPECT_EQ(out, L"七里香");
    std::wstring text;
    c->getString(std::string("w.std"), text);
    EXPECT_EQ(text, L"稻香");

    // Absent: a CStringW is emptied, a std::wstring keeps what it held.
    out = L"earlier";
    c->getString(CStringW(L"w.absent"), out);
    EXPECT_TRUE(out.IsEmpty());
    // Both outputs start with text in them, since only then do being emptied and being left alone
    // look different.
    text = L"earlier";
    c->getString(std::string("w.absent"), text);
    EXPECT_EQ(text, L"earlier");
}

// Callers built with the same compiler reach each operation by its slot.
TEST(LodestoreConfig, OperationsSitInTheirSlots) {
    ILodestoreConfig* c = Config();
    // The object's first word points to its table of virtual functions, which is read here as a
    // plain array.
    void** table = *reinterpret_cast<void***>(c);
    // With thiscall the object goes in a register, so the leading void* parameter takes the place
    // of this.
    typedef bool(__attribute__((thiscall)) * SetInt)(void*, const std::string&, int);
    typedef int(__attribute__((thiscall)) * GetInt)(void*, const std::string&, int);
    typedef bool(__attribute__((thiscall)) * Contains)(void*, const std::string&);
    typedef void(__attribute__((thiscall)) * Remove)(void*, const std::string&);
    // Slots count from 0 in table order. Adding, removing or moving a virtual method ahead of one
    // of these four shifts its index and breaks callers already built.
    ASSERT_TRUE(reinterpret_cast<SetInt>(table[10])(c, std::string("slot.n"), 31));
    EXPECT_EQ(reinterpret_cast<GetInt>(table[14])(c, std::string("slot.n"), 0), 31);
    EXPECT_TRUE(reinterpret_cast<Contains>(table[0])(c, std::string("slot.n")));
    reinterpret_cast<Remove>(table[24])(c, std::string("slot.n"));
    EXPECT_FALSE(c->containsKey("slot.n"));
}

TEST(LodestoreConfig, LibraryMessagesReachTheLogAsUtf16) {
    Config();
    auto emit = Standin<void(__cdecl*)(const char*)>("StandinLodestoreLog");
    ASSERT_NE(emit, nullptr);
    LogLines lines;
    emit("mmap \xE5\xA4\xB1\xE8\xB4\xA5 42");  // "失败"
    EXPECT_TRUE(lines.Has(L"LODESTORE:mmap 失败 42")) << lines.All();
}

TEST(LodestoreConfig, ValuesSurviveTheProcess) {
    wchar_t key[64];
    // The tick count gives each run its own key, so a value left by an earlier run is unlikely to
    // satisfy the get.
    _snwprintf(key, 63, L"run%lu", GetTickCount());
    // _snwprintf writes no terminator when the text fills the limit, so the last element is kept
    // back for one.
    key[63] = 0;
    std::wstring args = std::wstring(key) + L" 晴天 -77";
    ASSERT_EQ(vctest::RunChild(L"vc-lodestore-probe.exe", L"set " + args), 0);
    // A second process does the reading, so the value must come from the stored file and not from
    // the writer's memory.
    EXPECT_EQ(vctest::RunChild(L"vc-lodestore-probe.exe", L"get " + args), 0);
    // The wrong number must fail, which shows that the probe compares the values and does not
    // simply exit with 0.
    EXPECT_NE(vctest::RunChild(L"vc-lodestore-probe.exe", L"get " + std::wstring(key) + L" 晴天 -78"), 0);
}

// Beside the library but without a usable "lodestore.dll": the wrapper still
// answers, as for absent keys, and says so once.
TEST(LodestoreConfig, UnusableLibraryGivesAWrapperThatKeepsNothing) {
    const std::wstring bin = BinFolder();
    struct Case {
        const wchar_t* name;
        const wchar_t* standin;  // copied as lodestore.dll, or none
        bool refuse;             // the library's open of the store fails
    } cases[] = {
        {L"missing", nullptr, false},
        {L"without the exports", L"Faultwell.dll", false},
        {L"store does not open", L"lodestore.dll", true},
    };
    for (const Case& c : cases) {
        const wchar_t* standin = c.standin;
        // The child inherits this process's environment. Null removes the variable, so the cases
        // that do not refuse run without it.
        SetEnvironmentVariableW(L"LODESTORE_STANDIN_REFUSE", c.refuse ? L"1" : nullptr);
        // A new folder for each case keeps the lodestore.dll of one case from being found by the
        // next.
        ScratchDir dir;
        ASSERT_TRUE(CopyFileW((bin + L"vc-lodestore-probe.exe").c_str(), dir.Path(L"probe.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((bin + L"VorelloCommon.dll").c_str(), dir.Path(L"VorelloCommon.dll").c_str(), FALSE));
        if (standin) ASSERT_TRUE(CopyFileW((bin + standin).c_str(), dir.Path(L"lodestore.dll").c_str(), FALSE));
        EXPECT_EQ(vctest::RunChildIn(L"\"" + dir.Path(L"probe.exe") + L"\" unusable", dir.Folder()), 0)
            << CStringA(c.name).GetString();
    }
    // The variable belongs to the whole test process and would reach children started by later
    // tests.
    SetEnvironmentVariableW(L"LODESTORE_STANDIN_REFUSE", nullptr);
}
