// Getters of the main module's host interfaces, its windows and account,
// and the cached cookies. Each makes sure the core exists and calls one of
// its operations on the caller's thread.
#pragma once
#include "vcexport.h"
#include "vorellocoreitf.h"
#include "vorellointerface_common.h"

#include <atlstr.h>
#include <windows.h>

#include <vector>

// Plug-in interfaces of the client's modules (plain abstract classes, not COM).
// Their objects are built by the client's own compiler, where a virtual
// destructor takes one slot (under GCC it takes two): a placeholder holds the
// destructor's slot so that every operation sits where the client put it. The
// library never deletes such an object.
class VC_API ILoginHost {
public:
    ILoginHost();
    ILoginHost(const ILoginHost&);
    ILoginHost(ILoginHost&&);
    virtual void DestructorSlot();  // 0: the client's destructor; never called
    virtual int Reserved1() = 0;
    virtual int ShowLoginDialog(int show, int mode) = 0;  // 2
    virtual int Reserved3() = 0;
    virtual int Reserved4() = 0;
    virtual int Reserved5() = 0;
    virtual int Reserved6() = 0;
    virtual int Reserved7() = 0;
    virtual int Reserved8() = 0;

protected:
    ~ILoginHost();
};

class VC_API ILyricHost {
public:
    ILyricHost();
    ILyricHost(const ILyricHost&);
    ILyricHost(ILyricHost&&);
    virtual int Op0() = 0;
    virtual int Op1() = 0;
    virtual int Op2() = 0;
    virtual int Op3() = 0;
    virtual int Op4() = 0;
    virtual int Op5() = 0;
    virtual int Op6() = 0;
    virtual int Op7() = 0;
    virtual int Op8() = 0;
    virtual int Op9() = 0;
    virtual int Op10() = 0;
    virtual int Op11() = 0;
    virtual int Op12() = 0;
    virtual int Op13() = 0;
    virtual int Op14() = 0;
    virtual int Op15() = 0;
    virtual int Op16() = 0;
};

class VC_API ILyricRenderFactory {
public:
    ILyricRenderFactory();
    ILyricRenderFactory(const ILyricRenderFactory&);
    ILyricRenderFactory(ILyricRenderFactory&&);
    virtual int Op0() = 0;
    virtual int Op1() = 0;
    virtual int Op2() = 0;
    virtual int Op3() = 0;
    virtual int Op4() = 0;
    virtual int Op5() = 0;
    virtual int Op6() = 0;
    virtual int Op7() = 0;
    virtual int Op8() = 0;
    virtual int Op9() = 0;
    virtual int Op10() = 0;
    virtual int Op11() = 0;
    virtual int Op12() = 0;
    virtual int Op13() = 0;
    virtual int Op14() = 0;
    virtual int Op15() = 0;
    virtual int Op16() = 0;
    virtual int Op17() = 0;
    virtual int Op18() = 0;
    virtual int Op19() = 0;
    virtual int Op20() = 0;
    virtual int Op21() = 0;
    virtual int Op22() = 0;
    virtual int Op23() = 0;
    virtual int Op24() = 0;
};

// Host interfaces the library hands out without calling them.
struct IVlrMakerHost : public IUnknown {};
struct IZVLPOneKeyDJ : public IUnknown {};
struct IZVLPGetLDYData : public IUnknown {};
struct IVorelloHost : public IUnknown {};
struct IVorelloSkinHost : public IUnknown {};
struct IZVLPOthers : public IUnknown {};
struct IZVPHost : public IUnknown {};
struct IZVPMedia : public IUnknown {};
struct IZVCatMgr : public IUnknown {};
struct IZVLPLyric : public IUnknown {};
struct IZVLPReportStatInfo : public IUnknown {};
struct IHalvernProtocol : public IUnknown {};
struct IVorelloProtocolParser : public IUnknown {};
struct IZVLPSong : public IUnknown {};
struct IZVLPTips : public IUnknown {};
struct IZVLPRandomMusic : public IUnknown {};
struct IZVLPUserlist : public IUnknown {};
struct IZVLPRoamlist : public IUnknown {};
struct IZVLPPlayMV : public IUnknown {};
struct IDirDialogHost : public IUnknown {};
struct IZVLPPicture : public IUnknown {};
struct IPicManagerHost : public IUnknown {};
// The client's data host; only the operations the library calls are named.
struct IZVDataHost : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    // Slot 9: the local file of a catalogue song of one file kind (a path,
    // possibly empty).
    virtual HRESULT STDMETHODCALLTYPE GetLocalSongPath(unsigned __int64 songId, BSTR* path, int fileKind, int option) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    // Slot 12: the song's recorded local file is gone.
    virtual HRESULT STDMETHODCALLTYPE LocalSongMissing(unsigned __int64 songId) = 0;
};
struct IYVHost : public IUnknown {};
struct ICZVApiSvr : public IUnknown {};
struct IZVApiCli : public IUnknown {};
struct IZVPHostProxy : public IUnknown {};
struct IZVPEncoder : public IUnknown {};
struct IZVPlayer : public IUnknown {};
struct IVorelloPlayerHost : public IUnknown {};
struct IDownloadRes : public IUnknown {};
struct IZVLPSearchByFingerPrint : public IUnknown {};
struct ISongRecogntionHost : public IUnknown {};
struct INotifyModuleErrorCode : public IUnknown {};

// Interface getters: a query getter returns the core operation's HRESULT (test
// the pointer too); a direct getter passes the out pointer to the core.
VC_API HRESULT GetISkinMgr(ISkinMgr** pp);
VC_API HRESULT GetIVlrMakerHost(IVlrMakerHost** pp);
VC_API HRESULT GetILyricHost(ILyricHost** pp);
VC_API HRESULT GetIZVLPOneKeyDJHost(IZVLPOneKeyDJ** pp);
VC_API HRESULT GetIZVLPGetLDYDataHost(IZVLPGetLDYData** pp);
VC_API HRESULT GetILoginHost(ILoginHost** pp);
VC_API HRESULT GetIVorelloHost(IVorelloHost** pp);
VC_API HRESULT GetIVorelloSkinHost(IVorelloSkinHost** pp);
VC_API HRESULT GetIZVLPAccount(IZVLPAccount** pp);
VC_API HRESULT GetIZVLPOthers(IZVLPOthers** pp);
VC_API HRESULT GetIZVPHost(IZVPHost** pp);
VC_API HRESULT GetIZVPMedia(IZVPMedia** pp);
VC_API HRESULT GetICatMgr(IZVCatMgr** pp);
VC_API HRESULT GetIZVLPLyric(IZVLPLyric** pp);
VC_API HRESULT GetIZVLPReportStatInfo(IZVLPReportStatInfo** pp);
VC_API HRESULT GetIHalvernProtocol(IHalvernProtocol** pp);
VC_API HRESULT GetIVorelloProtocolParser(IVorelloProtocolParser** pp);
VC_API HRESULT GetIZVLPSong(IZVLPSong** pp);
VC_API HRESULT GetIZVLPTips(IZVLPTips** pp);
VC_API HRESULT GetIZVLPRandomMusic(IZVLPRandomMusic** pp);
VC_API HRESULT GetIZVLPUserlist(IZVLPUserlist** pp);
VC_API HRESULT GetIZVLPRoamlist(IZVLPRoamlist** pp);
VC_API HRESULT GetIZVLPPlayMV(IZVLPPlayMV** pp);
VC_API HRESULT GetIZVLPReport(IZVLPReport** pp);
VC_API HRESULT GetIDirDialogHost(IDirDialogHost** pp);
VC_API HRESULT GetIZVLPPicture(IZVLPPicture** pp);
VC_API HRESULT GetIPicManagerHost(IPicManagerHost** pp);
VC_API HRESULT GetIZVDataHost(IZVDataHost** pp);
VC_API HRESULT GetIYVHost(IYVHost** pp);
VC_API HRESULT GetICZVApiSvr(ICZVApiSvr** pp);
VC_API HRESULT GetIZVApiCli(IZVApiCli** pp);
VC_API HRESULT GetIZVPHostProxy(IZVPHostProxy** pp);
VC_API HRESULT GetIPexiMediaEncoderHost(IZVPEncoder** pp);
VC_API HRESULT GetIPexiMediaPlayerHost(IZVPlayer** pp);
VC_API HRESULT GetIVorelloPlayerHost(IVorelloPlayerHost** pp);
VC_API HRESULT GetIDownloadRes(IDownloadRes** pp);
VC_API HRESULT GetIZVLPSearchByFingerPrint(IZVLPSearchByFingerPrint** pp);
VC_API HRESULT GetISongRecognitionHost(ISongRecogntionHost** pp);
VC_API HRESULT GetINotifyModuleErrorCode(INotifyModuleErrorCode** pp);

// Windows of the client by name; null when there is none.
VC_API HWND GetCommonHwnd(const wchar_t* name);
VC_API HWND GetPlugInHwnd();
VC_API HWND GetMainPlayerSafeHwnd();
VC_API HWND GetMainContainerSafeHwnd();
VC_API HWND GetMainPortalSafeHwnd();
VC_API HWND GetDeamonHWnd();
VC_API SkinStatus* GetSkinStatus();

// The logged-in account; 0 or "" on any failure.
VC_API unsigned long long GetPexiUin();
VC_API CString GetPexiNick();
VC_API CString GetGUID();
VC_API int IsInAllExp();
VC_API long GetPassValue();

// Cookies of the main module's cache.
VC_API void GetCachedCookie(CString key1, CString key2, CString& cookie);
// ANSI form: 0 when the cookie and its zero fit in size, else the size needed.
VC_CAPI int __cdecl GetCachedCookieA(const char* key1, const char* key2, char* buffer, int size);
VC_API void GetAllCachedCookie(std::vector<CString>& first, std::vector<CString>& second,
                               std::vector<CString>& third, int& count);

VC_API HRESULT ReportBehaviorData(CStringW& key, CStringW& value, int& type);
