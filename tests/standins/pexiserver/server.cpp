// The messaging client's local automation server, as strict as the real one:
// it answers only its own class and interface ids, through a type library.
//
//   vc-pexi-server register     builds the type library beside itself and
//                               registers it and the class (LocalServer32)
//   vc-pexi-server unregister   removes both
//   vc-pexi-server -Embedding   serves (started by COM)
//
// The accounts come from %TEMP%\vc-pexi-script.txt, one per line:
//   <UUin4|UUin8|Uin4|Uin8|none> <number> <stat> <face> <pid> <version> <nick> [intl]
// and what callers set or call is appended to %TEMP%\vc-pexi-record.txt.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "handles.h"
#include "pexiserver.h"

namespace {

using namespace pexi;

// Live Creator, Account, Params and Logic objects. Serve ends the process only while this is 0;
// the static Factory is not counted.
LONG g_objects = 0;

LONG g_lastGone = 0;  // tick of the last object's end

// Stamps the time only when the count reaches 0, which starts the idle period that Serve measures.
void ObjectGone() {
    if (InterlockedDecrement(&g_objects) == 0) InterlockedExchange(&g_lastGone, (LONG)GetTickCount());
}

// GetTempPathW returns a path that ends in a backslash, so the name can follow directly.
std::wstring TempFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

// Appends one line in UTF-8. Text is cut at 1022 characters, which leaves room for the newline;
// the length is carried in n, so a missing terminator does not matter. At most 1023 characters of
// up to 3 bytes make 3069 bytes, which fit in utf8.
void Record(const wchar_t* format, ...) {
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(line, 1022, format, args);
    va_end(args);
    if (n < 0) n = 1022;
    line[n] = L'\n';
    char utf8[4096];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, n + 1, utf8, sizeof(utf8), nullptr, nullptr);
    // Opened anew for each line with append access, so a line goes to the end of the file and
    // others may read it meanwhile.
    vorello::unique_handle f(CreateFileW(TempFile(L"vc-pexi-record.txt").c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!f) return;
    DWORD written = 0;
    WriteFile(f.get(), utf8, (DWORD)bytes, &written, nullptr);
}

struct AccountScript {
    std::wstring kind;
    unsigned long long uin = 0;
    int stat = 0, face = 0, pid = 0;
    unsigned long version = 0;
    std::wstring nick;
    bool international = false;
};

// A missing script gives an empty list, so the server then runs without accounts.
std::vector<AccountScript> ReadScript() {
    std::vector<AccountScript> accounts;
    FILE* f = _wfopen(TempFile(L"vc-pexi-script.txt").c_str(), L"r");
    if (!f) return accounts;
    wchar_t kind[16], nick[128], extra[16];
    unsigned long long uin;
    int stat, face, pid;
    unsigned long version;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        std::wstring w(line, line + strlen(line));
        extra[0] = 0;
        // The widths are one less than the buffer sizes, to leave room for the terminators.
        int n = swscanf(w.c_str(), L"%15ls %llu %d %d %d %lu %127ls %15ls", kind, &uin, &stat, &face, &pid, &version,
                        nick, extra);
        // The eighth field is optional, so 7 is enough; blank or incomplete lines are skipped.
        if (n < 7) continue;
        AccountScript a;
        a.kind = kind;
        a.uin = uin;
        a.stat = stat;
        a.face = face;
        a.pid = pid;
        a.version = version;
        a.nick = nick;
        a.international = n == 8 && wcscmp(extra, L"intl") == 0;
        accounts.push_back(a);
    }
    fclose(f);
    return accounts;
}

// The base of every object: IDispatch whose own operations are not served
// (the client calls the interfaces' slots directly).
template <class I>
class Object : public I {
public:
    // The reference count starts at 1, so whoever creates an object owns a reference and can pass
    // it to a caller without AddRef.
    explicit Object(const wchar_t* iid) : m_iid(Id(iid)) { InterlockedIncrement(&g_objects); }
    virtual ~Object() { ObjectGone(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Answers only to IUnknown, IDispatch and the one id given at construction. All three get
        // the same pointer, which lets EnumIMObject compare objects by address.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != m_iid) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because m_refs is gone after the delete.
        LONG r = InterlockedDecrement(&m_refs);
        if (r == 0) delete this;
        return (ULONG)r;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    LONG m_refs = 1;
    GUID m_iid;
};

// Accepts only a non-null string held by value; a VARIANT that refers to a string elsewhere is
// refused.
bool IsName(const VARIANT& v) { return V_VT(&v) == VT_BSTR && V_BSTR(&v); }

// A bag of named values that owns its copies. Owner and label serve only to mark the lines it
// records.
class Params final : public Object<IParams> {
public:
    Params(unsigned long long owner, const wchar_t* label) : Object(kIidParams), m_owner(owner), m_label(label) {}
    ~Params() override {
        for (auto& v : m_values) VariantClear(&v.second);
    }
    // A new map slot starts zeroed, which is VT_EMPTY, so clearing it first is valid. VariantCopy
    // duplicates strings and arrays, so the caller still has to clear its own value.
    void Put(const wchar_t* name, const VARIANT& value) {
        VARIANT& slot = m_values[name];
        VariantClear(&slot);
        VariantCopy(&slot, const_cast<VARIANT*>(&value));
    }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(VARIANT name, VARIANT* value) override {
        if (!IsName(name) || !value) return E_INVALIDARG;
        // Initialised, not cleared, because an out parameter may hold leftover memory. It stays
        // empty when the name is not found.
        VariantInit(value);
        auto it = m_values.find(V_BSTR(&name));
        if (it == m_values.end()) return E_INVALIDARG;
        return VariantCopy(value, &it->second);
    }
    // Records the change, then stores it. VT_UI8 is written by name, other types by number: a
    // VT_I4 of 42 appears as "3 42". A value that cannot be turned into text is stored without a
    // record.
    HRESULT STDMETHODCALLTYPE SetValue(VARIANT name, VARIANT value) override {
        if (!IsName(name)) return E_INVALIDARG;
        VARIANT text;
        VariantInit(&text);
        if (V_VT(&value) == VT_UI8) {
            Record(L"%I64u %ls set %ls VT_UI8 %I64u", m_owner, m_label.c_str(), V_BSTR(&name), V_UI8(&value));
        } else if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR))) {
            Record(L"%I64u %ls set %ls %u %ls", m_owner, m_label.c_str(), V_BSTR(&name), (unsigned)V_VT(&value),
                   V_BSTR(&text));
        }
        VariantClear(&text);
        Put(V_BSTR(&name), value);
        return S_OK;
    }

private:
    unsigned long long m_owner;
    std::wstring m_label;
    std::map<std::wstring, VARIANT> m_values;
};

// Fills the whole 8-byte member; narrower types share its memory and read the low bytes. With
// VT_I4, bits of 0xFFFFFFFF therefore read as -1. The result owns nothing and needs no clearing.
VARIANT Number(VARTYPE type, unsigned long long bits) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    V_UI8(&v) = bits;
    return v;
}

// The result owns its string, so the caller must pass it to VariantClear.
VARIANT Text(const std::wstring& s) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s.c_str());
    return v;
}

class Logic final : public Object<ILogic> {
public:
    Logic(unsigned long long owner, const wchar_t* name) : Object(kIidLogic), m_owner(owner), m_name(name) {}
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Call(long command, VARIANT argument, VARIANT* result) override {
        // The argument must be a non-null object, although its content is not used.
        if (V_VT(&argument) != VT_DISPATCH || !V_DISPATCH(&argument) || !result) return E_INVALIDARG;
        VariantInit(result);
        Record(L"%I64u call %ls %ld", m_owner, m_name.c_str(), command);
        // Only this object and command produce a result; other calls are recorded and succeed with
        // an empty one.
        if (m_name == L"StatLogicObj" && command == 2) {
            Params* bag = new Params(m_owner, L"signature");
            SAFEARRAY* bytes = SafeArrayCreateVector(VT_I1, 0, 4);
            // The data holds a zero byte and two bytes above 0x7F, so a caller that stops at zero
            // or mishandles signs gets a different result: as VT_I1, 0xAB reads as -85.
            const signed char data[4] = {0x01, (signed char)0xAB, 0x00, (signed char)0xFF};
            for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(bytes, &i, (void*)&data[i]);
            VARIANT v;
            VariantInit(&v);
            V_VT(&v) = VT_I1 | VT_ARRAY;
            V_ARRAY(&v) = bytes;
            bag->Put(L"Signature", v);
            // The bag made its own copy of the array, so this frees the original.
            VariantClear(&v);
            V_VT(result) = VT_DISPATCH;
            // Hands the bag's first reference to the caller, so there is no Release here.
            V_DISPATCH(result) = bag;
        }
        return S_OK;
    }

private:
    unsigned long long m_owner;
    std::wstring m_name;
};

class Account final : public Object<IApi> {
public:
    explicit Account(const AccountScript& a) : Object(kIidApi), m_script(a) {}
    // Builds a new bag from the script on each call, so values a caller sets in one bag do not
    // show up in the next.
    HRESULT STDMETHODCALLTYPE GetProperty(VARIANT* property) override {
        if (!property) return E_POINTER;
        VariantInit(property);
        Params* bag = new Params(m_script.uin, L"property");
        VARIANT v;
        // The kinds ending in 4 carry only the low 32 bits: 5000000000 becomes 705032704.
        if (m_script.kind == L"UUin4") v = Number(VT_UI4, m_script.uin & 0xFFFFFFFFu);
        else if (m_script.kind == L"UUin8") v = Number(VT_UI8, m_script.uin);
        else if (m_script.kind == L"Uin4") v = Number(VT_I4, m_script.uin & 0xFFFFFFFFu);
        else v = Number(VT_UI8, m_script.uin);
        // Dropping the last digit gives the value's name, so "UUin4" and "UUin8" both appear as
        // "UUin". For "none" the id is left out.
        if (m_script.kind != L"none") bag->Put(m_script.kind.substr(0, m_script.kind.size() - 1).c_str(), v);
        VARIANT t = Text(m_script.nick);
        bag->Put(L"Nick", t);
        VariantClear(&t);
        bag->Put(L"Face", Number(VT_I4, (unsigned)m_script.face));
        bag->Put(L"Stat", Number(VT_I2, (unsigned short)m_script.stat));
        bag->Put(L"ProcessID", Number(VT_I4, (unsigned)m_script.pid));
        bag->Put(L"Version", Number(VT_I4, m_script.version));
        V_VT(property) = VT_DISPATCH;
        V_DISPATCH(property) = bag;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    // Names are compared exactly, and each match creates a new object owned by the caller.
    // "Property" gives an empty bag whose changes are recorded under that label.
    HRESULT STDMETHODCALLTYPE GetObj(VARIANT name, IDispatch** object) override {
        if (!IsName(name) || !object) return E_INVALIDARG;
        *object = nullptr;
        const std::wstring n = V_BSTR(&name);
        if (n == L"Property") {
            *object = new Params(m_script.uin, L"Property");
        } else if (n == L"StatLogicObj" || n == L"RichStatus" ||
                   (n == L"RichStatusInternational" && m_script.international)) {
            *object = new Logic(m_script.uin, n.c_str());
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }
    const AccountScript& Script() const { return m_script; }

private:
    AccountScript m_script;
};

// Implements IUnknown itself because its interface does not derive from IDispatch, which Object
// requires.
class Creator final : public IMainCreator {
public:
    // Reads the script at each creation, so a changed script takes effect with the next Creator
    // even in a running server.
    Creator() : m_iid(Id(kIidCreator)), m_script(ReadScript()) {
        InterlockedIncrement(&g_objects);
        for (const AccountScript& a : m_script) m_accounts.push_back(new Account(a));
    }
    ~Creator() {
        // Gives up only the Creator's own reference; an account that a client still holds lives
        // on.
        for (Account* a : m_accounts) a->Release();
        ObjectGone();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != m_iid) return E_NOINTERFACE;
        *out = static_cast<IMainCreator*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG r = InterlockedDecrement(&m_refs);
        if (r == 0) delete this;
        return (ULONG)r;
    }
    HRESULT STDMETHODCALLTYPE GetIMObject(VARIANT kind, VARIANT uin, VARIANT flag, IDispatch** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Types and values must match exactly; a number sent as VT_UI4, for example, is refused.
        if (V_VT(&kind) != VT_I4 || V_VT(&uin) != VT_I4 || V_VT(&flag) != VT_I4 || V_I4(&kind) != 2 || V_I4(&flag) != 1)
            return E_INVALIDARG;
        Record(L"GetIMObject %lu", (unsigned long)V_I4(&uin));
        for (Account* a : m_accounts) {
            // Compares the low 32 bits as unsigned, because a large number arrives negative in a
            // VT_I4: 3000000000 comes in as -1294967296 and still matches.
            if ((a->Script().uin & 0xFFFFFFFFu) == (unsigned long)V_I4(&uin)) {
                a->AddRef();
                *object = a;
                return S_OK;
            }
        }
        return E_FAIL;
    }
    // A null previous starts with the first account; otherwise the one after previous follows.
    // E_FAIL marks the end of the list.
    HRESULT STDMETHODCALLTYPE EnumIMObject(IDispatch* previous, IDispatch** next) override {
        if (!next) return E_POINTER;
        *next = nullptr;
        size_t at = 0;
        if (previous) {
            // COM promises a stable address only for IUnknown, so both sides are queried for it
            // before they are compared.
            IUnknown* identity = nullptr;
            previous->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            // Starts past the end, so an object that is not in the list ends the enumeration
            // instead of restarting it.
            at = m_accounts.size();
            for (size_t i = 0; i < m_accounts.size(); ++i) {
                IUnknown* own = nullptr;
                m_accounts[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own));
                // Only the address is needed from here on, and m_accounts keeps the object alive.
                if (own) own->Release();
                if (own == identity) at = i + 1;
            }
            if (identity) identity->Release();
        }
        if (at >= m_accounts.size()) return E_FAIL;
        m_accounts[at]->AddRef();
        *next = m_accounts[at];
        return S_OK;
    }

private:
    LONG m_refs = 1;
    GUID m_iid;
    std::vector<AccountScript> m_script;
    std::vector<Account*> m_accounts;
};

// Lives as a static in Serve, so its reference counts are constants and it is never deleted.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Creator* c = new Creator;
        HRESULT hr = c->QueryInterface(riid, out);
        // Drops the creation reference. After a successful query the caller's reference remains;
        // after a failed one this destroys the object.
        c->Release();
        return hr;
    }
    // Locks have no effect: only the object count and the idle time decide when the server ends.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring TypeLibPath() {
    std::wstring p = OwnPath();
    // Keeps the folder with its backslash. If the path had none, rfind plus 1 would wrap to 0 and
    // leave just the file name.
    return p.substr(0, p.rfind(L'\\') + 1) + L"vc-pexi-server.tlb";
}

// Builds the type library first, since the load that follows registers it from that file. The exit
// codes 2 to 4 tell which step failed.
int Register() {
    const std::wstring tlb = TypeLibPath();
    DeleteFileW(tlb.c_str());
    HRESULT hr = BuildTypeLib(tlb.c_str());
    if (FAILED(hr)) return 2;
    ITypeLib* lib = nullptr;
    hr = LoadTypeLibEx(tlb.c_str(), REGKIND_REGISTER, &lib);
    if (FAILED(hr)) return 3;
    lib->Release();
    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + kClsidCreator + L"\\LocalServer32";
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr))
        return 4;
    // The quotes keep a path with spaces together as one program name.
    const std::wstring command = L"\"" + OwnPath() + L"\"";
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   (DWORD)((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return 0;
}

// Ignores the results, so it can run when nothing is registered. The inner key goes first because
// RegDeleteKeyW does not remove a key that has subkeys.
int Unregister() {
    UnRegisterTypeLib(Id(kLibId), 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    const std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + kClsidCreator;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (key + L"\\LocalServer32").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return 0;
}

int Serve() {
    MSG msg;
    // Makes Windows create this thread's message queue before anything can post to it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // In a single-threaded apartment COM delivers calls through the message loop below, so the
    // objects are called on this one thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 5;
    static Factory factory;
    DWORD cookie = 0;
    // REGCLS_MULTIPLEUSE lets one process serve many callers, which the wait for a next caller
    // depends on.
    if (FAILED(CoRegisterClassObject(Id(kClsidCreator), &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return 6;
    // Stays for the next caller (a new process per call costs seconds under
    // Wine) and ends 2 s after its last object went.
    g_lastGone = (LONG)GetTickCount();
    // Wakes the loop every 500 ms even when no calls arrive, so the idle test keeps running.
    SetTimer(nullptr, 0, 500, nullptr);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The unsigned difference stays right when the tick count wraps. The test runs only on
        // timer messages, so the end comes some time after the 2000 ms have passed.
        if (msg.message == WM_TIMER && g_objects == 0 && GetTickCount() - (DWORD)g_lastGone > 2000) break;
        DispatchMessageW(&msg);
    }
    // Withdrawn before COM shuts down, so that no new caller is directed to this process.
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

}  // namespace

// Anything but the two known words serves, so "-Embedding" needs no check of its own.
int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && wcscmp(argv[1], L"register") == 0) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        int rc = Register();
        CoUninitialize();
        return rc;
    }
    if (argc > 1 && wcscmp(argv[1], L"unregister") == 0) return Unregister();
    return Serve();
}
