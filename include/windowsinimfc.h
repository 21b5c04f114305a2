// Plain ini files read and written through the system's profile functions.
// absolute false: file is a name relative to the folder of VorelloCommon.dll,
// and only a file that already exists there is read or changed. A null file
// reads as the default and writes nothing.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

class VC_API WindowsIniMFC {
public:
    // An absent or empty value gives the default; otherwise _wtoi / _wtof of it.
    static int GetIniInt(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* file,
                         bool absolute);
    static void SetIniInt(const wchar_t* section, const wchar_t* key, int value, const wchar_t* file, bool absolute);
    static float GetIniFloat(const wchar_t* section, const wchar_t* key, float defaultValue, const wchar_t* file,
                             bool absolute);
    static void SetIniFloat(const wchar_t* section, const wchar_t* key, float value, const wchar_t* file,
                            bool absolute);
    // At most 1023 characters; a null default reads as "".
    static CStringW GetIniString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 const wchar_t* file, bool absolute);
    static void SetIniString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file,
                             bool absolute);

private:
    WindowsIniMFC() = delete;
};
