// The bridge to the maker's messaging client (its local automation server)
// and to its PC security suite: the logged-in accounts, their properties and
// rich status, the suite's install folder and its install request.
//
// Every function runs on the caller's thread, which must have COM
// initialised; none throws. Each walk over the messaging client's objects
// stops after kMaxPexiWalk objects (logged).
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <oaidl.h>
#include <atlstr.h>

#include <string>
#include <vector>

// Ids of the messaging client's automation objects.
inline constexpr CLSID CLSID_PexiMainCreator = {0x537042B0, 0x0894, 0x461D, {0x92, 0x81, 0xC6, 0x27, 0x75, 0x90, 0x37, 0xD0}};
inline constexpr IID IID_IPexiMainCreator = {0xEADD9D03, 0x5006, 0x45D9, {0xA8, 0x96, 0xAF, 0xD4, 0xDA, 0x15, 0xF7, 0x36}};
inline constexpr IID IID_IPexiAPI = {0x0ED56320, 0x44F0, 0x4D61, {0xBB, 0xE3, 0x41, 0xB6, 0xC7, 0xA0, 0x39, 0x73}};
inline constexpr IID IID_IPexiParams = {0x3AAD4D79, 0x6D04, 0x4B05, {0xBF, 0x23, 0xED, 0x5C, 0xC2, 0x29, 0x64, 0x00}};
inline constexpr IID IID_IPexiLogicObject = {0xD82A0509, 0xF5E0, 0x4C02, {0x85, 0x5B, 0x02, 0x89, 0x8F, 0x74, 0xF4, 0x84}};

// The creator object (slot 3 GetIMObject, slot 4 EnumIMObject).
struct IPexiMainCreator : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIMObject(VARIANT kind, VARIANT uin, VARIANT flag, IDispatch** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumIMObject(IDispatch* previous, IDispatch** next) = 0;
};

// The IM objects' interfaces derive from IDispatch (slots 3 to 6); the slots
// the library does not call are kept as placeholders so that each operation
// it calls sits in its own slot.
struct IPexiAPI : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(VARIANT* property) = 0;           // 7
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;                                 // 8
    virtual HRESULT STDMETHODCALLTYPE GetObj(VARIANT name, IDispatch** object) = 0;  // 9
};

struct IPexiParams : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;                              // 7
    virtual HRESULT STDMETHODCALLTYPE GetValue(VARIANT name, VARIANT* value) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE SetValue(VARIANT name, VARIANT value) = 0;   // 9
};

struct IPexiLogicObject : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;                                            // 7
    virtual HRESULT STDMETHODCALLTYPE Call(long command, VARIANT argument, VARIANT* result) = 0;  // 8
};

namespace ZV {

// Upper bound on the objects one walk looks at.
enum { kMaxPexiWalk = 1000 };

// One logged-in account of the messaging client.
struct VC_API PexiInfo {
    PexiInfo();
    PexiInfo(unsigned long long uin, const std::wstring& nick, unsigned int face, unsigned short stat);

    unsigned long long m_uUin;
    std::wstring m_strNick;
    unsigned int m_uFace;
    unsigned short m_uStat;
    std::wstring m_strText;  // not filled here; copied with the record
};

// The account number of a property bag: "UUin" (VT_UI4 or VT_UI8, its low 32
// bits), else "Uin" (VT_I4 or VT_UI8, its low 32 bits widened with zeros).
VC_API int GetPexiUin(IPexiParams* pParams, unsigned long long& uin);
VC_API unsigned long long FindFirstPexi();
VC_API unsigned long GetPexiProcessID(unsigned long long uin);
// At most five account numbers, comma-separated; "0" and 0 without any.
VC_API int GetPexiAPIUinStr(CString& text);
VC_API unsigned long GetRunningPexiVersion(unsigned long long uin, int* flag);
VC_API HRESULT GetPexiInfo(IDispatch* pDisp, PexiInfo& info);
VC_API HRESULT GetPexiInfo(unsigned long long uin, PexiInfo& info);
// Online accounts (status other than 20), at most ten, by account number.
VC_API HRESULT EnumOnlinePexi(std::vector<PexiInfo>& list);
VC_API CString GetPexiSignature(unsigned long long uin);
// 0, or the number of the step that failed (1 to 9).
VC_API int CallPexiAPIRichStatue(unsigned long long uin, int command, long rsid, CString data,
                                 CString internationalData, int allOthers);
VC_API bool SortByPexiUin(const PexiInfo& a, const PexiInfo& b);

}  // namespace ZV

namespace vorello {

// The music client's logged-in account number: the account interface's, else
// the core's weak account number (operation 50); 0 when neither is known.
VC_API unsigned long long GetPexiUinEx();
// The security suite's install folder (HKLM "SOFTWARE\Halvern\PexiWardex",
// "InstallDir", at most 512 bytes); 1 when read.
VC_API int _ZVGetInstallDir(CString& dir);
// Whether a process of that lower-case file name runs; the first call's
// answer is kept for the process.
VC_API int IsRunSpecifiedProcess(CString exeName);
// Sends the install request record to the security suite's window.
VC_API void SendInstallWardexMsg(unsigned long value);

}  // namespace vorello
