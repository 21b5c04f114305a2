// The login check that a module of the client makes before it opens a page
// that needs a logged-in account, and the message-box record of the UI
// framework host that goes with it.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

// 1 when the caller may go on at once; 0 when a login dialog was asked for,
// a token refresh was started (its outcome tells the user to open the page
// again, or asks for a login), or the main module could not be asked.
VC_API int CheckLogined(int needAuthorize, int errcode);

// The option record of the UI framework host's message box (command 10009),
// laid out as the main module reads it.
struct VC_API MessageBoxOptions {
    MessageBoxOptions(const CString& message, int boxType, int optionA, int optionB, int optionC, int optionD,
                      int optionE);
    CString strMessage;
    CString strSecond;
    int nBoxType;
    int nOptionA;
    int nOptionB;
    int nOptionC;  // 0 for box types 3 and 4
    int nOptionD;
    CString strThird;
    int nReserved1[6];
    CString strCheckBox;  // "不再提醒" for box type 3
    CString strButton;    // "关闭"
    int nReserved2[9];
    int nOptionE;
    int nMargins[4];  // 20, 20, 20, 90
    int nLast;
};
