// The messaging client's automation interfaces as the stand-in serves them:
// ids written as the client documents them, every slot in its place.
#pragma once
#include <windows.h>
#include <oaidl.h>

namespace pexi {

// Registry-format ids.
extern const wchar_t kClsidCreator[];
extern const wchar_t kIidCreator[];
extern const wchar_t kIidApi[];
extern const wchar_t kIidParams[];
extern const wchar_t kIidLogic[];
extern const wchar_t kLibId[];

GUID Id(const wchar_t* text);

struct IMainCreator : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIMObject(VARIANT kind, VARIANT uin, VARIANT flag, IDispatch** object) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE EnumIMObject(IDispatch* previous, IDispatch** next) = 0;                        // 4
};
struct IApi : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(VARIANT* property) = 0;           // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;                               // 8
    virtual HRESULT STDMETHODCALLTYPE GetObj(VARIANT name, IDispatch** object) = 0;  // 9
};
struct IParams : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;                             // 7
    virtual HRESULT STDMETHODCALLTYPE GetValue(VARIANT name, VARIANT* value) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE SetValue(VARIANT name, VARIANT value) = 0;   // 9
};
struct ILogic : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;                                            // 7
    virtual HRESULT STDMETHODCALLTYPE Call(long command, VARIANT argument, VARIANT* result) = 0;  // 8
};

// Writes the type library describing the four interfaces to path.
HRESULT BuildTypeLib(const wchar_t* path);

}  // namespace pexi
