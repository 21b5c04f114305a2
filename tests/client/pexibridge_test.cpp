// The messaging-client bridge without a messaging client, account numbers
// read from property bags, the security suite's install folder and its
// install request to a window that records it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "loglines.h"
#include "pexibridge.h"

namespace {

// Holds the calling thread in a single-threaded COM apartment for the length of a scope. Declare
// it before anything that may hold COM objects, because locals are destroyed in reverse order and
// CoUninitialize has to run last.
class ComThread {
public:
    ComThread() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComThread() { CoUninitialize(); }
};

// A property bag holding fixed VARIANTs, as a test fixture for the readers.
class Bag final : public IPexiParams {
public:
    // The bag owns these values: the destructor clears each one, so a string stored here must be a
    // real BSTR that nobody else frees.
    std::map<std::wstring, VARIANT> values;
    ~Bag() {
        for (auto& v : values) VariantClear(&v.second);
    }
    // Stores the raw bits through the 8-byte member whatever the type says. A 4-byte type such as
    // VT_I4 then reads the low half, so 0xB2D05E00 comes back as a negative LONG. Use it for
    // number types only: with VT_BSTR the bits would be taken for a pointer and freed by the
    // destructor.
    void Set(const wchar_t* name, VARTYPE type, unsigned long long bits) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        V_UI8(&v) = bits;
        values[name] = v;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are fixed because the bag lives on the test's stack; no Release may delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    // A name that is absent gives E_FAIL and leaves the output untouched, which is how the account
    // number cases model a missing property.
    HRESULT STDMETHODCALLTYPE GetValue(VARIANT name, VARIANT* value) override {
        if (V_VT(&name) != VT_BSTR || !value) return E_INVALIDARG;
        auto it = values.find(V_BSTR(&name));
        if (it == values.end()) return E_FAIL;
        // VariantCopy first clears its destination, so an uninitialised VARIANT from the caller
        // has to be made empty before it. The copy duplicates a BSTR, leaving the caller and the
        // bag with a string each to free.
        VariantInit(value);
        return VariantCopy(value, &it->second);
    }
    HRESULT STDMETHODCALLTYPE SetValue(VARIANT, VARIANT) override { return E_NOTIMPL; }
};

}  // namespace

TEST(PexiBridge, RecordsAndTheirOrder) {
    ZV::PexiInfo none;
    EXPECT_EQ(0u, none.m_uUin);
    EXPECT_TRUE(none.m_strNick.empty());
    EXPECT_EQ(0u, none.m_uFace);
    EXPECT_EQ(0u, none.m_uStat);
    ZV::PexiInfo a(0x8000000000000001ULL, L"nick", 7, 10);
    a.m_strText = L"kept";
    ZV::PexiInfo copy(a);
    EXPECT_EQ(L"kept", copy.m_strText);
    EXPECT_EQ(L"nick", copy.m_strNick);
    // Read as signed, the first number would be negative and sort ahead of 5.
    std::vector<ZV::PexiInfo> list = {a, ZV::PexiInfo(5, L"", 0, 0), ZV::PexiInfo(0xFFFFFFFFULL, L"", 0, 0)};
    std::sort(list.begin(), list.end(), ZV::SortByPexiUin);
    EXPECT_EQ(5u, list[0].m_uUin);
    EXPECT_EQ(0xFFFFFFFFULL, list[1].m_uUin);
    EXPECT_EQ(0x8000000000000001ULL, list[2].m_uUin);  // unsigned comparison
}

TEST(PexiBridge, AccountNumbersFromPropertyBags) {
    struct Case {
        VARTYPE uuinType;  // VT_EMPTY: absent
        unsigned long long uuin;
        VARTYPE uinType;
        unsigned long long uin;
        // The expected return value. Where it is 0, the output is still checked and has to have
        // been set to 0.
        int found;
        unsigned long long expected;
    } cases[] = {
        {VT_UI4, 3000000000ULL, VT_EMPTY, 0, 1, 3000000000ULL},
        {VT_UI8, 0x1234567890ULL, VT_EMPTY, 0, 1, 0x34567890ULL},  // the low 32 bits
        {VT_EMPTY, 0, VT_I4, 0xB2D05E00ULL, 1, 3000000000ULL},     // 2^31 and more: widened with zeros
        {VT_EMPTY, 0, VT_I4, 123456, 1, 123456},
        {VT_EMPTY, 0, VT_UI8, 0x1FFFFFFFFULL, 1, 0xFFFFFFFFULL},
        {VT_I4, 5, VT_I4, 6, 1, 6},  // a signed "UUin" does not count
        {VT_EMPTY, 0, VT_BSTR, 0, 0, 0},
        {VT_EMPTY, 0, VT_EMPTY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bag bag;
        if (c.uuinType != VT_EMPTY) bag.Set(L"UUin", c.uuinType, c.uuin);
        // A string needs its own allocation, since the bag frees it at the end of the iteration.
        if (c.uinType == VT_BSTR) {
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_BSTR;
            V_BSTR(&v) = SysAllocString(L"123");
            bag.values[L"Uin"] = v;
        } else if (c.uinType != VT_EMPTY) {
            bag.Set(L"Uin", c.uinType, c.uin);
        }
        LogLines log;
        // 99 is no expected result, so an output that was never written shows up.
        unsigned long long uin = 99;
        EXPECT_EQ(c.found, ZV::GetPexiUin(&bag, uin)) << c.uuin << "/" << c.uin;
        EXPECT_EQ(c.expected, uin) << c.uuin << "/" << c.uin;
        // The log line has to appear exactly when no number was found, both for a "Uin" of the
        // wrong type and for one that is absent.
        EXPECT_EQ(!c.found, log.Has(L"operation:VT_I4 == vValue.vt || VT_UI8 == vValue.vt")) << log.All();
    }
    LogLines log;
    unsigned long long uin = 99;
    EXPECT_EQ(0, ZV::GetPexiUin(nullptr, uin));
    EXPECT_EQ(0u, uin);
    EXPECT_TRUE(log.Has(L"operation:0 != pParams")) << log.All();
}

TEST(PexiBridge, WithoutTheMessagingClient) {
    ComThread com;
    LogLines log;
    CString text = L"x";
    EXPECT_EQ(0, ZV::GetPexiAPIUinStr(text));
    EXPECT_STREQ(L"0", text);
    EXPECT_EQ(0u, ZV::FindFirstPexi());
    EXPECT_EQ(0u, ZV::GetPexiProcessID(1));
    EXPECT_TRUE(log.Has(L"operation:(((HRESULT)(hr)) >= 0) && pMainCreator")) << log.All();
    // The 5 marks the flag as untouched: a failed version query must not write to it.
    int flag = 5;
    EXPECT_EQ(0u, ZV::GetRunningPexiVersion(0, &flag));
    EXPECT_EQ(5, flag);
    EXPECT_EQ(0u, ZV::GetRunningPexiVersion(1, &flag));
    EXPECT_EQ(5, flag);
    // Starts with three records, to show that a failed enumeration still empties the list.
    std::vector<ZV::PexiInfo> list(3);
    EXPECT_EQ(E_FAIL, ZV::EnumOnlinePexi(list));
    EXPECT_TRUE(list.empty());
    ZV::PexiInfo info;
    EXPECT_EQ(E_FAIL, ZV::GetPexiInfo(1ULL, info));
    // The cast selects the overload taking a dispatch pointer; the call above goes to the one
    // taking an account number.
    EXPECT_EQ(E_FAIL, ZV::GetPexiInfo(static_cast<IDispatch*>(nullptr), info));
    EXPECT_TRUE(log.Has(L"operation:pDisp")) << log.All();
    EXPECT_TRUE(ZV::GetPexiSignature(1).IsEmpty());
    // The call returns 1 although the object could not be created; the failure shows only in the
    // log.
    EXPECT_EQ(1, ZV::CallPexiAPIRichStatue(1, 1, 2, L"data", L"", 0));
    EXPECT_TRUE(log.Has(L"]CallRichStatue CoCreateInstance error CallRichStatue_CoCreateInstance_PexiMainCreator_Fail"))
        << log.All();
}

// The answer is kept for the whole process whatever name is asked for later, so an earlier call
// that found its program would break the first expectation.
TEST(PexiBridge, RunningProcessAnswerIsTheFirstOne) {
    EXPECT_EQ(0, vorello::IsRunSpecifiedProcess(L"no-such-program.exe"));
    EXPECT_EQ(0, vorello::IsRunSpecifiedProcess(L"client_tests.exe"));  // the first answer stays
}

namespace {

const wchar_t kWardexKey[] = L"SOFTWARE\\Halvern\\PexiWardex";

// Writes the bytes exactly as given, so a value can lack its terminator. It needs write access to
// HKEY_LOCAL_MACHINE. A failed ASSERT leaves only this helper, and the calling test goes on.
void SetInstallDir(DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWardexKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"InstallDir", 0, type, static_cast<const BYTE*>(data), bytes));
    RegCloseKey(key);
}

}  // namespace

TEST(PexiBridge, InstallFolderEndsInsideItsBuffer) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kWardexKey);
    CString dir = L"old";
    EXPECT_EQ(0, vorello::_ZVGetInstallDir(dir));
    EXPECT_TRUE(dir.IsEmpty());

    const wchar_t plain[] = L"C:\\Program Files\\Wardex";
    SetInstallDir(REG_SZ, plain, sizeof(plain));
    EXPECT_EQ(1, vorello::_ZVGetInstallDir(dir));
    EXPECT_STREQ(plain, dir);

    // 256 characters without a terminator fill the whole 512 bytes.
    const std::wstring full(256, L'w');
    // REG_BINARY is accepted like REG_SZ, so the value's type does not decide the result. With all
    // 512 bytes used, the end of the text must come from the size.
    SetInstallDir(REG_BINARY, full.data(), 512);
    EXPECT_EQ(1, vorello::_ZVGetInstallDir(dir));
    EXPECT_EQ(full, std::wstring(dir.GetString()));
    const std::wstring shorter(200, L's');
    // Follows the full-length value on purpose: characters left over from that read would make
    // this text longer than 200.
    SetInstallDir(REG_BINARY, shorter.data(), 400);  // stored without a terminator
    EXPECT_EQ(1, vorello::_ZVGetInstallDir(dir));
    EXPECT_EQ(shorter, std::wstring(dir.GetString()));
    const std::wstring longer(300, L'l');
    // 301 characters with the terminator make 602 bytes, more than the 512 that fit.
    SetInstallDir(REG_SZ, longer.c_str(), (DWORD)((longer.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(0, vorello::_ZVGetInstallDir(dir));  // does not fit the buffer
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kWardexKey);
}

namespace {

// Global because a window procedure gets no pointer to the test's locals.
struct Recorded {
    int messages = 0;
    WPARAM wParam = 0;
    ULONG_PTR tag = 0;
    std::vector<unsigned char> data;
} g_recorded;

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        ++g_recorded.messages;
        g_recorded.wParam = wParam;
        g_recorded.tag = copy->dwData;
        const unsigned char* bytes = static_cast<const unsigned char*>(copy->lpData);
        // The sender's memory is valid only while the message is being handled, so the bytes are
        // copied out.
        g_recorded.data.assign(bytes, bytes + copy->cbData);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Reads four bytes at a byte offset without a bounds check; the test asserts the size before using
// it.
DWORD Word(const std::vector<unsigned char>& d, size_t at) {
    DWORD w = 0;
    memcpy(&w, &d[at], 4);
    return w;
}

}  // namespace

TEST(PexiBridge, InstallRequestGoesToTheSuitesWindow) {
    LogLines log;
    vorello::SendInstallWardexMsg(7);
    EXPECT_TRUE(log.Has(L"SendInstallWardexMsg,not find ipc window")) << log.All();

    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecorderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vc-wardex-recorder";
    RegisterClassW(&wc);
    // The class name is the test's own, so the sender can find this window only by its title.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"{0A9BCC8E-CC87-406f-98D3-FA42614CE463}004", WS_OVERLAPPED,
                                  0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    const DWORD before = GetTickCount();
    // No message loop is needed: a message sent to a window of the same thread runs its procedure
    // before the send returns.
    vorello::SendInstallWardexMsg(0xA1B2C3D4);
    const DWORD after = GetTickCount();
    // Comes before the assertions, so that a failing one leaves no window behind for later
    // lookups.
    DestroyWindow(window);
    ASSERT_EQ(1, g_recorded.messages);
    // wParam carries the receiving window's own handle, not a sender's.
    EXPECT_EQ(reinterpret_cast<WPARAM>(window), g_recorded.wParam);
    EXPECT_EQ(1u, g_recorded.tag);
    ASSERT_EQ(2080u, g_recorded.data.size());
    // The first word repeats the size of the whole block.
    EXPECT_EQ(2080u, Word(g_recorded.data, 0));
    // The second word is a tick count taken during the call, hence the bracket of before and
    // after.
    EXPECT_GE(Word(g_recorded.data, 4), before);
    EXPECT_LE(Word(g_recorded.data, 4), after);
    EXPECT_EQ(0u, Word(g_recorded.data, 8));
    EXPECT_EQ(1u, Word(g_recorded.data, 12));
    EXPECT_EQ(0u, Word(g_recorded.data, 16));
    EXPECT_EQ(0xA1B2C3D4u, Word(g_recorded.data, 20));
    // Six words take up the first 24 bytes; the remaining 2056 must be zero, with no stray memory
    // sent along.
    EXPECT_TRUE(std::all_of(g_recorded.data.begin() + 24, g_recorded.data.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(log.Has(L"SendInstallWardexMsg success")) << log.All();
}
