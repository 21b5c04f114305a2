/*
 * Sorts command-line parameters, handed in one at a time, into a shell command, a file name,
 * printer details and run flags. Both ParseParam forms send switches to ParseParamFlag and other
 * words to ParseParamNotFlag, then call ParseLast, which settles the defaults once isLast is set.
 * Until then the command and the splash flag are provisional.
 */
#include "commandlineinfo.h"

#include <windows.h>

#include <cstring>

#include "unicodeconv.h"

namespace {

// Switch names compare without case as English (United States) text, so the
// result does not depend on the user's locale.
bool SameIgnoringCase(const char* a, const char* b) {
    const LCID enUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
    // A failed comparison returns 0, not CSTR_EQUAL, so it counts as a different name.
    return CompareStringA(enUs, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

}  // namespace

CZVCommandLineInfo::CZVCommandLineInfo()
    : m_bShowSplash(1), m_bRunEmbedded(0), m_bRunAutomated(0), m_nShellCommand(FileNothing) {}

void CZVCommandLineInfo::ParseParam(const char* param, int isFlag, int isLast) {
    if (param) {
        if (isFlag) ParseParamFlag(param);
        else ParseParamNotFlag(param);
    }
    ParseLast(isLast);
}

void CZVCommandLineInfo::ParseParam(const wchar_t* param, int isFlag, int isLast) {
    if (param) {
        // Only switches are narrowed to the thread's code page; file names stay wide and lose no
        // characters.
        if (isFlag) ParseParamFlag(Utf16ToAnsi(param, GetThreadCodePage()).GetString());
        else ParseParamNotFlag(param);
    }
    ParseLast(isLast);
}

void CZVCommandLineInfo::ParseParamFlag(const char* param) {
    if (std::strcmp(param, "pt") == 0) {
        m_nShellCommand = FilePrintTo;
    } else if (std::strcmp(param, "p") == 0) {
        m_nShellCommand = FilePrint;
    } else if (SameIgnoringCase(param, "Register") || SameIgnoringCase(param, "Regserver")) {
        m_nShellCommand = AppRegister;
    } else if (SameIgnoringCase(param, "Unregister") || SameIgnoringCase(param, "Unregserver")) {
        m_nShellCommand = AppUnregister;
    } else if (std::strcmp(param, "dde") == 0) {
        m_nShellCommand = FileDDE;
    } else if (SameIgnoringCase(param, "Embedding")) {
        m_bRunEmbedded = 1;
        m_bShowSplash = 0;
    } else if (SameIgnoringCase(param, "Automation")) {
        m_bRunAutomated = 1;
        m_bShowSplash = 0;
    }
}

void CZVCommandLineInfo::ParseParamNotFlag(const char* param) { ParseParamNotFlag(AnsiToUtf16(param, GetThreadCodePage()).GetString()); }

// Words fill the slots in order: after pt, the words a.txt, P1, D1 and COM1 become file, printer,
// driver and port. Without pt already in force, a second word is dropped.
void CZVCommandLineInfo::ParseParamNotFlag(const wchar_t* param) {
    if (m_strFileName.IsEmpty()) m_strFileName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty()) m_strPrinterName = param;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty()) m_strDriverName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty()) m_strPortName = param;
}

void CZVCommandLineInfo::ParseLast(int isLast) {
    if (!isLast) return;
    // A bare file name means open, but a command chosen by a switch is kept.
    if (m_nShellCommand == FileNothing && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
    m_bShowSplash = (m_bRunEmbedded || m_bRunAutomated) ? 0 : 1;
}
