// CZVCommandLineInfo: what the client's command line asks for. The caller
// splits the line and hands in one parameter at a time; the results are the
// public fields.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

class VC_API CZVCommandLineInfo {
public:
    enum {
        FileNothing = 0,
        FileOpen = 1,
        FilePrint = 2,
        FilePrintTo = 3,
        FileDDE = 4,
        AppRegister = 5,
        AppUnregister = 6,
    };

    CZVCommandLineInfo();

    // isFlag: the parameter is a switch, given without its switch character.
    virtual void ParseParam(const char* param, int isFlag, int isLast);
    virtual void ParseParam(const wchar_t* param, int isFlag, int isLast);

    int m_bShowSplash;
    int m_bRunEmbedded;
    int m_bRunAutomated;
    int m_nShellCommand;
    CString m_strFileName;
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;

protected:
    void ParseParamFlag(const char* param);
    void ParseParamNotFlag(const char* param);
    void ParseParamNotFlag(const wchar_t* param);
    void ParseLast(int isLast);
};
