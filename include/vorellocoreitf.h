// Interfaces of the client's main module ("Vorello.dll") as this library
// calls them: the root objects and the core's operations in slot order
// (their ids are in vorelloids.h). Slots the library does not call keep their place
// so that the numbering matches the main module's table.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <objbase.h>
#include <oaidl.h>
#include <unknwn.h>

#include "vorelloids.h"

// Binds calls by table position: the compiler turns each method into an index, so declaration
// order and signatures are the whole contract, and a mismatch compiles and links without
// complaint. Control starts at the core, whose getters hand out further objects. The account, skin
// manager and report objects arrive there as IUnknown and have to be seen as their own interface
// before their later slots can be called. Each interface counts anew from 3, because IUnknown
// fills 0 to 2 with QueryInterface, AddRef and Release.
class ILoginHost;
// A forward declaration is enough here because just a pointer to it is passed. Code that reads its
// fields needs the full definition first. Keep the struct keyword in step with that definition,
// since MSVC encodes class and struct differently in decorated names.
struct SkinStatus;

// Adds no slots of its own, so this type lets a holder manage the lifetime or query for another
// interface and nothing more.
struct IUpgradeHostNew : public IUnknown {};
struct ISystemHangUpMonitor : public IUnknown {};

// The core object of the main module.
struct IVorelloCore : public IUnknown {
    // First slot after IUnknown's three. An entry's byte offset is its slot times the pointer
    // size: slot 3 lies at 12 in a 32-bit process and at 24 in a 64-bit one. Inserting, removing
    // or reordering a virtual here, even adding a virtual destructor, moves the entries after it.
    // The void** result has no type check, so the caller must supply the right pointer type
    // itself.
    virtual HRESULT STDMETHODCALLTYPE GetGlobalInterface(void** ppv) = 0;  // 3
    // The result is typed IUnknown, which reaches slots 0 to 2. GetSkinStatus is slot 5 of
    // ISkinMgr and needs that interface pointer.
    virtual HRESULT STDMETHODCALLTYPE GetSkinMgr(IUnknown** ppUnk) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE GetVlrMakerHost(void** ppv) = 0;  // 5
    virtual HRESULT STDMETHODCALLTYPE GetLyricHost(void** ppv) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE GetZVLPOneKeyDJHost(void** ppv) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE GetZVLPGetLDYDataHost(void** ppv) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE GetLoginHost(ILoginHost** ppHost) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE GetVorelloHost(IUnknown** ppUnk) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE GetVorelloSkinHost(IUnknown** ppUnk) = 0;  // 11
    // Source of the object described by IZVLPAccount below; its login, nick and GUID calls lie
    // beyond what the IUnknown type given here can reach.
    virtual HRESULT STDMETHODCALLTYPE GetZVLPAccount(IUnknown** ppUnk) = 0;  // 12
    virtual HRESULT STDMETHODCALLTYPE GetZVLPOthers(IUnknown** ppUnk) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE GetZVPHost(IUnknown** ppUnk) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE GetZVPMedia(IUnknown** ppUnk) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE GetCatMgr(IUnknown** ppUnk) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE GetZVLPLyric(IUnknown** ppUnk) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE GetZVLPReportStatInfo(IUnknown** ppUnk) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE GetHalvernProtocol(IUnknown** ppUnk) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE GetVorelloProtocolParser(IUnknown** ppUnk) = 0;  // 20
    virtual HRESULT STDMETHODCALLTYPE GetZVLPSong(IUnknown** ppUnk) = 0;  // 21
    virtual HRESULT STDMETHODCALLTYPE GetZVLPTips(IUnknown** ppUnk) = 0;  // 22
    virtual HRESULT STDMETHODCALLTYPE GetZVLPRandomMusic(IUnknown** ppUnk) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE GetZVLPUserlist(IUnknown** ppUnk) = 0;  // 24
    virtual HRESULT STDMETHODCALLTYPE GetZVLPRoamlist(IUnknown** ppUnk) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE GetZVLPPlayMV(IUnknown** ppUnk) = 0;  // 26
    // Source of the object described by IZVLPReport below, where ReportBehaviorData is slot 28.
    virtual HRESULT STDMETHODCALLTYPE GetZVLPReport(IUnknown** ppUnk) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE GetDirDialogHost(void** ppv) = 0;  // 28
    virtual HRESULT STDMETHODCALLTYPE GetZVLPPicture(IUnknown** ppUnk) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE GetPicManagerHost(IUnknown** ppUnk) = 0;  // 30
    virtual HRESULT STDMETHODCALLTYPE GetZVDataHost(IUnknown** ppUnk) = 0;  // 31
    virtual HRESULT STDMETHODCALLTYPE GetYVHost(IUnknown** ppUnk) = 0;  // 32
    virtual HRESULT STDMETHODCALLTYPE GetDeamonHWnd(HWND* phWnd) = 0;  // 33
    // Status and handle travel separately here, while the exported GetMainHWnd returns just the
    // HWND, so its callers do not see this HRESULT.
    virtual HRESULT STDMETHODCALLTYPE GetMainHWnd(HWND* phWnd) = 0;  // 34
    // The name is a BSTR, which keeps its byte length in the four bytes before the text. Build it
    // with SysAllocString or a wrapper; a plain wide string has no such prefix, and SysStringLen
    // on it would read unrelated memory.
    virtual HRESULT STDMETHODCALLTYPE GetCommonHwnd(HWND* phWnd, BSTR bstrName, int reserved) = 0;  // 35
    // Takes a plain zero-terminated string, unlike the BSTR of the slot above. The exported
    // DoAction returns void, so the HRESULT stops there.
    virtual HRESULT STDMETHODCALLTYPE DoAction(const wchar_t* command) = 0;  // 36
    // Returns a plain int, not an HRESULT, so SUCCEEDED and FAILED do not apply to it. The export
    // VorelloCoreCheckSync keeps the int.
    virtual int STDMETHODCALLTYPE CheckSync(long value) = 0;  // 37
    // The export VorelloCoreGetPersonalRuleID returns void, which leaves the value behind pId as
    // its callers' one result.
    virtual HRESULT STDMETHODCALLTYPE GetPersonalRuleID(long* pId) = 0;  // 38
    virtual HRESULT STDMETHODCALLTYPE SetWebFormWndAndGetID(unsigned int* pId) = 0;  // 39
    // unsigned long is 32 bits on Windows in 64-bit processes too, so song ids here range from 0
    // to 4294967295; a larger id would be cut before the call.
    virtual HRESULT STDMETHODCALLTYPE IsILikeSong(unsigned long songId, int* pLike, int* pState) = 0;  // 40
    virtual HRESULT STDMETHODCALLTYPE DoILikeOperation(int operation, unsigned long songId, int flag) = 0;  // 41
    virtual HRESULT STDMETHODCALLTYPE ClearILikeCache() = 0;  // 42
    virtual HRESULT STDMETHODCALLTYPE GetILikeStatus(int* pStatus) = 0;  // 43
    // The argument is passed by value, which copies the VARIANT structure but not what it points
    // to: a BSTR or interface inside is shared with the caller's VARIANT. Clearing both copies
    // would therefore release the same content twice.
    virtual HRESULT STDMETHODCALLTYPE CommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult) = 0;  // 44
    virtual HRESULT STDMETHODCALLTYPE GetCZVApiSvr(IUnknown** ppUnk) = 0;  // 45
    virtual HRESULT STDMETHODCALLTYPE GetZVApiCli(IUnknown** ppUnk) = 0;  // 46
    virtual HRESULT STDMETHODCALLTYPE GetCachedCookie(BSTR key1, BSTR key2, BSTR* pCookie) = 0;  // 47
    // The count is a reference, passed as an address like the three pointers before it, but it
    // must name a real int and cannot be left out with a null.
    virtual HRESULT STDMETHODCALLTYPE GetAllCachedCookie(BSTR* pText1, BSTR* pText2, BSTR* pText3, int& count) = 0;  // 48
    virtual HRESULT STDMETHODCALLTYPE GetZVPHostProxy(IUnknown** ppUnk) = 0;  // 49
    // Writes eight bytes, so the target must be a 64-bit variable; values above 4294967295 do not
    // fit an unsigned long.
    virtual HRESULT STDMETHODCALLTYPE GetWeakPexiUin(unsigned long long* pUin) = 0;  // 50
    virtual HRESULT STDMETHODCALLTYPE GetPexiMediaEncoderHost(IUnknown** ppUnk) = 0;  // 51
    virtual HRESULT STDMETHODCALLTYPE GetPexiMediaPlayerHost(IUnknown** ppUnk) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE GetVorelloPlayerHost(IUnknown** ppUnk) = 0;  // 53
    virtual HRESULT STDMETHODCALLTYPE GetDownloadRes(IUnknown** ppUnk) = 0;  // 54
    // Slots 55 to 74 are twenty placeholders that put GetLyricCgiFail at 75. The empty parameter
    // lists just fill the position. Under 32-bit __stdcall the callee removes its arguments, so
    // calling a slot through a wrong signature unbalances the stack; declare the real parameters
    // before using one. The numbered names also keep them distinct, because MSVC groups overloads
    // of one name together instead of leaving them in declaration order.
    virtual HRESULT STDMETHODCALLTYPE Unused55() = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE Unused56() = 0;  // 56
    virtual HRESULT STDMETHODCALLTYPE Unused57() = 0;  // 57
    virtual HRESULT STDMETHODCALLTYPE Unused58() = 0;  // 58
    virtual HRESULT STDMETHODCALLTYPE Unused59() = 0;  // 59
    virtual HRESULT STDMETHODCALLTYPE Unused60() = 0;  // 60
    virtual HRESULT STDMETHODCALLTYPE Unused61() = 0;  // 61
    virtual HRESULT STDMETHODCALLTYPE Unused62() = 0;  // 62
    virtual HRESULT STDMETHODCALLTYPE Unused63() = 0;  // 63
    virtual HRESULT STDMETHODCALLTYPE Unused64() = 0;  // 64
    virtual HRESULT STDMETHODCALLTYPE Unused65() = 0;  // 65
    virtual HRESULT STDMETHODCALLTYPE Unused66() = 0;  // 66
    virtual HRESULT STDMETHODCALLTYPE Unused67() = 0;  // 67
    virtual HRESULT STDMETHODCALLTYPE Unused68() = 0;  // 68
    virtual HRESULT STDMETHODCALLTYPE Unused69() = 0;  // 69
    virtual HRESULT STDMETHODCALLTYPE Unused70() = 0;  // 70
    virtual HRESULT STDMETHODCALLTYPE Unused71() = 0;  // 71
    virtual HRESULT STDMETHODCALLTYPE Unused72() = 0;  // 72
    virtual HRESULT STDMETHODCALLTYPE Unused73() = 0;  // 73
    virtual HRESULT STDMETHODCALLTYPE Unused74() = 0;  // 74
    virtual HRESULT STDMETHODCALLTYPE GetLyricCgiFail(int* pFail) = 0;  // 75
    // Five placeholders, 76 to 80, bring the next getter to 81.
    virtual HRESULT STDMETHODCALLTYPE Unused76() = 0;  // 76
    virtual HRESULT STDMETHODCALLTYPE Unused77() = 0;  // 77
    virtual HRESULT STDMETHODCALLTYPE Unused78() = 0;  // 78
    virtual HRESULT STDMETHODCALLTYPE Unused79() = 0;  // 79
    virtual HRESULT STDMETHODCALLTYPE Unused80() = 0;  // 80
    virtual HRESULT STDMETHODCALLTYPE GetZVLPSearchByFingerPrint(IUnknown** ppUnk) = 0;  // 81
    virtual HRESULT STDMETHODCALLTYPE Unused82() = 0;  // 82
    virtual HRESULT STDMETHODCALLTYPE Unused83() = 0;  // 83
    virtual HRESULT STDMETHODCALLTYPE Unused84() = 0;  // 84
    virtual HRESULT STDMETHODCALLTYPE GetSongRecognitionHost(IUnknown** ppUnk) = 0;  // 85
    virtual HRESULT STDMETHODCALLTYPE GetNotifyModuleErrorCode(IUnknown** ppUnk) = 0;  // 86
    // CStringW is a C++ class and not a COM type, so both modules must be built with the same idea
    // of its layout. The caller passes a constructed string, not raw memory.
    virtual HRESULT STDMETHODCALLTYPE GetUrlByPos(const wchar_t* position, CStringW* pUrl) = 0;  // 87
    // Takes the three pointers by value, whereas the export of the same name takes references to
    // pointers, so callers of the export need named variables and cannot pass literals directly.
    virtual HRESULT STDMETHODCALLTYPE ShowYVMessageBox(const wchar_t* title, const wchar_t* text, const wchar_t* buttons) = 0;  // 88
};

// The account interface, as far as the account queries use it.
struct IZVLPAccount : public IUnknown {
    // Numbering restarts for this table: 3 to 7 are held so that GetLoginInfo falls on 8.
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    // The main module's login record, which it keeps (see logincheck.cpp).
    virtual HRESULT STDMETHODCALLTYPE GetLoginInfo(void** ppRecord) = 0;  // 8
    // Starts a token refresh; its outcome is posted as "Notify_OnRefreshToen".
    virtual HRESULT STDMETHODCALLTYPE RefreshToken() = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    // The target must be 64 bits wide, as for GetWeakPexiUin of the core.
    virtual HRESULT STDMETHODCALLTYPE get_PexiUin(unsigned long long* pUin) = 0;  // 14
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PexiNick(BSTR* pNick) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GUID(BSTR* pGuid) = 0;  // 18
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    // Together with the line above, these hold slots 19 to 33, fifteen in all, ahead of
    // GetInAllExp at 34.
    virtual HRESULT STDMETHODCALLTYPE Unused20() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused21() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused23() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused25() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused26() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused27() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused28() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused29() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused30() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused31() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused32() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused33() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInAllExp(int* pValue) = 0;  // 34
    // Takes long* where the slot before takes int*. Both are 32 bits on Windows, but C++ treats
    // the pointer types as different, so the variables are not interchangeable without a cast.
    virtual HRESULT STDMETHODCALLTYPE GetPassValue(long* pValue) = 0;  // 35
};

// The skin manager, as far as the library uses it.
struct ISkinMgr : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    // Yields a pointer to the status structure rather than filling one supplied by the caller,
    // hence the double pointer.
    virtual HRESULT STDMETHODCALLTYPE GetSkinStatus(SkinStatus** ppStatus) = 0;  // 5
};

// The report interface, as far as the library uses it.
struct IZVLPReport : public IUnknown {
    // Twenty-five placeholders, 3 to 27, stand before the one report call used; dropping one would
    // send that call to slot 27.
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused20() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused21() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused23() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused25() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused26() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused27() = 0;
    // All three parameters are non-const references: callers need named CStringW and int
    // variables, and the callee is able to change them, so do not assume they keep their values
    // afterwards.
    virtual HRESULT STDMETHODCALLTYPE ReportBehaviorData(CStringW& key, CStringW& value, int& type) = 0;  // 28
};
