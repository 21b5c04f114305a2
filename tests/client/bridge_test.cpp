// The bridge into the main module against the stand-in Vorello.dll beside the
// test executable.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "commoninterface.h"
#include "loglines.h"
#include "scratchdir.h"
#include "standinmodule.h"
#include "stringfunc.h"
#include "syncpoints.h"
#include "vorellointerface_common.h"

namespace {

// The stand-in's control exports.
struct Standin : vctest::MainStandin {
    void(__cdecl* SetAccountResult)(int, HRESULT);
    void(__cdecl* SetMainThreadId)(DWORD);
    void(__cdecl* SetWindow)(const wchar_t*, HWND);
    void(__cdecl* SetCookie)(const wchar_t*);
    void(__cdecl* SetAllCookies)(const wchar_t*, const wchar_t*, const wchar_t*);
    void(__cdecl* SetAccount)(unsigned long long, const wchar_t*, const wchar_t*, int, long);
    void(__cdecl* SetCheckSync)(int);
    void(__cdecl* SetQueryFails)(int);
    int(__cdecl* LastText)(int, wchar_t*, int);
    long long(__cdecl* LastArg)(int, int);
    long(__cdecl* CoreReferences)();
    long(__cdecl* CreatedCores)();
    long(__cdecl* ReportCalls)();

    void Load() {
        MainStandin::Load();
        Bind(SetAccountResult, "StandinSetAccountResult");
        Bind(SetMainThreadId, "StandinSetMainThreadId");
        Bind(SetWindow, "StandinSetWindow");
        Bind(SetCookie, "StandinSetCookie");
        Bind(SetAllCookies, "StandinSetAllCookies");
        Bind(SetAccount, "StandinSetAccount");
        Bind(SetCheckSync, "StandinSetCheckSync");
        Bind(SetQueryFails, "StandinSetQueryFails");
        Bind(LastText, "StandinLastText");
        Bind(LastArg, "StandinLastArg");
        Bind(CoreReferences, "StandinCoreReferences");
        Bind(CreatedCores, "StandinCreatedCores");
        Bind(ReportCalls, "StandinReportCalls");
    }
    std::wstring Text(int which = 1) {
        wchar_t buf[512] = {};
        LastText(which, buf, 512);
        return buf;
    }
};

// Gives the tests "s", the loaded Standin, through which they prepare answers and read back what
// the bridge passed on.
class BridgeTest : public vctest::BridgeFixture<Standin> {};

TEST_F(BridgeTest, CoreIsLoadedOnceAndHandedOutWithoutAddedReferences) {
    // The count is compared with its value at the start, so cores made by earlier tests do not
    // matter.
    long before = s.CreatedCores();
    IVorelloCore* first = nullptr;
    IVorelloCore* second = nullptr;
    ASSERT_EQ(GetVorelloCoreOnly(&first), S_OK);
    ASSERT_EQ(GetVorelloCoreOnly(&second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(s.CreatedCores(), before + 1);
    // Two callers hold the pointer, yet the count stays at 1: the getter lends the library's own
    // reference. A caller must not release it without an AddRef of its own.
    EXPECT_EQ(s.CoreReferences(), 1);
}

// Shows that the first load is serialised: whichever thread wins, the others get the same core,
// and the one reference belongs to the library.
TEST_F(BridgeTest, ThreadsRacingToTheFirstUseMakeOneCore) {
    long before = s.CreatedCores();
    const int kThreads = 8;
    std::atomic<int> ready{0};
    // The gate holds the threads until all eight have started, so their first calls overlap.
    // Without it an early thread could finish loading before the others exist, and the race would
    // not be exercised.
    testsync::Gate go;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            go.WaitOpen(5000);
            if (GetVorelloCore() == S_OK) ++ok;
        });
    }
    while (ready < kThreads) Sleep(0);
    go.Open();
    // The threads use the locals above by reference, so they must end before the counters are read
    // and before the test returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, kThreads);
    EXPECT_EQ(s.CreatedCores(), before + 1);
    EXPECT_EQ(s.CoreReferences(), 1);
}

TEST_F(BridgeTest, ReleaseDropsOnlyTheLibrarysOwnReference) {
    IVorelloCore* core = nullptr;
    ASSERT_EQ(GetVorelloCoreOnly(&core), S_OK);
    core->AddRef();  // another module of the client holds one too
    EXPECT_EQ(ReleaseVorelloCore(), S_OK);
    // The count was 2, the library's reference and the one added above. Releasing takes it to 1,
    // so the core stays alive for the other holder.
    EXPECT_EQ(s.CoreReferences(), 1);
    core->Release();
    EXPECT_EQ(ReleaseVorelloCore(), S_OK);  // nothing left to release
    // Taken after both releases, so the rise by one below can come only from the new load.
    long before = s.CreatedCores();
    EXPECT_EQ(GetVorelloCore(), S_OK);  // the next use loads it again
    EXPECT_EQ(s.CreatedCores(), before + 1);
}

TEST_F(BridgeTest, CommonMethodPassesTheArgumentAndFillsTheResult) {
    s.SetMainThreadId(4321);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 17;
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(CommonMethod(L"GetMainThreadID", arg, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 4321);
    EXPECT_EQ(s.Text(), L"GetMainThreadID");
    EXPECT_EQ(s.LastArg(44, 0), VT_I4);
    EXPECT_EQ(s.LastArg(44, 1), 17);

    // From here on operation 44 fails, and its HRESULT must reach the caller unchanged instead of
    // being turned into a general failure.
    s.SetResult(44, E_ACCESSDENIED);
    EXPECT_EQ(CommonMethod(L"Other", arg, &result), E_ACCESSDENIED);
}

TEST_F(BridgeTest, ForwardersCallTheirOperationWithTheirArguments) {
    s.SetCheckSync(12);
    // The answer 12 is the operation's own value, not a success code, so it cannot be tested with
    // SUCCEEDED alone.
    EXPECT_EQ(VorelloCoreCheckSync(3), 12);
    EXPECT_EQ(s.LastArg(37, 0), 3);

    EXPECT_EQ(DoILikeOperation(2, 900, 1), S_OK);
    EXPECT_EQ(s.LastArg(41, 0), 2);
    EXPECT_EQ(s.LastArg(41, 1), 900);
    EXPECT_EQ(s.LastArg(41, 2), 1);

    // Both start at 0, so the 1 and 2 below prove that the call wrote them.
    int like = 0, state = 0;
    EXPECT_EQ(IsILikeSong(5, &like, &state), S_OK);
    EXPECT_EQ(like, 1);
    EXPECT_EQ(state, 2);

    DoAction(L"play");
    EXPECT_EQ(s.Text(), L"play");
    EXPECT_EQ(s.CallCount(36), 1);

    unsigned long long uin = 0;
    EXPECT_EQ(GetWeakPexiUin(&uin), S_OK);
    // The value needs more than 32 bits, so a number cut to its lower half on the way would show
    // here.
    EXPECT_EQ(uin, 0x1122334455667788ULL);

    s.SetResult(42, E_UNEXPECTED);
    EXPECT_EQ(ClearILikeCache(), E_UNEXPECTED);
}

// Covers three outcomes for a getter: object found, object without the interface, and operation
// failed. The second one still answers S_OK, so callers must test the pointer as well as the
// HRESULT.
TEST_F(BridgeTest, QueryGettersAnswerTheOperationsResultAndQueryOnlyOnSuccess) {
    IVorelloHost* host = nullptr;
    ASSERT_EQ(GetIVorelloHost(&host), S_OK);
    ASSERT_NE(host, nullptr);
    // Unlike the core getter, this one hands over a counted reference, which the caller has to
    // release.
    host->Release();

    // The operation works but the object does not have the interface.
    s.SetQueryFails(1);
    // The address 0x1 is only a marker and is never used as an object. It is not null, so finding
    // null afterwards proves that the getter wrote to the pointer.
    host = reinterpret_cast<IVorelloHost*>(0x1);
    EXPECT_EQ(GetIVorelloHost(&host), S_OK);
    EXPECT_EQ(host, nullptr);
    s.SetQueryFails(0);

    // A failing operation is passed on and the out pointer is left null.
    s.SetResult(10, E_NOTIMPL);
    host = reinterpret_cast<IVorelloHost*>(0x1);
    EXPECT_EQ(GetIVorelloHost(&host), E_NOTIMPL);
    EXPECT_EQ(host, nullptr);

    // A direct getter presets the caller's pointer too.
    ILyricHost* lyric = reinterpret_cast<ILyricHost*>(0x1);
    // Operation 6 stands behind GetILyricHost. The marker in the pointer must be gone even though
    // the operation fails.
    s.SetResult(6, E_FAIL);
    EXPECT_EQ(GetILyricHost(&lyric), E_FAIL);
    EXPECT_EQ(lyric, nullptr);
}

TEST_F(BridgeTest, WindowsByName) {
    HWND fake = reinterpret_cast<HWND>(0x1234);
    s.SetWindow(L"MainWnd", fake);
    // Both getters answer the handle stored under "MainWnd". "WebWnd" has no handle stored, so
    // looking it up gives null.
    EXPECT_EQ(GetMainContainerSafeHwnd(), fake);
    EXPECT_EQ(GetMainPlayerSafeHwnd(), fake);
    EXPECT_EQ(GetCommonHwnd(L"WebWnd"), nullptr);
    EXPECT_EQ(s.LastArg(35, 0), 0);

    // A null name answers null without loading the core.
    ReleaseVorelloCore();
    // The core has just been released, so a null name that got as far as loading it would raise
    // this count.
    long before = s.CreatedCores();
    EXPECT_EQ(GetCommonHwnd(nullptr), nullptr);
    EXPECT_EQ(s.CreatedCores(), before);
}

// These getters return the value itself and have no room for an error: a failed query looks like
// the number 0 or an empty text, which callers cannot tell from a real one.
TEST_F(BridgeTest, AccountQueries) {
    s.SetAccount(80000001ULL, L"nick\x4E2D", L"{guid}", 2, 55);
    EXPECT_EQ(GetPexiUin(), 80000001ULL);
    EXPECT_EQ(GetPexiNick(), L"nick\x4E2D");
    EXPECT_EQ(GetGUID(), L"{guid}");
    EXPECT_EQ(IsInAllExp(), 0);  // only exactly 1 counts
    EXPECT_EQ(GetPassValue(), 55);
    s.SetAccount(1, L"", L"", 1, 0);
    EXPECT_EQ(IsInAllExp(), 1);

    // The failure is set for this one operation, and the uin stored above must not come through.
    s.SetAccountResult(14, E_FAIL);
    EXPECT_EQ(GetPexiUin(), 0u);
    s.SetResult(12, E_FAIL);
    EXPECT_EQ(GetPexiNick(), L"");
}

// The result is 0 on success, otherwise the size needed with the terminating zero: "abc" needs 4.
// A call with size 0 therefore asks for the size, and a buffer that is too small is left as it
// was.
TEST_F(BridgeTest, CachedCookieAnsiBufferSizes) {
    s.SetCookie(L"abc");
    struct Case {
        int size;
        int result;
        const char* copied;
    } cases[] = {
        {3, 4, "xxxx"},  // no room for the zero: nothing copied, size needed
        {4, 0, "abc"},
        {10, 0, "abc"},
        {0, 4, "xxxx"},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so "xxxx" afterwards means that nothing was written.
        char buffer[16] = "xxxx";
        EXPECT_EQ(GetCachedCookieA("k1", "k2", buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.copied) << c.size;
    }
    // The narrow key reaches the core as wide text, and the text recorded is the first of the two
    // keys.
    EXPECT_EQ(s.Text(), L"k1");

    s.SetCookie(L"");
    // An empty cookie still needs one character for its terminating zero, so a size of 1 is just
    // enough.
    char one[1] = {'x'};
    EXPECT_EQ(GetCachedCookieA("k1", "k2", one, 1), 0);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(BridgeTest, AllCachedCookiesSplitOnlyWhenAllThreeArePresent) {
    // The old entry shows that parts are appended and the caller's vector is not cleared first.
    std::vector<CString> a{L"old"}, b, c;
    int count = 0;
    // The separator is "||". The first text gives two parts, "1||" gives "1" and an empty part
    // because a trailing separator counts, and "solo" stays whole.
    s.SetAllCookies(L"x||y", L"1||", L"solo");
    GetAllCachedCookie(a, b, c, count);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], L"old");
    EXPECT_EQ(a[1], L"x");
    EXPECT_EQ(a[2], L"y");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1], L"");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(count, 3);

    std::vector<CString> d, e, f;
    // The middle text is empty, so nothing at all is appended, not even the parts of the two
    // others.
    s.SetAllCookies(L"x", L"", L"z");
    GetAllCachedCookie(d, e, f, count);
    EXPECT_TRUE(d.empty() && e.empty() && f.empty());
}

// Operation 27 fetches the report interface. A failure is not remembered, so both failing calls
// ask again; the third call gets the interface, and the fourth reuses it, which leaves the count
// at 3.
TEST_F(BridgeTest, ReportInterfaceIsAskedForUntilItOnceArrives) {
    CStringW key(L"k"), value(L"v");
    int type = 1;
    s.SetResult(27, E_FAIL);
    EXPECT_EQ(ReportBehaviorData(key, value, type), E_FAIL);
    EXPECT_EQ(ReportBehaviorData(key, value, type), E_FAIL);
    EXPECT_EQ(s.CallCount(27), 2);
    s.SetResult(27, S_OK);
    EXPECT_EQ(ReportBehaviorData(key, value, type), S_OK);
    EXPECT_EQ(ReportBehaviorData(key, value, type), S_OK);
    EXPECT_EQ(s.CallCount(27), 3);
    // Four calls were made but only the two that had an interface reached the report method.
    EXPECT_EQ(s.ReportCalls(), 2);
    // The type went in as 1 and is now 3: it is passed by reference, and the callee may change the
    // caller's variable.
    EXPECT_EQ(type, 3);
    EXPECT_EQ(s.Text(2), L"v");
}

// The test executable is not the product's, so both upgrade getters fail and the pointer is
// nulled. Releasing when nothing was obtained still succeeds, and the hang-up monitor is available
// regardless.
TEST_F(BridgeTest, UpgradeHostIsOnlyForTheProductsExecutable) {
    EXPECT_EQ(GetVorelloUpgrade(), E_FAIL);
    IUpgradeHostNew* upgrade = reinterpret_cast<IUpgradeHostNew*>(0x1);
    EXPECT_EQ(GetIUpgradeHostNew(&upgrade), E_FAIL);
    EXPECT_EQ(upgrade, nullptr);
    EXPECT_EQ(ReleaseVorelloUpgrade(), S_OK);
    ISystemHangUpMonitor* monitor = nullptr;
    EXPECT_EQ(GetSystemHangUpMonitorOnly(&monitor), S_OK);
    EXPECT_NE(monitor, nullptr);
}

// With no such window the answer is null. Once a window of the daemon's class exists, even one
// owned by this process, its handle is returned.
TEST_F(BridgeTest, DaemonWindowIsFoundByClassOutsideTheProduct) {
    EXPECT_EQ(GetDeamonHWnd(), nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Vorello_Daemon_Wnd";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The window is never shown; it only has to exist for the lookup by class name.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    ASSERT_NE(window, nullptr) << "needs a display (the test run uses Xvfb)";
    EXPECT_EQ(GetDeamonHWnd(), window);
    // The window has to go before its class, since a class cannot be unregistered while a window
    // of it exists. A window left behind would also be found by tests that expect none.
    DestroyWindow(window);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

// The stand-in answers only the main module's own ids, as the real one does.
TEST_F(BridgeTest, MainModuleAnswersOnlyItsOwnIds) {
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    GetClassObjectFn getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(s.module(), "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    const CLSID otherClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    IClassFactory* factory = reinterpret_cast<IClassFactory*>(0x1);
    // A refusal must also null the out pointer, as COM requires; the 0x1 set before each such call
    // makes that visible.
    EXPECT_EQ(getClassObject(otherClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    factory = reinterpret_cast<IClassFactory*>(0x1);
    // The class is known, yet its class object is not handed out as IUnknown. Callers have to ask
    // for IClassFactory.
    EXPECT_EQ(getClassObject(CLSID_VorelloCore, IID_IUnknown, reinterpret_cast<void**>(&factory)), E_NOINTERFACE);
    EXPECT_EQ(factory, nullptr);

    ASSERT_EQ(getClassObject(CLSID_VorelloCore, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The core's id as it once stood in the library, one group off.
    const IID nearCore = {0xB83F3093, 0x9D46, 0x474A, {0xB3, 0x8F, 0xD0, 0x67, 0x3A, 0x43, 0x8F, 0x4C}};
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, nearCore, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUpgradeHostNew, reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    factory->Release();

    IVorelloCore* core = nullptr;
    ASSERT_EQ(GetVorelloCoreOnly(&core), S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(core->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference, which is given back at once because only the answer
    // matters.
    unknown->Release();
    EXPECT_EQ(core->QueryInterface(nearCore, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(core->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    // The pointer still held the released object's address, so null here shows that the refused
    // queries cleared it.
    EXPECT_EQ(unknown, nullptr);

    // A host object answers its own interface only.
    IVorelloHost* host = nullptr;
    ASSERT_EQ(GetIVorelloHost(&host), S_OK);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->QueryInterface(IID_IZVPHost, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    host->Release();
}

// The bridge from a folder where Vorello.dll is missing, has no class-object
// entry, or has a factory that refuses.
TEST(BridgeFailures, EveryGetterGivesItsFailureValue) {
    // Paths start from the loaded VorelloCommon.dll, because the probe and the main modules to
    // copy lie in the same folder.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"VorelloCommon.dll"), self, MAX_PATH);
    std::wstring bin(self);
    // Cutting just after the last backslash keeps it, so a file name can be appended directly.
    bin.resize(bin.rfind(L'\\') + 1);
    struct Case {
        const wchar_t* name;
        const wchar_t* mainModule;  // copied as Vorello.dll, or none
        bool factoryFails;
    } cases[] = {
        {L"missing", nullptr, false},
        {L"no DllGetClassObject", L"Vorello-noentry.dll", false},
        {L"factory fails", L"Vorello.dll", true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // A separate process in its own folder is needed: the probe loads the library copied
        // beside it, and that library meets whichever main module this case put there, or none.
        ASSERT_TRUE(CopyFileW((bin + L"vc-bridge-probe.exe").c_str(), dir.Path(L"probe.exe").c_str(), FALSE)) << c.name;
        ASSERT_TRUE(CopyFileW((bin + L"VorelloCommon.dll").c_str(), dir.Path(L"VorelloCommon.dll").c_str(), FALSE));
        if (c.mainModule) {
            ASSERT_TRUE(CopyFileW((bin + c.mainModule).c_str(), dir.Path(L"Vorello.dll").c_str(), FALSE));
        }
        // The child inherits this process's environment, so the variable must be set before it
        // starts. For the first two cases null removes it.
        SetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", c.factoryFails ? L"1" : nullptr);
        // The probe makes the checks itself and reports them through its exit code, where 0 means
        // that all held.
        EXPECT_EQ(vctest::RunChildIn(L"\"" + dir.Path(L"probe.exe") + L"\"", dir.Folder()), 0) << c.name;
    }
    SetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", nullptr);
}

// The forms differ at the edges. For "a,b," the first drops the empty part at the end and the
// second keeps it; for an empty text only the third appends a part, an empty one. The result is 0
// for an empty text in each form, else 1.
TEST(SplitFunctions, AppendPartsAsEachFormPromises) {
    struct Case {
        const wchar_t* text;
        int form;  // 1, 2, 3: SplitString, SplitString2, SplitString3
        std::vector<const wchar_t*> parts;
        int result;
    } cases[] = {
        {L"a,b,", 1, {L"a", L"b"}, 1},
        {L"a,b,", 2, {L"a", L"b", L""}, 1},
        {L",", 2, {L"", L""}, 1},
        {L"", 1, {}, 0},
        {L"", 2, {}, 0},
        {L"", 3, {L""}, 0},
        {L"abc", 3, {L"abc"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<CString> parts;
        int r = c.form == 1 ? vorello::SplitString(c.text, parts, L",")
                : c.form == 2 ? vorello::SplitString2(c.text, parts, L",")
                              : vorello::SplitString3(c.text, parts, L",");
        EXPECT_EQ(r, c.result) << c.form << " " << (const char*)CStringA(c.text);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.form << " " << (const char*)CStringA(c.text);
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i], c.parts[i]);
    }

    // An empty text is logged as the caller's mistake by the first two forms only.
    const wchar_t kEmptyLine[] = L"NOAssert failed!! File:stringfunc, line:";
    for (int form = 1; form <= 3; ++form) {
        // A capture for each form, so that a line written by one form cannot count for the next.
        LogLines lines;
        std::vector<CString> parts;
        if (form == 1) vorello::SplitString(L"", parts, L",");
        if (form == 2) vorello::SplitString2(L"", parts, L",");
        if (form == 3) vorello::SplitString3(L"", parts, L",");
        EXPECT_EQ(lines.Has(kEmptyLine), form != 3) << form << "\n" << lines.All();
        EXPECT_EQ(lines.Has(L"operation:!strCombin.IsEmpty()"), form != 3) << form;
    }

    // The 7 stays in front because numbers are appended. "x" is no number and becomes 0, so the
    // positions of the others are kept.
    std::vector<int> numbers{7};
    EXPECT_EQ(vorello::SplitCommaNumbers(L"1,x,3", numbers), 1);
    EXPECT_EQ(numbers, (std::vector<int>{7, 1, 0, 3}));

    std::set<CString> set;
    // The text is used up while it is split: only the last part, "c", is left in it. A caller who
    // still needs the whole text must pass a copy.
    CString text(L"b|a||c");
    vorello::String2Set(text, set, L"|");
    EXPECT_EQ(set.size(), 4u);  // "", "a", "b", "c"
    EXPECT_EQ(text, L"c");
    CString joined;
    vorello::Set2String(set, joined, L";");
    // A separator follows each element, the last included. The empty element sorts first and so
    // gives the leading ";".
    EXPECT_EQ(joined, L";a;b;c;");

    // Fourteen fields can be filled, but a text with one part sets only the first. The others keep
    // what the caller had in them, so they need defaults beforehand.
    CString s0(L"keep0"), s1(L"keep1"), rest[12];
    vorello::ParseAllSize(L"x", s0, s1, rest[0], rest[1], rest[2], rest[3], rest[4], rest[5], rest[6], rest[7],
                          rest[8], rest[9], rest[10], rest[11]);
    EXPECT_EQ(s0, L"x");
    EXPECT_EQ(s1, L"keep1");
}

}  // namespace
