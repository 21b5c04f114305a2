// The stand-in's type library, built at run time with CreateTypeLib2 (the
// toolchain has no oaidl.idl to compile one from): the creator derives from
// IUnknown, the IM objects' interfaces from IDispatch, every slot in place.
#include "pexiserver.h"

#include <vector>

namespace pexi {

const wchar_t kClsidCreator[] = L"{537042B0-0894-461D-9281-C627759037D0}";
const wchar_t kIidCreator[] = L"{EADD9D03-5006-45D9-A896-AFD4DA15F736}";
const wchar_t kIidApi[] = L"{0ED56320-44F0-4D61-BBE3-41B6C7A03973}";
const wchar_t kIidParams[] = L"{3AAD4D79-6D04-4B05-BF23-ED5CC2296400}";
const wchar_t kIidLogic[] = L"{D82A0509-F5E0-4C02-855B-02898F74F484}";
const wchar_t kLibId[] = L"{7C1D0A52-3E6B-4F08-9B1E-5A0C2D3E4F61}";

// CLSIDFromString takes the registry form of a GUID, braces included, so the constants above must
// keep theirs. The cast only drops const for a parameter that is read, not written.
GUID Id(const wchar_t* text) {
    GUID id = {};
    CLSIDFromString(const_cast<LPOLESTR>(text), &id);
    return id;
}

namespace {

// Pointee types for the out pointers. TYPEDESC links to its pointee by raw address, so these need
// to outlive every AddFuncDesc call that uses them.
TYPEDESC g_dispatch = {{nullptr}, VT_DISPATCH};
TYPEDESC g_variant = {{nullptr}, VT_VARIANT};

struct Param {
    VARTYPE vt;        // VT_VARIANT, VT_I4, VT_DISPATCH; VT_PTR for out pointers
    TYPEDESC* target;  // pointee of an out pointer
    bool out;
    const wchar_t* name;
};

// A function carries no slot number of its own: its position in the list passed to AddInterface
// decides it. Inserting or removing an entry therefore moves all that follow.
struct Func {
    const wchar_t* name;
    std::vector<Param> params;
};

// firstSlot must equal the number of vtable slots inherited from base. After the type info is
// created, the first failing hr ends the work and info is still released.
HRESULT AddInterface(ICreateTypeLib2* lib, ITypeInfo* base, const wchar_t* name, const wchar_t* iid, int firstSlot,
                     const std::vector<Func>& funcs) {
    ICreateTypeInfo* info = nullptr;
    HRESULT hr = lib->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_INTERFACE, &info);
    if (FAILED(hr)) return hr;
    info->SetGuid(Id(iid));
    info->SetTypeFlags(TYPEFLAG_FOLEAUTOMATION);
    HREFTYPE href = 0;
    // AddImplType accepts only a reference handle belonging to this type info, so base is first
    // turned into one. The index is 0 because an interface has a single direct base.
    hr = info->AddRefTypeInfo(base, &href);
    if (SUCCEEDED(hr)) hr = info->AddImplType(0, href);
    for (size_t i = 0; SUCCEEDED(hr) && i < funcs.size(); ++i) {
        const Func& f = funcs[i];
        std::vector<ELEMDESC> elems(f.params.size());
        std::vector<TYPEDESC> pointers(f.params.size());
        for (size_t p = 0; p < f.params.size(); ++p) {
            ELEMDESC& e = elems[p];
            e = ELEMDESC();
            // An out parameter is described in two levels: VT_PTR to VT_DISPATCH stands for
            // IDispatch**, VT_PTR to VT_VARIANT for VARIANT*. Other types are passed by value and
            // leave target unused.
            if (f.params[p].vt == VT_PTR) {
                pointers[p].vt = VT_PTR;
                pointers[p].lptdesc = f.params[p].target;
                e.tdesc = pointers[p];
            } else {
                e.tdesc.vt = f.params[p].vt;
            }
            e.paramdesc.wParamFlags = f.params[p].out ? PARAMFLAG_FOUT : PARAMFLAG_FIN;
        }
        FUNCDESC fd = {};
        // Member id and vtable offset both come from firstSlot + i and must stay in step. GetObj,
        // at i = 2 with firstSlot 7, is slot 9: id 0x60010009, offset 36 with 4-byte pointers.
        fd.memid = 0x60010000 + (MEMBERID)(firstSlot + i);
        fd.funckind = FUNC_PUREVIRTUAL;
        fd.invkind = INVOKE_FUNC;
        fd.callconv = CC_STDCALL;
        fd.cParams = (SHORT)elems.size();
        fd.lprgelemdescParam = elems.empty() ? nullptr : elems.data();
        fd.elemdescFunc.tdesc.vt = VT_HRESULT;
        fd.oVft = (SHORT)((firstSlot + i) * sizeof(void*));
        hr = info->AddFuncDesc((UINT)i, &fd);
        if (FAILED(hr)) break;
        std::vector<LPOLESTR> names;
        // The function's own name comes first, then its parameters in order, so GetObj passes
        // three names. The index i exists only once AddFuncDesc has succeeded.
        names.push_back(const_cast<LPOLESTR>(f.name));
        for (const Param& p : f.params) names.push_back(const_cast<LPOLESTR>(p.name));
        hr = info->SetFuncAndParamNames((UINT)i, names.data(), (UINT)names.size());
    }
    if (SUCCEEDED(hr)) hr = info->LayOut();
    info->Release();
    return hr;
}

}  // namespace

HRESULT BuildTypeLib(const wchar_t* path) {
    ITypeLib* stdole = nullptr;
    HRESULT hr = LoadRegTypeLib(IID_StdOle, STDOLE2_MAJORVERNUM, STDOLE2_MINORVERNUM, STDOLE2_LCID, &stdole);
    if (FAILED(hr)) return hr;
    ITypeInfo* unknown = nullptr;
    ITypeInfo* dispatch = nullptr;
    stdole->GetTypeInfoOfGuid(IID_IUnknown, &unknown);
    stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatch);
    ICreateTypeLib2* lib = nullptr;
    // A failed base lookup leaves its pointer null and surfaces here as E_FAIL, before a library
    // is created.
    hr = (unknown && dispatch) ? CreateTypeLib2(SYS_WIN32, path, &lib) : E_FAIL;
    if (SUCCEEDED(hr)) {
        lib->SetGuid(Id(kLibId));
        lib->SetVersion(1, 0);
        lib->SetLcid(LOCALE_NEUTRAL);
        lib->SetName(const_cast<LPOLESTR>(L"PexiStandinLib"));
        const Param inVariant = {VT_VARIANT, nullptr, false, L"value"};
        const Param outDispatch = {VT_PTR, &g_dispatch, true, L"object"};
        const Param outVariant = {VT_PTR, &g_variant, true, L"result"};
        // IUnknown fills slots 0 to 2, so GetIMObject is slot 3 and EnumIMObject slot 4.
        hr = AddInterface(lib, unknown, L"IPexiMainCreator", kIidCreator, 3,
                          {{L"GetIMObject", {{VT_VARIANT, nullptr, false, L"kind"}, {VT_VARIANT, nullptr, false, L"uin"},
                                             {VT_VARIANT, nullptr, false, L"flag"}, outDispatch}},
                           {L"EnumIMObject", {{VT_DISPATCH, nullptr, false, L"previous"}, outDispatch}}});
        // IDispatch fills slots 0 to 6. Reserved8 holds slot 8 so that GetObj lands on slot 9.
        if (SUCCEEDED(hr))
            hr = AddInterface(lib, dispatch, L"IPexiAPI", kIidApi, 7,
                              {{L"GetProperty", {outVariant}}, {L"Reserved8", {}}, {L"GetObj", {inVariant, outDispatch}}});
        if (SUCCEEDED(hr))
            hr = AddInterface(lib, dispatch, L"IPexiParams", kIidParams, 7,
                              {{L"Reserved7", {}}, {L"GetValue", {inVariant, outVariant}},
                               {L"SetValue", {{VT_VARIANT, nullptr, false, L"name"}, inVariant}}});
        if (SUCCEEDED(hr))
            hr = AddInterface(lib, dispatch, L"IPexiLogicObject", kIidLogic, 7,
                              {{L"Reserved7", {}},
                               {L"Call", {{VT_I4, nullptr, false, L"command"}, {VT_VARIANT, nullptr, false, L"argument"},
                                          outVariant}}});
        // The file at path is written only here, so a failure in any interface skips the save.
        if (SUCCEEDED(hr)) hr = lib->SaveAllChanges();
        lib->Release();
    }
    if (unknown) unknown->Release();
    if (dispatch) dispatch->Release();
    stdole->Release();
    return hr;
}

}  // namespace pexi
