// Where an in-process COM server is registered (HKCR\CLSID\{...}\InprocServer32).
#include "inprocserver.h"

#include <objbase.h>

#include "handles.h"

namespace vorello {

HRESULT GetInprocServerFullPath(GUID classId, CString& path) {
    CString key;
    key.Format(L"CLSID\\{%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}\\InprocServer32", classId.Data1,
               classId.Data2, classId.Data3, classId.Data4[0], classId.Data4[1], classId.Data4[2], classId.Data4[3],
               classId.Data4[4], classId.Data4[5], classId.Data4[6], classId.Data4[7]);
    unique_hkey server;
    // Registry errors are Win32 codes; as HRESULTs most of them would read as
    // success (ERROR_FILE_NOT_FOUND is 2).
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, server.put());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // 520 bytes of text plus room for the terminator that a full value lacks.
    wchar_t value[260 + 1] = {};
    DWORD size = sizeof(value);
    rc = RegQueryValueExW(server.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // More than 520 bytes of text; a terminator the system added does not count.
    if (size > 520 && (size != sizeof(value) || value[260] != 0)) return E_FAIL;
    value[260] = 0;
    if (size < sizeof(value)) value[size / sizeof(wchar_t)] = 0;
    path = value;
    return S_OK;
}

HRESULT GetInprocServerFullPath(const wchar_t* progId, CString& path) {
    CLSID classId;
    HRESULT hr = CLSIDFromProgID(progId, &classId);
    if (FAILED(hr)) return hr;
    return GetInprocServerFullPath(classId, path);
}

}  // namespace vorello
