// The bridge to the maker's messaging client and its security suite.
#include "include/pexibridge.h"

#include <atlcomcli.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stack>

#include "include/commoninterface.h"
#include "include/handles.h"
#include "include/loger.h"
#include "include/osversion.h"
#include "include/signature.h"
#include "include/vorellocoreitf.h"
#include "include/vorellointerface_common.h"
#include "include/zvconvert.h"

namespace {

bool Fail(int line, const wchar_t* expression) {
    vorello::ReportAssert(__FILE__, line, expression);
    return false;
}
#define PEXI_CHECK(expr, text) ((expr) ? true : Fail(__LINE__, text))

CComVariant Name(const wchar_t* name) { return CComVariant(name); }

CComVariant Int(long value) {
    CComVariant v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

CComVariant UInt64(unsigned long long value) {
    CComVariant v;
    V_VT(&v) = VT_UI8;
    V_UI8(&v) = value;
    return v;
}

HRESULT CreateCreator(CComPtr<IPexiMainCreator>& creator) {
    HRESULT hr = CoCreateInstance(CLSID_PexiMainCreator, nullptr, CLSCTX_LOCAL_SERVER, IID_IPexiMainCreator,
                                  reinterpret_cast<void**>(&creator));
    if (SUCCEEDED(hr) && !creator) hr = E_FAIL;
    return hr;
}

// The IM objects of the creator in walk order: handle(object) returns false
// to end the walk. Gives the first EnumIMObject's result.
template <class F>
HRESULT Walk(IPexiMainCreator* creator, F handle, void (*onFirst)(HRESULT) = nullptr) {
    IDispatch* next = nullptr;
    const HRESULT first = creator->EnumIMObject(nullptr, &next);
    if (onFirst) onFirst(first);
    HRESULT hr = first;
    int seen = 0;
    while (SUCCEEDED(hr) && next) {
        CComPtr<IDispatch> current;
        current.Attach(next);
        next = nullptr;
        if (++seen > ZV::kMaxPexiWalk) {
            vorello::WriteLog(1, 4, L"Pexi walk ended after %d objects", (int)ZV::kMaxPexiWalk);
            break;
        }
        if (!handle(current.p)) break;
        hr = creator->EnumIMObject(current, &next);
    }
    if (next) next->Release();  // a failure that still handed an object
    return first;
}

enum Account { kNoApi, kSkip, kRead };

// The property bag and account number of one IM object.
Account AccountOf(IDispatch* object, CComPtr<IPexiParams>& bag, unsigned long long& uin) {
    CComPtr<IPexiAPI> api;
    if (FAILED(object->QueryInterface(IID_IPexiAPI, reinterpret_cast<void**>(&api))) || !api) return kNoApi;
    CComVariant property;
    if (FAILED(api->GetProperty(&property)) || V_VT(&property) != VT_DISPATCH || !V_DISPATCH(&property)) return kSkip;
    if (FAILED(V_DISPATCH(&property)->QueryInterface(IID_IPexiParams, reinterpret_cast<void**>(&bag))) || !bag)
        return kSkip;
    return ZV::GetPexiUin(bag, uin) ? kRead : kSkip;
}

HRESULT ObjectOf(IPexiAPI* api, const wchar_t* name, CComPtr<IDispatch>& object) {
    HRESULT hr = api->GetObj(Name(name), &object);
    if (SUCCEEDED(hr) && !object) hr = E_FAIL;
    return hr;
}

template <class T>
bool QueryOf(IUnknown* from, const IID& iid, CComPtr<T>& to) {
    return from && SUCCEEDED(from->QueryInterface(iid, reinterpret_cast<void**>(&to))) && to;
}

}  // namespace

namespace ZV {

PexiInfo::PexiInfo() : m_uUin(0), m_uFace(0), m_uStat(0) {}

PexiInfo::PexiInfo(unsigned long long uin, const std::wstring& nick, unsigned int face, unsigned short stat)
    : m_uUin(uin), m_strNick(nick), m_uFace(face), m_uStat(stat) {}

bool SortByPexiUin(const PexiInfo& a, const PexiInfo& b) { return a.m_uUin < b.m_uUin; }

int GetPexiUin(IPexiParams* pParams, unsigned long long& uin) {
    uin = 0;
    if (!PEXI_CHECK(pParams, L"0 != pParams")) return 0;
    CComVariant value;
    if (SUCCEEDED(pParams->GetValue(Name(L"UUin"), &value)) && (V_VT(&value) == VT_UI4 || V_VT(&value) == VT_UI8)) {
        uin = V_UI4(&value);
        return 1;
    }
    value.Clear();
    HRESULT hr = pParams->GetValue(Name(L"Uin"), &value);
    if (SUCCEEDED(hr) && (V_VT(&value) == VT_I4 || V_VT(&value) == VT_UI8)) {
        // The low 32 bits as an unsigned number: account numbers of 2^31 and
        // more must not turn negative.
        uin = static_cast<unsigned long>(V_I4(&value));
        return 1;
    }
    Fail(__LINE__, L"VT_I4 == vValue.vt || VT_UI8 == vValue.vt");
    return 0;
}

unsigned long long FindFirstPexi() {
    CComPtr<IPexiMainCreator> creator;
    if (FAILED(CreateCreator(creator))) return 0;
    unsigned long long found = 0;
    Walk(creator, [&](IDispatch* object) {
        CComPtr<IPexiParams> bag;
        unsigned long long uin = 0;
        if (AccountOf(object, bag, uin) == kRead) found = uin;
        return false;
    });
    return found;
}

unsigned long GetPexiProcessID(unsigned long long uin) {
    CComPtr<IPexiMainCreator> creator;
    if (!PEXI_CHECK(SUCCEEDED(CreateCreator(creator)), L"(((HRESULT)(hr)) >= 0) && pMainCreator")) return 0;
    unsigned long pid = 0;
    Walk(creator, [&](IDispatch* object) {
        CComPtr<IPexiParams> bag;
        unsigned long long number = 0;
        const Account a = AccountOf(object, bag, number);
        if (a == kNoApi) return false;
        if (a != kRead || number != uin) return true;
        CComVariant value;
        if (SUCCEEDED(bag->GetValue(Name(L"ProcessID"), &value)) && V_VT(&value) == VT_I4)
            pid = static_cast<unsigned long>(V_I4(&value));
        return false;
    });
    return pid;
}

int GetPexiAPIUinStr(CString& text) {
    std::vector<unsigned long long> numbers;
    CComPtr<IPexiMainCreator> creator;
    if (SUCCEEDED(CreateCreator(creator))) {
        Walk(creator, [&](IDispatch* object) {
            CComPtr<IPexiParams> bag;
            unsigned long long uin = 0;
            if (AccountOf(object, bag, uin) == kRead) numbers.push_back(uin);
            return numbers.size() < 5;
        });
    }
    if (numbers.empty()) {
        text = L"0";
        return 0;
    }
    text.Format(L"%I64u", numbers[0]);
    for (size_t i = 1; i < numbers.size(); ++i) {
        CString more;
        more.Format(L"%s,%I64u", text.GetString(), numbers[i]);
        text = more;
    }
    return 1;
}

unsigned long GetRunningPexiVersion(unsigned long long uin, int* flag) {
    if (uin == 0) return 0;
    CComPtr<IPexiMainCreator> creator;
    if (FAILED(CreateCreator(creator))) return 0;
    unsigned long version = 0;
    Walk(creator, [&](IDispatch* object) {
        CComPtr<IPexiParams> bag;
        unsigned long long number = 0;
        if (AccountOf(object, bag, number) != kRead || number != uin) return true;
        CComVariant value;
        bag->GetValue(Name(L"Version"), &value);
        version = V_UI4(&value);
        if (version == 0 && flag) *flag = 1;
        return false;
    });
    return version;
}

HRESULT GetPexiInfo(IDispatch* pDisp, PexiInfo& info) {
    if (!PEXI_CHECK(pDisp, L"pDisp")) return E_FAIL;
    CComPtr<IDispatch> hold(pDisp);
    CComPtr<IPexiAPI> api;
    HRESULT hr = pDisp->QueryInterface(IID_IPexiAPI, reinterpret_cast<void**>(&api));
    if (!PEXI_CHECK(SUCCEEDED(hr) && api, L"(((HRESULT)(hr)) >= 0) && pPexiAPI")) return E_FAIL;
    CComVariant property;
    hr = api->GetProperty(&property);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&property) == VT_DISPATCH && V_DISPATCH(&property),
                    L"(((HRESULT)(hr)) >= 0) && VT_DISPATCH == vPorerty.vt"))
        return E_FAIL;
    CComPtr<IPexiParams> bag;
    if (!PEXI_CHECK(QueryOf(V_DISPATCH(&property), IID_IPexiParams, bag), L"pParams")) return E_FAIL;
    CComVariant nick, face, stat;
    hr = bag->GetValue(Name(L"Nick"), &nick);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&nick) == VT_BSTR, L"(((HRESULT)(hr)) >= 0) && vPexiName.vt == VT_BSTR"))
        return E_FAIL;
    hr = bag->GetValue(Name(L"Face"), &face);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&face) == VT_I4, L"(((HRESULT)(hr)) >= 0) && vPexiFace.vt == VT_I4"))
        return E_FAIL;
    hr = bag->GetValue(Name(L"Stat"), &stat);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&stat) == VT_I2, L"(((HRESULT)(hr)) >= 0) && vPexiStat.vt == VT_I2"))
        return E_FAIL;
    unsigned long long uin = 0;
    if (!PEXI_CHECK(GetPexiUin(bag, uin), L"GetPexiUin(pParams, oPexiInfo.m_uUin)")) return E_FAIL;
    info.m_uUin = uin;
    info.m_strNick = V_BSTR(&nick) ? V_BSTR(&nick) : L"";
    info.m_uFace = static_cast<unsigned int>(V_I4(&face));
    info.m_uStat = static_cast<unsigned short>(V_I2(&stat));
    return S_OK;
}

HRESULT GetPexiInfo(unsigned long long uin, PexiInfo& info) {
    CComPtr<IPexiMainCreator> creator;
    if (!PEXI_CHECK(SUCCEEDED(CreateCreator(creator)), L"(((HRESULT)(hr)) >= 0) && pMainCreator")) return E_FAIL;
    CComPtr<IDispatch> object;
    HRESULT hr = creator->GetIMObject(Int(2), Int(static_cast<long>(uin & 0xFFFFFFFFu)), Int(1), &object);
    if (FAILED(hr) || !object) return E_FAIL;
    return GetPexiInfo(object, info);
}

HRESULT EnumOnlinePexi(std::vector<PexiInfo>& list) {
    list.clear();
    CComPtr<IPexiMainCreator> creator;
    if (!PEXI_CHECK(SUCCEEDED(CreateCreator(creator)), L"(((HRESULT)(hr)) >= 0) && pMainCreator")) return E_FAIL;
    Walk(creator, [&](IDispatch* object) {
        vorello::WriteLog(1, 2, L"EnumOnlinePexi, Start GetPexiInfo");
        PexiInfo info;
        if (SUCCEEDED(GetPexiInfo(object, info)) && info.m_uStat != 20) {
            vorello::WriteLog(1, 2, L"EnumOnlinePexi, GetPexiInfo, info stat is:%u, uUin is:%I64u", (unsigned)info.m_uStat,
                              info.m_uUin);
            list.push_back(info);
            if (list.size() >= 10) {
                vorello::WriteLog(1, 2, L"EnumOnlinePexi, vecPexiInfo size is more than 10");
                return false;
            }
        }
        return true;
    }, [](HRESULT first) { vorello::WriteLog(1, 2, L"EnumOnlinePexi, EnumIMObject hr[0x%x]", (unsigned)first); });
    vorello::WriteLog(1, 2, L"EnumOnlinePexi, before sort vecPexiInfo size is:%u", (unsigned)list.size());
    std::sort(list.begin(), list.end(), SortByPexiUin);
    vorello::WriteLog(1, 2, L"EnumOnlinePexi, end sort vecPexiInfo size is:%u", (unsigned)list.size());
    return S_OK;
}

CString GetPexiSignature(unsigned long long uin) {
    CComPtr<IPexiMainCreator> creator;
    if (!PEXI_CHECK(SUCCEEDED(CreateCreator(creator)), L"(((HRESULT)(hr)) >= 0) && pMainCreator")) return CString();
    CComPtr<IDispatch> disp;
    HRESULT hr = creator->GetIMObject(Int(2), Int(static_cast<long>(uin & 0xFFFFFFFFu)), Int(1), &disp);
    if (!PEXI_CHECK(SUCCEEDED(hr) && disp, L"(((HRESULT)(hr)) >= 0) && pDisp")) return CString();
    CComPtr<IPexiAPI> api;
    if (!PEXI_CHECK(QueryOf(disp, IID_IPexiAPI, api), L"pPexiAPI")) return CString();
    CComPtr<IDispatch> objectDisp, paramDisp;
    if (!PEXI_CHECK(SUCCEEDED(ObjectOf(api, L"StatLogicObj", objectDisp)), L"(((HRESULT)(hr)) >= 0) && pObjectDisp"))
        return CString();
    CComPtr<IPexiLogicObject> object;
    if (!PEXI_CHECK(QueryOf(objectDisp, IID_IPexiLogicObject, object), L"pObject")) return CString();
    if (!PEXI_CHECK(SUCCEEDED(ObjectOf(api, L"Property", paramDisp)), L"(((HRESULT)(hr)) >= 0) && pParamDisp"))
        return CString();
    CComPtr<IPexiParams> param;
    if (!PEXI_CHECK(QueryOf(paramDisp, IID_IPexiParams, param), L"pParam")) return CString();
    param->SetValue(Name(L"Uin"), UInt64(uin));
    param->SetValue(Name(L"UUin"), UInt64(uin));
    param->SetValue(Name(L"SignatureType"), Int(1));
    CComVariant argument(static_cast<IDispatch*>(paramDisp));
    CComVariant result;
    hr = object->Call(2, argument, &result);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&result) == VT_DISPATCH && V_DISPATCH(&result),
                    L"(((HRESULT)(hr)) >= 0) && vResult.vt == VT_DISPATCH"))
        return CString();
    CComPtr<IPexiParams> resultBag;
    if (!PEXI_CHECK(QueryOf(V_DISPATCH(&result), IID_IPexiParams, resultBag), L"pResult")) return CString();
    CComVariant signature;
    hr = resultBag->GetValue(Name(L"Signature"), &signature);
    if (!PEXI_CHECK(SUCCEEDED(hr) && V_VT(&signature) == (VT_I1 | VT_ARRAY) && V_ARRAY(&signature) &&
                        SafeArrayGetDim(V_ARRAY(&signature)) == 1,
                    L"(((HRESULT)(hr)) >= 0) && vSignature.vt == (VT_I1 | VT_ARRAY)"))
        return CString();
    SAFEARRAY* array = V_ARRAY(&signature);
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    std::string bytes;
    for (LONG i = low; i <= high; ++i) {
        char b = 0;
        if (FAILED(SafeArrayGetElement(array, &i, &b))) break;
        bytes.push_back(b);
    }
    Encode16(bytes);
    return a2t(bytes, 936);
}

int CallPexiAPIRichStatue(unsigned long long uin, int command, long rsid, CString data, CString internationalData,
                          int allOthers) {
    vorello::WriteLog(1, 2, L"[%u]CallRichStatue begin", GetTickCount());
    CComPtr<IPexiMainCreator> creator;
    if (FAILED(CreateCreator(creator))) {
        vorello::WriteLog(1, 2, L"[%u]CallRichStatue CoCreateInstance error CallRichStatue_CoCreateInstance_PexiMainCreator_Fail",
                          GetTickCount());
        return 1;
    }
    std::vector<CComPtr<IDispatch>> chosen;  // a stack: the last pushed is done first
    const HRESULT first = Walk(creator, [&](IDispatch* object) {
        CComPtr<IPexiParams> bag;
        unsigned long long number = 0;
        if (AccountOf(object, bag, number) != kRead) return true;
        if (!allOthers && uin) {
            if (number != uin) return true;
            chosen.push_back(object);
            return false;
        }
        if (!allOthers || (number != uin && number != 0)) chosen.push_back(object);
        return true;
    });
    if (FAILED(first)) {
        vorello::WriteLog(1, 2, L"[%u]CallRichStatue EnumIMObject error CallRichStatue_MainCreator_EnumIMObject_Fail",
                          GetTickCount());
        return 2;
    }
    if (chosen.empty()) {
        vorello::WriteLog(1, 2, L"[%u]CallRichStatue stackpDisp size is 0 error CallRichStatue_stackpDisp_Empty",
                          GetTickCount());
        return 3;
    }
    while (!chosen.empty()) {
        CComPtr<IDispatch> object = chosen.back();
        chosen.pop_back();
        CComPtr<IPexiAPI> api;
        if (FAILED(object->QueryInterface(IID_IPexiAPI, reinterpret_cast<void**>(&api)))) {
            vorello::WriteLog(1, 2, L"[%u]CallRichStatue QueryInterface FAILED", GetTickCount());
            return 4;
        }
        if (!api) continue;
        CComPtr<IDispatch> statusDisp;
        bool international = !internationalData.IsEmpty() &&
                             SUCCEEDED(ObjectOf(api, L"RichStatusInternational", statusDisp));
        if (!international) {
            statusDisp.Release();
            if (FAILED(ObjectOf(api, L"RichStatus", statusDisp))) {
                vorello::WriteLog(1, 2, L"[%u]CallRichStatue GetObj FAILED", GetTickCount());
                return 5;
            }
        }
        CComPtr<IPexiLogicObject> logic;
        if (!QueryOf(statusDisp, IID_IPexiLogicObject, logic)) {
            vorello::WriteLog(1, 2, L"[%u]CallRichStatue pObject FAILED", GetTickCount());
            return 6;
        }
        CComPtr<IDispatch> propertyDisp;
        if (FAILED(ObjectOf(api, L"Property", propertyDisp))) {
            vorello::WriteLog(1, 2, L"[%u]CallRichStatue GetObj2 FAILED", GetTickCount());
            return 7;
        }
        CComPtr<IPexiParams> params;
        if (!QueryOf(propertyDisp, IID_IPexiParams, params)) {
            vorello::WriteLog(1, 2, L"[%u]CallRichStatue QueryInterface2 FAILED", GetTickCount());
            return 8;
        }
        params->SetValue(Name(L"RSID"), Int(rsid));
        params->SetValue(Name(L"RSData"), Name(international ? internationalData.GetString() : data.GetString()));
        CComVariant argument(static_cast<IDispatch*>(propertyDisp));
        CComVariant result;
        if (FAILED(logic->Call(command, argument, &result))) {
            vorello::WriteLog(1, 2, L"[%u]CallRichStatue Call FAILED", GetTickCount());
            return 9;
        }
    }
    vorello::WriteLog(1, 2, L"[%u]CallRichStatue end", GetTickCount());
    return 0;
}

}  // namespace ZV

namespace vorello {

unsigned long long GetPexiUinEx() {
    unsigned long long uin = GetPexiUin();
    if (uin) return uin;
    unsigned long long weak = 0;
    if (FAILED(::GetWeakPexiUin(&weak))) {
        ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(hr)) >= 0)");
        return 0;
    }
    return weak;
}

int _ZVGetInstallDir(CString& dir) {
    dir.Empty();
    REGSAM access = KEY_QUERY_VALUE | (IsWow64() ? KEY_WOW64_32KEY : 0);
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvern\\PexiWardex", 0, access, key.put()) != ERROR_SUCCESS)
        return 0;
    // At most 512 bytes are read; one character more is kept for the
    // terminator, so a value stored without one still ends inside the buffer.
    wchar_t buffer[257] = {};
    DWORD size = 512;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return 0;
    buffer[std::min<DWORD>(size / sizeof(wchar_t), 256)] = 0;
    dir = buffer;
    return 1;
}

int IsRunSpecifiedProcess(CString exeName) {
    static volatile LONG computed = 0;
    static volatile LONG answer = 0;
    if (computed) return answer;
    computed = 1;
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        CString name(entry.szExeFile);
        name.MakeLower();
        if (name != exeName) continue;
        if (name != L"wardexrtp.exe") {
            answer = 1;
            return 1;
        }
        CString dir;
        _ZVGetInstallDir(dir);
        if (IsFileSignedByHalvern(dir + L"\\" + name)) {
            answer = 1;
            return 1;
        }
    }
    return 0;
}

void SendInstallWardexMsg(unsigned long value) {
    CStringW category = L"杂项";
    CStringW failed = L"修复工具-安装Wardex失败";
    CStringW succeeded = L"修复工具-安装Wardex成功";
    int one = 1;
    HWND window = FindWindowW(nullptr, L"{0A9BCC8E-CC87-406f-98D3-FA42614CE463}004");
    if (!window) {
        ReportBehaviorData(category, failed, one);
        WriteLog(1, 4, L"SendInstallWardexMsg,not find ipc window\n");
        return;
    }
    unsigned char record[2080] = {};
    const DWORD fields[6] = {2080, GetTickCount(), 0, 1, 0, value};
    memcpy(record, fields, sizeof(fields));
    COPYDATASTRUCT copy = {};
    copy.dwData = 1;
    copy.cbData = sizeof(record);
    copy.lpData = record;
    DWORD_PTR reply = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&copy),
                             SMTO_BLOCK, 30000, &reply)) {
        WriteLog(1, 4, L"SendInstallWardexMsg SendMsgTimeout, error code: %u", (unsigned)GetLastError());
        ReportBehaviorData(category, failed, one);
        return;
    }
    ReportBehaviorData(category, succeeded, one);
    WriteLog(1, 1, L"SendInstallWardexMsg success");
}

}  // namespace vorello
