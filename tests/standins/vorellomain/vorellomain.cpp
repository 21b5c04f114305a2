// Stand-in for the client's main module "Vorello.dll": an in-process COM server
// with the three root objects. Its core implements every operation in slot
// order; tests set what each answers and read back what it was called with
// through the Standin* exports.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "commoninterface.h"
#include "datahost.h"
#include "vorellocoreitf.h"
#include "catmgr.h"
#include "uihosts.h"
#include "webhosts.h"

namespace {

// Slots 0 to 88 of the core's table, where slot 88 is ShowYVMessageBox. This sizes the results,
// calls and args arrays, and the exports check a caller's slot against it before indexing.
const int kSlots = 89;
// Slots 0 to 35 of the account object's table, which ends with GetPassValue at 35.
const int kAccountSlots = 36;

// Everything a test can set or read back, in one global. The mutex is not recursive, so a function
// that already holds it must not call RecordText or FindNamedWindow, which lock it themselves. The
// counters are atomic so that a slot can count a call without taking the lock.
struct State {
    std::mutex lock;
    // What each core operation answers, by slot. A test changes an entry through StandinSetResult,
    // and ResetState puts every entry back to S_OK.
    HRESULT results[kSlots];
    std::atomic<long> calls[kSlots];
    HRESULT accountResults[kAccountSlots];
    std::atomic<long> accountCalls[kAccountSlots];
    // Up to three integer arguments of the last call of each slot, widened to 64 bits. A slot that
    // records nothing keeps the zeros of the last reset.
    long long args[kSlots][3];
    // The last texts passed in, shared by all recording slots, so a later call overwrites what an
    // earlier one left. StandinLastText reads them back.
    std::wstring lastText, lastText2;
    DWORD mainThreadId = 0;
    // The variant type CommonMethod gives its GetMainThreadID answer. Setting something other than
    // VT_I4 lets a test see how a caller treats an answer of the wrong type.
    VARTYPE mainThreadType = VT_I4;
    std::map<std::wstring, HWND> windows;
    std::wstring cookie;
    // Tells a cookie set to the empty text from no cookie at all, since g.cookie is empty in both
    // cases. GetCachedCookie answers an empty BSTR for the first and a null one for the second.
    bool cookieSet = false;
    std::wstring all[3];
    unsigned long long uin = 0;
    std::wstring nick, guid;
    int allExp = 0;
    long passValue = 0;
    int checkSync = 0;
    int lyricCgiFail = 0;
    // While set, objects built on Counted refuse their own interface id but still answer IUnknown,
    // so a getter succeeds and the query that follows it fails.
    bool queryFails = false;
    HWND daemonWnd = nullptr, mainWnd = nullptr;
    std::atomic<long> loginSlotCalls[9];
    std::atomic<long> loginArgs[2];
    // Objects now alive. The Counted classes change it themselves, and the hand-laid objects that
    // are given its address do so through their live pointer. DllCanUnloadNow decides by it.
    std::atomic<long> liveObjects{0};
    std::atomic<long> reportCalls{0};
    std::atomic<long> perfPointReports{0};
    // Starts at -1, so a reported id of 0 can be told from no report.
    std::atomic<long> lastPerfPoint{-1};
    // Cores made since the module was loaded. ResetState leaves it alone, so a test should compare
    // two readings rather than expect a count from zero.
    std::atomic<long> createdCores{0};
};
State g;

// Puts the answers and records back to their defaults, here and in the other host files. The live
// object count and the created core count are left as they are, because objects may still be alive
// across a reset and will lower the live count later. The two window handles daemonWnd and mainWnd
// also keep their values.
void ResetState() {
    std::lock_guard<std::mutex> hold(g.lock);
    for (int i = 0; i < kSlots; ++i) {
        g.results[i] = S_OK;
        g.calls[i] = 0;
        g.args[i][0] = g.args[i][1] = g.args[i][2] = 0;
    }
    for (int i = 0; i < kAccountSlots; ++i) {
        g.accountResults[i] = S_OK;
        g.accountCalls[i] = 0;
    }
    g.lastText.clear();
    g.lastText2.clear();
    g.mainThreadId = 0;
    g.mainThreadType = VT_I4;
    g.windows.clear();
    g.cookie.clear();
    g.cookieSet = false;
    for (auto& t : g.all) t.clear();
    g.uin = 0;
    g.nick.clear();
    g.guid.clear();
    g.allExp = 0;
    g.passValue = 0;
    g.checkSync = 0;
    g.lyricCgiFail = 0;
    g.queryFails = false;
    g.reportCalls = 0;
    g.perfPointReports = 0;
    g.lastPerfPoint = -1;
    for (auto& c : g.loginSlotCalls) c = 0;
    g.loginArgs[0] = g.loginArgs[1] = 0;
    // These take their own locks while g.lock is held. None of the shown ones takes g.lock in
    // turn, and that must stay so, or the two locks could block each other.
    StandinResetUiHosts();
    StandinResetCatMgr();
    StandinResetWebHosts();
}

// Keeps a text for StandinLastText. A null pointer is stored as "(null)", so a test can tell it
// from an empty string. It takes g.lock, so call it before locking and not inside a locked block.
void RecordText(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.lastText = text ? text : L"(null)";
}

// Looks up a window set by StandinSetWindow. A null name is treated as the empty name, just as the
// setter does, so the two match. It uses find rather than the index operator so that asking for an
// unknown name adds no entry, and such a name gives a null handle.
HWND FindNamedWindow(const wchar_t* name) {
    std::lock_guard<std::mutex> hold(g.lock);
    auto it = g.windows.find(name ? name : L"");
    return it == g.windows.end() ? nullptr : it->second;
}

// The ids as the main module registers them, from their registry texts. The
// stand-in shares no id constant with the library, so a wrong id in the
// library's headers is refused here instead of matching itself.
GUID FromText(const wchar_t* text, bool classId) {
    // Starts as all zeros. A text that does not parse is only reported to the debugger, and the
    // function still returns, so a mistyped id shows up later as a refused interface or class.
    GUID id = {};
    // The two parsers take a non-const pointer in some headers, hence the casts.
    HRESULT hr = classId ? CLSIDFromString(const_cast<wchar_t*>(text), &id)
                         : IIDFromString(const_cast<wchar_t*>(text), &id);
    if (FAILED(hr)) OutputDebugStringW(L"Vorello stand-in: an id text does not parse");
    return id;
}

// The class and interface ids the module answers to. The member initialisers parse the three root
// classes, then the constructor fills the table of query slots.
struct KnownIds {
    CLSID upgradeClass = FromText(L"{1DA52658-62CB-45C8-92E7-62E3CA0D95CA}", true);
    IID upgrade = FromText(L"{E952738E-9217-41D1-8A33-C7462F061740}", false);
    CLSID coreClass = FromText(L"{E01AF3A1-0788-41F7-849C-E6B58BF01BA9}", true);
    IID core = FromText(L"{B83F3093-9D46-474A-B7A5-D0673A438F4C}", false);
    CLSID hangUpClass = FromText(L"{71FD4634-8756-47FB-8C9E-3A6C062AB8D8}", true);
    IID hangUp = FromText(L"{57451D32-EBF4-4744-97A5-5A440A12F65A}", false);
    // Interface of each query getter's core operation, by slot.
    IID bySlot[89] = {};
    // Fills bySlot from a list of slot and text pairs. Slots that are not in the list, such as 3
    // or 28, keep a zero id, so a new query getter needs an entry here before SlotIid can be used
    // for it.
    KnownIds() {
        static const struct {
            int slot;
            const wchar_t* text;
        } kQuerySlots[] = {
            {4, L"{445EE0F4-23A0-4C8D-9BA7-45CAB3C736EE}"},  // ISkinMgr
            {10, L"{09B19950-4463-4B96-A741-79F6DB121693}"},  // IVorelloHost
            {11, L"{1514D1E0-548F-4F17-B64B-1C91A6C90382}"},  // IVorelloSkinHost
            {12, L"{258B1F58-93D7-4C53-90DF-8E4C946EFD74}"},  // IZVLPAccount
            {13, L"{737F91E6-2AF6-42AE-8827-6F0BD84DED5C}"},  // IZVLPOthers
            {14, L"{F2ADB7CE-E637-43CB-8A1D-B5796F80C696}"},  // IZVPHost
            {15, L"{75DED306-41F2-4C9A-9965-D71A12C457C9}"},  // IZVPMedia
            {16, L"{2BB9D4E1-F84A-47E5-8B0A-5E166E27306E}"},  // IZVCatMgr
            {17, L"{B1F21F92-8F87-42CA-9DAD-336090CBAA24}"},  // IZVLPLyric
            {18, L"{15164845-31B7-4F5A-96BF-8377565E18BE}"},  // IZVLPReportStatInfo
            {19, L"{6A8D90FB-7FEB-47EE-A961-C158E03E3CF7}"},  // IHalvernProtocol
            {20, L"{E0D405D2-1977-47D2-9288-64AC0B9E4E7F}"},  // IVorelloProtocolParser
            {21, L"{A83B4D98-BBCF-416A-A3A9-85DB7C4B86D9}"},  // IZVLPSong
            {22, L"{9B6C871E-6461-4002-882F-A288D43E0468}"},  // IZVLPTips
            {23, L"{A6AFAB76-1F01-4300-A7C6-379C4AB088D0}"},  // IZVLPRandomMusic
            {24, L"{45E9E2D5-3E30-431E-9398-AD7DA66E8359}"},  // IZVLPUserlist
            {25, L"{0E3E27E9-0CFC-4730-B313-6D7E475B62C8}"},  // IZVLPRoamlist
            {26, L"{648F78EE-1415-4573-8A65-890D959724D7}"},  // IZVLPPlayMV
            {27, L"{105C2787-EE35-42A0-AB5A-5FEBCDB0ACF9}"},  // IZVLPReport
            {29, L"{065D8D71-43CC-4989-8BCE-1CDCB986599F}"},  // IZVLPPicture
            {30, L"{F8587BA6-499B-455C-BA03-76C09658AC05}"},  // IPicManagerHost
            {31, L"{5A705767-DD6C-4043-BC0C-83F35A7236E5}"},  // IZVDataHost
            {32, L"{CF1FBB48-27E7-49A7-B9CF-73D8FADC3224}"},  // IYVHost
            {45, L"{612432E5-75F6-44DE-BBAB-736D28E2AE30}"},  // ICZVApiSvr
            {46, L"{5C7C91AC-4425-41A2-9B4A-692F7C6871A9}"},  // IZVApiCli
            {49, L"{8928A192-C8F1-4F53-BD9D-2CAB38E154C0}"},  // IZVPHostProxy
            {51, L"{B1CAE1A3-1509-4136-9FA0-372F83B031ED}"},  // IZVPEncoder
            {52, L"{24545691-13AA-4A32-8C13-F99F6F3A54C1}"},  // IZVPlayer
            {53, L"{7B16BC9B-89F2-4D21-9A95-163A02E07823}"},  // IVorelloPlayerHost
            {54, L"{79EEB266-82AB-4FA4-A36B-92CCF1F6DC19}"},  // IDownloadRes
            {81, L"{3A2EAE76-EFEE-4987-B8D7-54DFF7CADCBE}"},  // IZVLPSearchByFingerPrint
            {85, L"{288AC505-8933-4760-9862-FE737A523894}"},  // ISongRecogntionHost
            {86, L"{BDBEFB1A-B767-48AF-B5C7-8F3D3E36FE47}"},  // INotifyModuleErrorCode
        };
        for (const auto& q : kQuerySlots) bySlot[q.slot] = FromText(q.text, false);
    }
};

// Parsed once, at the first call, and kept for the life of the module. Being a local static, it is
// ready whichever caller comes first, and the returned references stay valid.
const KnownIds& Known() {
    static const KnownIds ids;
    return ids;
}

// Interface id a query slot's object answers to.
const IID& SlotIid(int slot) { return Known().bySlot[slot]; }

// Reference counting shared by every object of the stand-in.
template <class Base>
class Counted : public Base {
public:
    // Copies the id, so the object does not depend on where it came from, and counts itself as
    // alive. The reference count starts at 1, and that first reference belongs to whoever called
    // new.
    Counted(const IID& iid) : iid_(iid) { ++g.liveObjects; }
    // Virtual because Release deletes through this class: without it the destructor of a derived
    // class, such as the one that clears g_lastCore, would not run. It also takes up room in the
    // function table after the slots of Base, which matters to classes that add further virtual
    // functions.
    virtual ~Counted() { --g.liveObjects; }
    // Answers IUnknown and the one id given at construction. The out pointer is cleared before the
    // check, so a refused query leaves null behind and not an old value.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // queryFails blocks only the object's own id. IUnknown is still answered, so the object
        // can be held and released as usual while the test makes the specific query fail.
        if (riid == IID_IUnknown || (riid == iid_ && !g.queryFails)) {
            *ppv = static_cast<Base*>(this);
            // The caller gets a reference of its own: an object fresh from new goes from 1 to 2
            // here and needs two releases.
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member is gone once the object is deleted.
        // The decrement is atomic, so exactly one caller sees 0 and deletes.
        long left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Reads the count without changing it, for StandinCoreReferences.
    long References() const { return refs_; }

private:
    IID iid_;
    std::atomic<long> refs_{1};
};

// Plain object for the query slots whose operations are not played here: it can be queried,
// counted and released, and has no operations beyond IUnknown. The second constructor argument is
// the slot number, which is not used.
class HostObject : public Counted<IUnknown> {
public:
    HostObject(const IID& iid, int) : Counted<IUnknown>(iid) {}
};

// The object behind core slot 27. It records behaviour reports at slot 28 and performance points
// at slot 42. The other operations answer E_NOTIMPL and are not counted.
class ReportObject : public Counted<IZVLPReport> {
public:
    ReportObject() : Counted<IZVLPReport>(SlotIid(27)) {}
    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused16() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused17() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused18() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused19() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused20() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused21() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused22() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused23() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused24() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused25() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused26() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused27() override { return E_NOTIMPL; }
    // Records the key as the first text and the value as the second, then changes type so the
    // caller can see that its variable was written.
    HRESULT STDMETHODCALLTYPE ReportBehaviorData(CStringW& key, CStringW& value, int& type) override {
        ++g.reportCalls;
        RecordText(key.GetString());
        {
            // Locked in a block of its own, after RecordText has released the lock. Calling
            // RecordText inside this block would lock the same mutex twice on one thread.
            std::lock_guard<std::mutex> hold(g.lock);
            g.lastText2 = value.GetString();
        }
        // The argument is passed in and out: a caller that sends 3 finds 4 afterwards, which shows
        // that its own variable was passed and not a copy.
        type += 1;
        return S_OK;
    }
    // Counted's virtual destructor took slots 29 and 30.
    virtual HRESULT STDMETHODCALLTYPE Slot31() { return E_NOTIMPL; }
    // Slots 31 to 41 are fillers. New virtual functions are added to the table in the order they
    // are declared, so these eleven must stay ahead of PerfPointDone to keep it at slot 42.
    // Adding, removing or moving one shifts it.
    virtual HRESULT STDMETHODCALLTYPE Slot32() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot33() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot34() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot35() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot36() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot37() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot38() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot39() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot40() { return E_NOTIMPL; }
    virtual HRESULT STDMETHODCALLTYPE Slot41() { return E_NOTIMPL; }
    // Slot 42: a finished performance point.
    virtual HRESULT STDMETHODCALLTYPE PerfPointDone(int id) {
        // Counts the report and keeps only the latest id, so after reports of 5 and then 9 the
        // count is 2 and the last id is 9.
        ++g.perfPointReports;
        g.lastPerfPoint = id;
        return S_OK;
    }
};

// The object behind core slot 12. Each operation raises accountCalls at its own slot number, so a
// call that lands in the wrong slot shows up under that slot. The operations named Unused always
// answer E_NOTIMPL, whatever result was set for them. The named ones answer the set result.
class AccountObject : public Counted<IZVLPAccount> {
public:
    AccountObject() : Counted<IZVLPAccount>(SlotIid(12)) {}
    HRESULT STDMETHODCALLTYPE Unused3() override { ++g.accountCalls[3]; HRESULT r = g.accountResults[3]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { ++g.accountCalls[4]; HRESULT r = g.accountResults[4]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { ++g.accountCalls[5]; HRESULT r = g.accountResults[5]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused6() override { ++g.accountCalls[6]; HRESULT r = g.accountResults[6]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused7() override { ++g.accountCalls[7]; HRESULT r = g.accountResults[7]; (void)r; return E_NOTIMPL; }
    // Hands out the shared login record, or null when the result set for slot 8 is a failure. The
    // result itself is returned either way.
    HRESULT STDMETHODCALLTYPE GetLoginInfo(void** ppRecord) override {
        ++g.accountCalls[8];
        if (ppRecord) *ppRecord = FAILED(g.accountResults[8]) ? nullptr : StandinLoginRecord();
        return g.accountResults[8];
    }
    HRESULT STDMETHODCALLTYPE RefreshToken() override { ++g.accountCalls[9]; return g.accountResults[9]; }
    HRESULT STDMETHODCALLTYPE Unused10() override { ++g.accountCalls[10]; HRESULT r = g.accountResults[10]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused11() override { ++g.accountCalls[11]; HRESULT r = g.accountResults[11]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused12() override { ++g.accountCalls[12]; HRESULT r = g.accountResults[12]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused13() override { ++g.accountCalls[13]; HRESULT r = g.accountResults[13]; (void)r; return E_NOTIMPL; }
    // The value is written even when the set result is a failure, so a caller that ignores the
    // result still sees a number. The other getters of this object that fill an out pointer from g
    // do the same.
    HRESULT STDMETHODCALLTYPE get_PexiUin(unsigned long long* pUin) override { ++g.accountCalls[14]; HRESULT r = g.accountResults[14]; (void)r; if (pUin) *pUin = g.uin; return r; }
    HRESULT STDMETHODCALLTYPE Unused15() override { ++g.accountCalls[15]; HRESULT r = g.accountResults[15]; (void)r; return E_NOTIMPL; }
    // Each call allocates a new BSTR, which the caller has to free. With no nick set it is an
    // empty string and not a null BSTR.
    HRESULT STDMETHODCALLTYPE get_PexiNick(BSTR* pNick) override { ++g.accountCalls[16]; HRESULT r = g.accountResults[16]; (void)r; if (pNick) *pNick = SysAllocString(g.nick.c_str()); return r; }
    HRESULT STDMETHODCALLTYPE Unused17() override { ++g.accountCalls[17]; HRESULT r = g.accountResults[17]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GUID(BSTR* pGuid) override { ++g.accountCalls[18]; HRESULT r = g.accountResults[18]; (void)r; if (pGuid) *pGuid = SysAllocString(g.guid.c_str()); return r; }
    HRESULT STDMETHODCALLTYPE Unused19() override { ++g.accountCalls[19]; HRESULT r = g.accountResults[19]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused20() override { ++g.accountCalls[20]; HRESULT r = g.accountResults[20]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused21() override { ++g.accountCalls[21]; HRESULT r = g.accountResults[21]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused22() override { ++g.accountCalls[22]; HRESULT r = g.accountResults[22]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused23() override { ++g.accountCalls[23]; HRESULT r = g.accountResults[23]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused24() override { ++g.accountCalls[24]; HRESULT r = g.accountResults[24]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused25() override { ++g.accountCalls[25]; HRESULT r = g.accountResults[25]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused26() override { ++g.accountCalls[26]; HRESULT r = g.accountResults[26]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused27() override { ++g.accountCalls[27]; HRESULT r = g.accountResults[27]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused28() override { ++g.accountCalls[28]; HRESULT r = g.accountResults[28]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused29() override { ++g.accountCalls[29]; HRESULT r = g.accountResults[29]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused30() override { ++g.accountCalls[30]; HRESULT r = g.accountResults[30]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused31() override { ++g.accountCalls[31]; HRESULT r = g.accountResults[31]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused32() override { ++g.accountCalls[32]; HRESULT r = g.accountResults[32]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused33() override { ++g.accountCalls[33]; HRESULT r = g.accountResults[33]; (void)r; return E_NOTIMPL; }
    // Operation 34, answered from the value given to StandinSetAccount. The 33 entries from slot 3
    // up to here keep it in place, so their order must not change.
    HRESULT STDMETHODCALLTYPE GetInAllExp(int* pValue) override { ++g.accountCalls[34]; HRESULT r = g.accountResults[34]; (void)r; if (pValue) *pValue = g.allExp; return r; }
    HRESULT STDMETHODCALLTYPE GetPassValue(long* pValue) override { ++g.accountCalls[35]; HRESULT r = g.accountResults[35]; (void)r; if (pValue) *pValue = g.passValue; return r; }};

// The body of core slot 44. It records the command and the argument first, so they can be read
// back even if the call is set to fail, and then answers the one command it knows. For other
// commands it returns r and leaves pResult untouched.
HRESULT DoCommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult, HRESULT r) {
    RecordText(command);
    {
        std::lock_guard<std::mutex> hold(g.lock);
        // Index 0 holds the variant's type and index 1 its number, if it has one. An argument of
        // type VT_I4 with value 5 is stored as 3 and 5, while a string argument is stored as 8 and
        // 0.
        g.args[44][0] = argument.vt;
        g.args[44][1] = argument.vt == VT_I4 ? argument.lVal : 0;
    }
    // On a set failure, or without a result pointer, nothing is written to the caller's variant.
    if (FAILED(r) || !pResult) return r;
    if (command && wcscmp(command, L"GetMainThreadID") == 0) {
        // The caller's variant is treated as uninitialised: VariantInit overwrites it and frees
        // nothing it may have held.
        VariantInit(pResult);
        // The type is whatever the test chose. For VT_I4 the thread id follows, for VT_BSTR a text
        // that is no number, which the caller must free. For other types only the type is set and
        // no value is written.
        pResult->vt = g.mainThreadType;
        if (g.mainThreadType == VT_I4) pResult->lVal = (LONG)g.mainThreadId;
        if (g.mainThreadType == VT_BSTR) pResult->bstrVal = SysAllocString(L"not a number");
    }
    return r;
}

// The login host as the client's compiler lays it out, built by hand as a C
// module would: slot 0 the (scalar deleting) destructor, slots 1 to 8 the
// operations, each called with the object in ECX and its arguments on the
// stack (a fastcall function with an unused EDX argument takes exactly that).
struct LoginHostObject {
    const void* const* table;
};
// Counts the call, then gives 0 by way of the comma operator, so the small functions below can
// count and return in one statement.
int LoginSlot(int slot) { return ++g.loginSlotCalls[slot], 0; }
// Only counts the call. The host is a static object, so there is nothing to free. The unnamed
// unsigned argument is the flag word a scalar deleting destructor receives on the stack; it must
// stay declared, because a fastcall function removes its own stack arguments.
void* __fastcall LoginDestructor(LoginHostObject*, void*, unsigned) { return LoginSlot(0), nullptr; }
int __fastcall LoginReserved1(LoginHostObject*, void*) { return LoginSlot(1); }
// Keeps both arguments for StandinLoginArg, show at index 0 and mode at index 1.
int __fastcall LoginShowDialog(LoginHostObject*, void*, int show, int mode) {
    g.loginArgs[0] = show;
    g.loginArgs[1] = mode;
    // The comma drops the 0 from LoginSlot, so the caller gets 7. The reserved operations return
    // 0, so the two can be told apart.
    return LoginSlot(2), 7;
}
int __fastcall LoginReserved3(LoginHostObject*, void*) { return LoginSlot(3); }
int __fastcall LoginReserved4(LoginHostObject*, void*) { return LoginSlot(4); }
int __fastcall LoginReserved5(LoginHostObject*, void*) { return LoginSlot(5); }
int __fastcall LoginReserved6(LoginHostObject*, void*) { return LoginSlot(6); }
int __fastcall LoginReserved7(LoginHostObject*, void*) { return LoginSlot(7); }
int __fastcall LoginReserved8(LoginHostObject*, void*) { return LoginSlot(8); }
// The position in this list is the slot number, and it must agree with the number each function
// passes to LoginSlot. Otherwise calls would be counted under the wrong slot.
const void* const kLoginTable[9] = {
    reinterpret_cast<const void*>(&LoginDestructor), reinterpret_cast<const void*>(&LoginReserved1),
    reinterpret_cast<const void*>(&LoginShowDialog), reinterpret_cast<const void*>(&LoginReserved3),
    reinterpret_cast<const void*>(&LoginReserved4), reinterpret_cast<const void*>(&LoginReserved5),
    reinterpret_cast<const void*>(&LoginReserved6), reinterpret_cast<const void*>(&LoginReserved7),
    reinterpret_cast<const void*>(&LoginReserved8)};
// The one login host, shared by all cores. It has no reference count and is not part of the live
// object count.
LoginHostObject g_loginHost = {kLoginTable};

class CoreObject;
// The core created last, for StandinCoreReferences. It holds no reference, so it does not keep the
// core alive; the core's destructor clears it. The class is declared ahead because the pointer is
// needed before its definition.
std::atomic<CoreObject*> g_lastCore{nullptr};

// The core, with every operation in slot order. Each one raises calls at its slot and reads the
// result set for it. Query getters clear the out pointer, stop there if the result is a failure,
// and otherwise hand out a new object whose first reference belongs to the caller. With slot 16
// set to E_FAIL, for example, GetCatMgr counts the call, leaves null in the pointer and returns
// E_FAIL.
class CoreObject : public Counted<IVorelloCore> {
public:
    CoreObject() : Counted<IVorelloCore>(Known().core) { ++g.createdCores; }
    ~CoreObject() override {
        // compare_exchange_strong needs a variable it can write to, as it stores the current value
        // there when the comparison fails. The pointer is cleared only if it still names this
        // core: when core A is destroyed after core B was made, it goes on pointing to B.
        CoreObject* self = this;
        g_lastCore.compare_exchange_strong(self, nullptr);
    }
    // Answers a null pointer together with the set result, S_OK by default, so a caller meets
    // success without an object. The other getters with a void out pointer, such as slots 5 to 8
    // and 28, do the same.
    HRESULT STDMETHODCALLTYPE GetGlobalInterface(void** ppv) override { ++g.calls[3]; HRESULT r = g.results[3]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetSkinMgr(IUnknown** ppUnk) override { ++g.calls[4]; HRESULT r = g.results[4]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = StandinNewSkinMgr(&g.liveObjects); return r; }
    HRESULT STDMETHODCALLTYPE GetVlrMakerHost(void** ppv) override { ++g.calls[5]; HRESULT r = g.results[5]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetLyricHost(void** ppv) override { ++g.calls[6]; HRESULT r = g.results[6]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPOneKeyDJHost(void** ppv) override { ++g.calls[7]; HRESULT r = g.results[7]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPGetLDYDataHost(void** ppv) override { ++g.calls[8]; HRESULT r = g.results[8]; (void)r; if (ppv) *ppv = nullptr; return r; }
    // Hands out the static login host, also when the set result is a failure. No reference is
    // taken, so the caller has nothing to release.
    HRESULT STDMETHODCALLTYPE GetLoginHost(ILoginHost** ppHost) override { ++g.calls[9]; HRESULT r = g.results[9]; (void)r; if (ppHost) *ppHost = reinterpret_cast<ILoginHost*>(&g_loginHost); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloHost(IUnknown** ppUnk) override { ++g.calls[10]; HRESULT r = g.results[10]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(10), 10); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloSkinHost(IUnknown** ppUnk) override { ++g.calls[11]; HRESULT r = g.results[11]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(11), 11); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPAccount(IUnknown** ppUnk) override { ++g.calls[12]; HRESULT r = g.results[12]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new AccountObject(); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPOthers(IUnknown** ppUnk) override { ++g.calls[13]; HRESULT r = g.results[13]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = StandinNewOthers(&g.liveObjects); return r; }
    HRESULT STDMETHODCALLTYPE GetZVPHost(IUnknown** ppUnk) override { ++g.calls[14]; HRESULT r = g.results[14]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(14), 14); return r; }
    HRESULT STDMETHODCALLTYPE GetZVPMedia(IUnknown** ppUnk) override { ++g.calls[15]; HRESULT r = g.results[15]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(15), 15); return r; }
    HRESULT STDMETHODCALLTYPE GetCatMgr(IUnknown** ppUnk) override { ++g.calls[16]; HRESULT r = g.results[16]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = StandinNewCatMgr(&g.liveObjects); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPLyric(IUnknown** ppUnk) override { ++g.calls[17]; HRESULT r = g.results[17]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(17), 17); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPReportStatInfo(IUnknown** ppUnk) override { ++g.calls[18]; HRESULT r = g.results[18]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(18), 18); return r; }
    HRESULT STDMETHODCALLTYPE GetHalvernProtocol(IUnknown** ppUnk) override { ++g.calls[19]; HRESULT r = g.results[19]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(19), 19); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloProtocolParser(IUnknown** ppUnk) override { ++g.calls[20]; HRESULT r = g.results[20]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(20), 20); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPSong(IUnknown** ppUnk) override { ++g.calls[21]; HRESULT r = g.results[21]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(21), 21); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPTips(IUnknown** ppUnk) override { ++g.calls[22]; HRESULT r = g.results[22]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(22), 22); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPRandomMusic(IUnknown** ppUnk) override { ++g.calls[23]; HRESULT r = g.results[23]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(23), 23); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPUserlist(IUnknown** ppUnk) override { ++g.calls[24]; HRESULT r = g.results[24]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(24), 24); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPRoamlist(IUnknown** ppUnk) override { ++g.calls[25]; HRESULT r = g.results[25]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(25), 25); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPPlayMV(IUnknown** ppUnk) override { ++g.calls[26]; HRESULT r = g.results[26]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(26), 26); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPReport(IUnknown** ppUnk) override { ++g.calls[27]; HRESULT r = g.results[27]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new ReportObject(); return r; }
    HRESULT STDMETHODCALLTYPE GetDirDialogHost(void** ppv) override { ++g.calls[28]; HRESULT r = g.results[28]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPPicture(IUnknown** ppUnk) override { ++g.calls[29]; HRESULT r = g.results[29]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(29), 29); return r; }
    HRESULT STDMETHODCALLTYPE GetPicManagerHost(IUnknown** ppUnk) override { ++g.calls[30]; HRESULT r = g.results[30]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(30), 30); return r; }
    // The data host keeps its own reference count and is not given the live count, so it does not
    // show up in StandinLiveObjects or hold back DllCanUnloadNow.
    HRESULT STDMETHODCALLTYPE GetZVDataHost(IUnknown** ppUnk) override { ++g.calls[31]; HRESULT r = g.results[31]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = NewDataHost(); return r; }
    HRESULT STDMETHODCALLTYPE GetYVHost(IUnknown** ppUnk) override { ++g.calls[32]; HRESULT r = g.results[32]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = StandinNewYVHost(&g.liveObjects); return r; }
    HRESULT STDMETHODCALLTYPE GetDeamonHWnd(HWND* phWnd) override { ++g.calls[33]; HRESULT r = g.results[33]; (void)r; if (phWnd) *phWnd = g.daemonWnd; return r; }
    HRESULT STDMETHODCALLTYPE GetMainHWnd(HWND* phWnd) override { ++g.calls[34]; HRESULT r = g.results[34]; (void)r; if (phWnd) *phWnd = g.mainWnd; return r; }
    // RecordText and FindNamedWindow each take the lock in turn, so it must not be held here. An
    // unknown name gives a null window along with the set result, not a failure of its own.
    HRESULT STDMETHODCALLTYPE GetCommonHwnd(HWND* phWnd, BSTR bstrName, int reserved) override { ++g.calls[35]; HRESULT r = g.results[35]; (void)r; RecordText(bstrName); g.args[35][0] = reserved; if (phWnd) *phWnd = FindNamedWindow(bstrName); return r; }
    HRESULT STDMETHODCALLTYPE DoAction(const wchar_t* command) override { ++g.calls[36]; HRESULT r = g.results[36]; (void)r; RecordText(command); return r; }
    // Returns the value from StandinSetCheckSync and not an HRESULT, so a result set for slot 37
    // has no effect on the answer.
    int STDMETHODCALLTYPE CheckSync(long value) override { ++g.calls[37]; HRESULT r = g.results[37]; (void)r; g.args[37][0] = value; return g.checkSync; }
    HRESULT STDMETHODCALLTYPE GetPersonalRuleID(long* pId) override { ++g.calls[38]; HRESULT r = g.results[38]; (void)r; if (pId) *pId = 4242; return r; }
    HRESULT STDMETHODCALLTYPE SetWebFormWndAndGetID(unsigned int* pId) override { ++g.calls[39]; HRESULT r = g.results[39]; (void)r; if (pId) *pId = 77; return r; }
    // The two answers differ, 1 and 2, so a caller that mixes up the pointers gets visibly wrong
    // values.
    HRESULT STDMETHODCALLTYPE IsILikeSong(unsigned long songId, int* pLike, int* pState) override { ++g.calls[40]; HRESULT r = g.results[40]; (void)r; g.args[40][0] = (long long)songId; if (pLike) *pLike = 1; if (pState) *pState = 2; return r; }
    // The arguments are kept in call order: operation at index 0, song id at 1 and flag at 2.
    HRESULT STDMETHODCALLTYPE DoILikeOperation(int operation, unsigned long songId, int flag) override { ++g.calls[41]; HRESULT r = g.results[41]; (void)r; g.args[41][0] = operation; g.args[41][1] = (long long)songId; g.args[41][2] = flag; return r; }
    HRESULT STDMETHODCALLTYPE ClearILikeCache() override { ++g.calls[42]; HRESULT r = g.results[42]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetILikeStatus(int* pStatus) override { ++g.calls[43]; HRESULT r = g.results[43]; (void)r; if (pStatus) *pStatus = 3; return r; }
    // The variant comes by value and takes several stack words, so the signature must match the
    // interface exactly. The set result is passed on, because DoCommonMethod writes an answer only
    // when it is a success.
    HRESULT STDMETHODCALLTYPE CommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult) override { ++g.calls[44]; HRESULT r = g.results[44]; (void)r; return DoCommonMethod(command, argument, pResult, r); }
    HRESULT STDMETHODCALLTYPE GetCZVApiSvr(IUnknown** ppUnk) override { ++g.calls[45]; HRESULT r = g.results[45]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(45), 45); return r; }
    HRESULT STDMETHODCALLTYPE GetZVApiCli(IUnknown** ppUnk) override { ++g.calls[46]; HRESULT r = g.results[46]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = StandinNewApiCli(&g.liveObjects); return r; }
    // Records both keys, a null first key as "(null)" and a null second one as empty. The cookie
    // answer has three forms: null if none was set, an empty BSTR if the empty text was set, and
    // otherwise a copy of the text. The caller frees the BSTR.
    HRESULT STDMETHODCALLTYPE GetCachedCookie(BSTR key1, BSTR key2, BSTR* pCookie) override { ++g.calls[47]; HRESULT r = g.results[47]; (void)r; RecordText(key1); g.lastText2 = key2 ? key2 : L""; if (pCookie) *pCookie = g.cookie.empty() && !g.cookieSet ? nullptr : SysAllocString(g.cookie.c_str()); return r; }
    // Fills up to three BSTRs, which the caller frees, and always reports a count of 3, even when
    // some texts are empty or a pointer was null. The count is a reference and is written without
    // a check.
    HRESULT STDMETHODCALLTYPE GetAllCachedCookie(BSTR* pText1, BSTR* pText2, BSTR* pText3, int& count) override { ++g.calls[48]; HRESULT r = g.results[48]; (void)r; if (pText1) *pText1 = SysAllocString(g.all[0].c_str()); if (pText2) *pText2 = SysAllocString(g.all[1].c_str()); if (pText3) *pText3 = SysAllocString(g.all[2].c_str()); count = 3; return r; }
    HRESULT STDMETHODCALLTYPE GetZVPHostProxy(IUnknown** ppUnk) override { ++g.calls[49]; HRESULT r = g.results[49]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(49), 49); return r; }
    // The two halves of the number differ, so a caller that keeps only 32 bits ends up with
    // 0x55667788 and the loss is easy to see.
    HRESULT STDMETHODCALLTYPE GetWeakPexiUin(unsigned long long* pUin) override { ++g.calls[50]; HRESULT r = g.results[50]; (void)r; if (pUin) *pUin = 0x1122334455667788ULL; return r; }
    HRESULT STDMETHODCALLTYPE GetPexiMediaEncoderHost(IUnknown** ppUnk) override { ++g.calls[51]; HRESULT r = g.results[51]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(51), 51); return r; }
    HRESULT STDMETHODCALLTYPE GetPexiMediaPlayerHost(IUnknown** ppUnk) override { ++g.calls[52]; HRESULT r = g.results[52]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(52), 52); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloPlayerHost(IUnknown** ppUnk) override { ++g.calls[53]; HRESULT r = g.results[53]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(53), 53); return r; }
    HRESULT STDMETHODCALLTYPE GetDownloadRes(IUnknown** ppUnk) override { ++g.calls[54]; HRESULT r = g.results[54]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(54), 54); return r; }
    // Unlike the unused operations of the account object, those of the core return the result set
    // for their slot, which is S_OK after a reset.
    HRESULT STDMETHODCALLTYPE Unused55() override { ++g.calls[55]; HRESULT r = g.results[55]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused56() override { ++g.calls[56]; HRESULT r = g.results[56]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused57() override { ++g.calls[57]; HRESULT r = g.results[57]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused58() override { ++g.calls[58]; HRESULT r = g.results[58]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused59() override { ++g.calls[59]; HRESULT r = g.results[59]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused60() override { ++g.calls[60]; HRESULT r = g.results[60]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused61() override { ++g.calls[61]; HRESULT r = g.results[61]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused62() override { ++g.calls[62]; HRESULT r = g.results[62]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused63() override { ++g.calls[63]; HRESULT r = g.results[63]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused64() override { ++g.calls[64]; HRESULT r = g.results[64]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused65() override { ++g.calls[65]; HRESULT r = g.results[65]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused66() override { ++g.calls[66]; HRESULT r = g.results[66]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused67() override { ++g.calls[67]; HRESULT r = g.results[67]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused68() override { ++g.calls[68]; HRESULT r = g.results[68]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused69() override { ++g.calls[69]; HRESULT r = g.results[69]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused70() override { ++g.calls[70]; HRESULT r = g.results[70]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused71() override { ++g.calls[71]; HRESULT r = g.results[71]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused72() override { ++g.calls[72]; HRESULT r = g.results[72]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused73() override { ++g.calls[73]; HRESULT r = g.results[73]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused74() override { ++g.calls[74]; HRESULT r = g.results[74]; (void)r; return r; }
    // The flag and the result are set separately, so a test can combine a successful call with a
    // raised flag or the other way round.
    HRESULT STDMETHODCALLTYPE GetLyricCgiFail(int* pFail) override { ++g.calls[75]; HRESULT r = g.results[75]; (void)r; if (pFail) *pFail = g.lyricCgiFail; return r; }
    HRESULT STDMETHODCALLTYPE Unused76() override { ++g.calls[76]; HRESULT r = g.results[76]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused77() override { ++g.calls[77]; HRESULT r = g.results[77]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused78() override { ++g.calls[78]; HRESULT r = g.results[78]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused79() override { ++g.calls[79]; HRESULT r = g.results[79]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused80() override { ++g.calls[80]; HRESULT r = g.results[80]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPSearchByFingerPrint(IUnknown** ppUnk) override { ++g.calls[81]; HRESULT r = g.results[81]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(81), 81); return r; }
    HRESULT STDMETHODCALLTYPE Unused82() override { ++g.calls[82]; HRESULT r = g.results[82]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused83() override { ++g.calls[83]; HRESULT r = g.results[83]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused84() override { ++g.calls[84]; HRESULT r = g.results[84]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetSongRecognitionHost(IUnknown** ppUnk) override { ++g.calls[85]; HRESULT r = g.results[85]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(85), 85); return r; }
    HRESULT STDMETHODCALLTYPE GetNotifyModuleErrorCode(IUnknown** ppUnk) override { ++g.calls[86]; HRESULT r = g.results[86]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(86), 86); return r; }
    // The text is assigned to the caller's CStringW, which owns it, so unlike the BSTR answers
    // there is nothing to free. The position is recorded as the last text.
    HRESULT STDMETHODCALLTYPE GetUrlByPos(const wchar_t* position, CStringW* pUrl) override { ++g.calls[87]; HRESULT r = g.results[87]; (void)r; RecordText(position); if (pUrl) *pUrl = L"https://example.invalid/pos"; return r; }
    // Only the message text is recorded; the title and the buttons are not kept. No box is shown,
    // so a test does not stop here.
    HRESULT STDMETHODCALLTYPE ShowYVMessageBox(const wchar_t* title, const wchar_t* text, const wchar_t* buttons) override { ++g.calls[88]; HRESULT r = g.results[88]; (void)r; RecordText(text); return r; }};

// What the factory makes for the upgrade and hang-up classes: an object that answers IUnknown and
// the one id it is given.
class RootObject : public Counted<IUnknown> {
public:
    explicit RootObject(const IID& iid) : Counted<IUnknown>(iid) {}
};

// A factory for one class; fails every creation when VORELLO_STANDIN_FACTORY_FAIL is set.
class Factory : public Counted<IClassFactory> {
public:
    // The factory itself is a Counted object, so while a caller holds one, the module reports that
    // it cannot be unloaded.
    explicit Factory(const CLSID& clsid) : Counted<IClassFactory>(IID_IClassFactory), clsid_(clsid) {}
    // Checks run from the general to the specific: pointer, aggregation, forced failure, then
    // class and interface. The interface is checked before anything is created, so a refused call
    // leaves no object behind and does not raise the count of created cores.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // With no buffer the call returns the size needed, which is above 0 when the variable
        // exists. It is read at every creation, so a test can switch the failure on and off while
        // it holds the factory.
        if (GetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", nullptr, 0) > 0) return E_OUTOFMEMORY;
        if (clsid_ == Known().coreClass) {
            // Only the core's own id is accepted, and even IUnknown is refused, so a loader with a
            // wrong id fails at once.
            if (riid != Known().core) return E_NOINTERFACE;
            CoreObject* core = new CoreObject();
            // A later core replaces an earlier one here, though the earlier one lives on until it
            // is released.
            g_lastCore = core;
            *ppv = static_cast<IVorelloCore*>(core);
            // The reference from new goes straight to the caller, so a fresh core has a count of
            // 1. QueryInterface is not involved, which means queryFails does not stop a core from
            // being created.
            return S_OK;
        }
        // DllGetClassObject makes factories for three classes only. The core was handled above, so
        // a class that is not the upgrade class must be the hang-up one.
        const IID& own = clsid_ == Known().upgradeClass ? Known().upgrade : Known().hangUp;
        if (riid != own) return E_NOINTERFACE;
        *ppv = new RootObject(own);
        return S_OK;
    }
    // Accepts the lock without counting it, so it has no influence on DllCanUnloadNow.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
};

// Runs ResetState while the module is loading, so the results hold S_OK before the first call. It
// must stay below g in this file, as statics of one file are set up in the order they are written.
// The hosts in other files keep their state in local statics, made on first use, so resetting them
// this early works.
struct Init {
    Init() { ResetState(); }
} g_init;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An unknown class is refused before the interface is looked at, so a wrong class id and a
    // wrong interface id give different errors.
    if (clsid != Known().coreClass && clsid != Known().upgradeClass && clsid != Known().hangUpClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Only the factory's own interface: a loader asking for anything else
    // (even IUnknown) fails here rather than working by luck.
    if (riid != IID_IClassFactory) return E_NOINTERFACE;
    // The new factory starts with one reference, the query adds the caller's, and the release
    // drops the first, leaving 1. If the query fails, as it does while queryFails is set, the
    // release brings the count to 0 and the factory is deleted, with ppv still null.
    Factory* factory = new Factory(clsid);
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

// S_OK only when no counted object is alive, factories included.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g.liveObjects == 0 ? S_OK : S_FALSE; }

extern "C" {
void __cdecl StandinReset() { ResetState(); }
// A slot outside 0 to 88 is ignored. The result stays in force for every later call of the slot
// until it is changed or reset.
void __cdecl StandinSetResult(int slot, HRESULT hr) { if (slot >= 0 && slot < kSlots) g.results[slot] = hr; }
// Gives -1 for a slot that does not exist, so a wrong slot number in a test is not mistaken for 0
// calls.
long __cdecl StandinCallCount(int slot) { return slot >= 0 && slot < kSlots ? g.calls[slot].load() : -1; }
void __cdecl StandinSetAccountResult(int slot, HRESULT hr) { if (slot >= 0 && slot < kAccountSlots) g.accountResults[slot] = hr; }
long __cdecl StandinAccountCallCount(int slot) { return slot >= 0 && slot < kAccountSlots ? g.accountCalls[slot].load() : -1; }
void __cdecl StandinSetMainThreadId(DWORD id) { g.mainThreadId = id; }
void __cdecl StandinSetMainThreadVariant(VARTYPE type) { g.mainThreadType = type; }
void __cdecl StandinSetWindow(const wchar_t* name, HWND window) {
    std::lock_guard<std::mutex> hold(g.lock);
    // Setting a name again replaces its window. A null name is stored under the empty one, where
    // FindNamedWindow looks for it.
    g.windows[name ? name : L""] = window;
}
void __cdecl StandinSetCookie(const wchar_t* cookie) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.cookie = cookie ? cookie : L"";
    // Null means no cookie, while an empty text counts as a cookie that is set.
    g.cookieSet = cookie != nullptr;
}
// Null texts are stored as empty, so GetAllCachedCookie answers empty BSTRs for them.
void __cdecl StandinSetAllCookies(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.all[0] = a ? a : L"";
    g.all[1] = b ? b : L"";
    g.all[2] = c ? c : L"";
}
// Sets all five account values together; a null nick or guid becomes an empty text.
void __cdecl StandinSetAccount(unsigned long long uin, const wchar_t* nick, const wchar_t* guid, int allExp, long pass) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.uin = uin;
    g.nick = nick ? nick : L"";
    g.guid = guid ? guid : L"";
    g.allExp = allExp;
    g.passValue = pass;
}
void __cdecl StandinSetCheckSync(int value) { g.checkSync = value; }
void __cdecl StandinSetLyricCgiFail(int value) { g.lyricCgiFail = value; }
void __cdecl StandinSetQueryFails(int fails) { g.queryFails = fails != 0; }
// Copies the first text, or the second when which is 2, and returns 0. If the buffer is null or
// too small it copies nothing and returns the size needed with the terminator: for "abc", size 3
// gives 4, and size 4 copies the text and gives 0.
int __cdecl StandinLastText(int which, wchar_t* buffer, int size) {
    std::lock_guard<std::mutex> hold(g.lock);
    const std::wstring& text = which == 2 ? g.lastText2 : g.lastText;
    if (!buffer || size <= (int)text.size()) return (int)text.size() + 1;
    wcscpy(buffer, text.c_str());
    return 0;
}
// Answers 0 for a slot or index out of range, which looks the same as a recorded 0, so check
// StandinCallCount as well.
long long __cdecl StandinLastArg(int slot, int index) {
    return slot >= 0 && slot < kSlots && index >= 0 && index < 3 ? g.args[slot][index] : 0;
}
long __cdecl StandinLiveObjects() { return g.liveObjects; }
long __cdecl StandinCoreReferences() {
    // Reads the count of the newest core, or 0 once that core is gone, even if an older one is
    // still alive. It takes no reference, so call it when no other thread can release the core.
    CoreObject* core = g_lastCore;
    return core ? core->References() : 0;
}
long __cdecl StandinReportCalls() { return g.reportCalls; }
long __cdecl StandinPerfPointReports() { return g.perfPointReports; }
long __cdecl StandinLastPerfPoint() { return g.lastPerfPoint; }
// Counts from module load and is not cleared by StandinReset.
long __cdecl StandinCreatedCores() { return g.createdCores; }
// Calls of the login host's slot, and the arguments of its slot 2.
long __cdecl StandinLoginSlotCalls(int slot) { return slot >= 0 && slot < 9 ? g.loginSlotCalls[slot].load() : -1; }
// Index 0 is the show argument and index 1 the mode of the last LoginShowDialog call; other
// indexes give 0.
long __cdecl StandinLoginArg(int index) { return index >= 0 && index < 2 ? g.loginArgs[index].load() : 0; }
// The window stays set across StandinReset, so a test that sets one should set it back to null
// when it is done.
void __cdecl StandinSetMainHWnd(HWND window) { g.mainWnd = window; }
}
