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
class VC_API ILoginHost {
public:
    ILoginHost();
    ILoginHost(const ILoginHost&);
    ILoginHost(ILoginHost&&);
    virtual ~ILoginHost();
    virtual int Reserved1() = 0;
    virtual int ShowLoginDialog(int show, int mode) = 0;
    virtual int Reserved3() = 0;
    virtual int Reserved4() = 0;
    virtual int Reserved5() = 0;
    virtual int Reserved6() = 0;
    virtual int Reserved7() = 0;
    virtual int Reserved8() = 0;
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

inline constexpr IID IID_ISkinMgr = {0x445EE0F4, 0x23A0, 0x4C8D, {0x9B, 0xA7, 0x45, 0xCA, 0xB3, 0xC7, 0x36, 0xEE}};
inline constexpr IID IID_IVorelloHost = {0x09B19950, 0x4463, 0x4B96, {0xA7, 0x41, 0x79, 0xF6, 0xDB, 0x12, 0x16, 0x93}};
inline constexpr IID IID_IVorelloSkinHost = {0x1514D1E0, 0x548F, 0x4F17, {0xB6, 0x4B, 0x1C, 0x91, 0xA6, 0xC9, 0x03, 0x82}};
inline constexpr IID IID_IZVLPAccount = {0x258B1F58, 0x93D7, 0x4C53, {0x90, 0xDF, 0x8E, 0x4C, 0x94, 0x6E, 0xFD, 0x74}};
inline constexpr IID IID_IZVLPOthers = {0x737F91E6, 0x2AF6, 0x42AE, {0x88, 0x27, 0x6F, 0x0B, 0xD8, 0x4D, 0xED, 0x5C}};
inline constexpr IID IID_IZVPHost = {0xF2ADB7CE, 0xE637, 0x43CB, {0x8A, 0x1D, 0xB5, 0x79, 0x6F, 0x80, 0xC6, 0x96}};
inline constexpr IID IID_IZVPMedia = {0x75DED306, 0x41F2, 0x4C9A, {0x99, 0x65, 0xD7, 0x1A, 0x12, 0xC4, 0x57, 0xC9}};
inline constexpr IID IID_IZVCatMgr = {0x2BB9D4E1, 0xF84A, 0x47E5, {0x8B, 0x0A, 0x5E, 0x16, 0x6E, 0x27, 0x30, 0x6E}};
inline constexpr IID IID_IZVLPLyric = {0xB1F21F92, 0x8F87, 0x42CA, {0x9D, 0xAD, 0x33, 0x60, 0x90, 0xCB, 0xAA, 0x24}};
inline constexpr IID IID_IZVLPReportStatInfo = {0x15164845, 0x31B7, 0x4F5A, {0x96, 0xBF, 0x83, 0x77, 0x56, 0x5E, 0x18, 0xBE}};
inline constexpr IID IID_IHalvernProtocol = {0x6A8D90FB, 0x7FEB, 0x47EE, {0xA9, 0x61, 0xC1, 0x58, 0xE0, 0x3E, 0x3C, 0xF7}};
inline constexpr IID IID_IVorelloProtocolParser = {0xE0D405D2, 0x1977, 0x47D2, {0x92, 0x88, 0x64, 0xAC, 0x0B, 0x9E, 0x4E, 0x7F}};
inline constexpr IID IID_IZVLPSong = {0xA83B4D98, 0xBBCF, 0x416A, {0xA3, 0xA9, 0x85, 0xDB, 0x7C, 0x4B, 0x86, 0xD9}};
inline constexpr IID IID_IZVLPTips = {0x9B6C871E, 0x6461, 0x4002, {0x88, 0x2F, 0xA2, 0x88, 0xD4, 0x3E, 0x04, 0x68}};
inline constexpr IID IID_IZVLPRandomMusic = {0xA6AFAB76, 0x1F01, 0x4300, {0xA7, 0xC6, 0x37, 0x9C, 0x4A, 0xB0, 0x88, 0xD0}};
inline constexpr IID IID_IZVLPUserlist = {0x45E9E2D5, 0x3E30, 0x431E, {0x93, 0x98, 0xAD, 0x7D, 0xA6, 0x6E, 0x83, 0x59}};
inline constexpr IID IID_IZVLPRoamlist = {0x0E3E27E9, 0x0CFC, 0x4730, {0xB3, 0x13, 0x6D, 0x7E, 0x47, 0x5B, 0x62, 0xC8}};
inline constexpr IID IID_IZVLPPlayMV = {0x648F78EE, 0x1415, 0x4573, {0x8A, 0x65, 0x89, 0x0D, 0x95, 0x97, 0x24, 0xD7}};
inline constexpr IID IID_IZVLPReport = {0x105C2787, 0xEE35, 0x42A0, {0xAB, 0x5A, 0x5F, 0xEB, 0xCD, 0xB0, 0xAC, 0xF9}};
inline constexpr IID IID_IZVLPPicture = {0x065D8D71, 0x43CC, 0x4989, {0x8B, 0xCE, 0x1C, 0xDC, 0xB9, 0x86, 0x59, 0x9F}};
inline constexpr IID IID_IPicManagerHost = {0xF8587BA6, 0x499B, 0x455C, {0xBA, 0x03, 0x76, 0xC0, 0x96, 0x58, 0xAC, 0x05}};
inline constexpr IID IID_IZVDataHost = {0x5A705767, 0xDD6C, 0x4043, {0xBC, 0x0C, 0x83, 0xF3, 0x5A, 0x72, 0x36, 0xE5}};
inline constexpr IID IID_IYVHost = {0xCF1FBB48, 0x27E7, 0x49A7, {0xB9, 0xCF, 0x73, 0xD8, 0xFA, 0xDC, 0x32, 0x24}};
inline constexpr IID IID_ICZVApiSvr = {0x612432E5, 0x75F6, 0x44DE, {0xBB, 0xAB, 0x73, 0x6D, 0x28, 0xE2, 0xAE, 0x30}};
inline constexpr IID IID_IZVApiCli = {0x5C7C91AC, 0x4425, 0x41A2, {0x9B, 0x4A, 0x69, 0x2F, 0x7C, 0x68, 0x71, 0xA9}};
inline constexpr IID IID_IZVPHostProxy = {0x8928A192, 0xC8F1, 0x4F53, {0xBD, 0x9D, 0x2C, 0xAB, 0x38, 0xE1, 0x54, 0xC0}};
inline constexpr IID IID_IZVPEncoder = {0xB1CAE1A3, 0x1509, 0x4136, {0x9F, 0xA0, 0x37, 0x2F, 0x83, 0xB0, 0x31, 0xED}};
inline constexpr IID IID_IZVPlayer = {0x24545691, 0x13AA, 0x4A32, {0x8C, 0x13, 0xF9, 0x9F, 0x6F, 0x3A, 0x54, 0xC1}};
inline constexpr IID IID_IVorelloPlayerHost = {0x7B16BC9B, 0x89F2, 0x4D21, {0x9A, 0x95, 0x16, 0x3A, 0x02, 0xE0, 0x78, 0x23}};
inline constexpr IID IID_IDownloadRes = {0x79EEB266, 0x82AB, 0x4FA4, {0xA3, 0x6B, 0x92, 0xCC, 0xF1, 0xF6, 0xDC, 0x19}};
inline constexpr IID IID_IZVLPSearchByFingerPrint = {0x3A2EAE76, 0xEFEE, 0x4987, {0xB8, 0xD7, 0x54, 0xDF, 0xF7, 0xCA, 0xDC, 0xBE}};
inline constexpr IID IID_ISongRecogntionHost = {0x288AC505, 0x8933, 0x4760, {0x98, 0x62, 0xFE, 0x73, 0x7A, 0x52, 0x38, 0x94}};
inline constexpr IID IID_INotifyModuleErrorCode = {0xBDBEFB1A, 0xB767, 0x48AF, {0xB5, 0xC7, 0x8F, 0x3D, 0x3E, 0x36, 0xFE, 0x47}};
// Class id of the API client object in "VorelloApi.dll".
inline constexpr CLSID CLSID_ZVApiCli = {0xF5CFF21E, 0x1B2F, 0x4D78, {0x98, 0xB9, 0xCB, 0x38, 0x21, 0x34, 0x5D, 0x03}};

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
