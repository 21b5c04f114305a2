/*
 * Reads and writes integer, float and string settings in INI files through the Windows
 * private-profile calls. The getters all go through ReadValue and the setters through WriteValue,
 * and both have IniPath settle the file first. Numbers are stored as text, formatted on writing
 * and parsed on reading. No state is kept between calls, and a setter whose path cannot be settled
 * returns without writing or reporting it.
 */
#include "windowsinimfc.h"

#include <windows.h>

#include <cstdlib>

#include "dllmain.h"
#include "filepath.h"

namespace {

// Counts the terminator, so a stored value longer than 1023 characters is read back cut to that
// length.
const int kValueUnits = 1024;

// The path to use, or "" when there is none: a relative file must already
// exist beside this library.
CStringW IniPath(const wchar_t* file, bool absolute) {
    if (!file) return CStringW();
    // An absolute path is not checked for existence, so a setter can create the file, while a
    // relative one must already be there.
    if (absolute) return CStringW(file);
    // No separator is added, so one must come from the folder's end or the start of file.
    CStringW path = vorello::GetModuleFolder(vorello::GetLibraryInstance()) + file;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return CStringW();
    return path;
}

// The stored text; empty when absent, empty or unreadable.
CStringW ReadValue(const wchar_t* section, const wchar_t* key, const wchar_t* file, bool absolute) {
    CStringW path = IniPath(file, absolute);
    if (path.IsEmpty()) return CStringW();
    wchar_t value[kValueUnits] = {};
    GetPrivateProfileStringW(section, key, L"", value, kValueUnits, path);
    return CStringW(value);
}

void WriteValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file,
                bool absolute) {
    CStringW path = IniPath(file, absolute);
    if (path.IsEmpty()) return;
    WritePrivateProfileStringW(section, key, value, path);
}

}  // namespace

int WindowsIniMFC::GetIniInt(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* file,
                             bool absolute) {
    CStringW value = ReadValue(section, key, file, absolute);
    // The default covers only a missing or empty value: "12ab" gives 12, and "ab" gives 0 rather
    // than the default.
    return value.IsEmpty() ? defaultValue : _wtoi(value);
}

void WindowsIniMFC::SetIniInt(const wchar_t* section, const wchar_t* key, int value, const wchar_t* file,
                              bool absolute) {
    wchar_t text[kValueUnits] = {};
    // The limit leaves the last zero of the array in place, since _snwprintf adds no terminator
    // when the text fills its count.
    _snwprintf(text, kValueUnits - 1, L"%d", value);
    WriteValue(section, key, text, file, absolute);
}

float WindowsIniMFC::GetIniFloat(const wchar_t* section, const wchar_t* key, float defaultValue,
                                 const wchar_t* file, bool absolute) {
    CStringW value = ReadValue(section, key, file, absolute);
    return value.IsEmpty() ? defaultValue : static_cast<float>(_wtof(value));
}

void WindowsIniMFC::SetIniFloat(const wchar_t* section, const wchar_t* key, float value, const wchar_t* file,
                                bool absolute) {
    wchar_t text[kValueUnits] = {};
    // Six decimals are kept, so 0.0000001 is stored as 0.000000 and reads back as 0.
    _snwprintf(text, kValueUnits - 1, L"%f", static_cast<double>(value));
    WriteValue(section, key, text, file, absolute);
}

CStringW WindowsIniMFC::GetIniString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     const wchar_t* file, bool absolute) {
    CStringW value = ReadValue(section, key, file, absolute);
    if (!value.IsEmpty()) return value;
    return defaultValue ? CStringW(defaultValue) : CStringW();
}

void WindowsIniMFC::SetIniString(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                 const wchar_t* file, bool absolute) {
    // A null value passes straight through, and WritePrivateProfileStringW then deletes the key; a
    // null key deletes the whole section.
    WriteValue(section, key, value, file, absolute);
}
