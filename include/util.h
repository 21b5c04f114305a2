// CUtil: the static utility class whose members belong to several areas of the
// library. Each area keeps its members in its own section below.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

class VC_API CUtil {
public:
    // ---- Compression and MD5 ----------------------------------------------

    // ---- Start-up settings ------------------------------------------------

    // ---- Remote-configuration decisions -----------------------------------

    // ---- Processes ----------------------------------------------------------

    // ---- Folders, drives and special folders --------------------------------

    // ---- DPI scaling and window placement -----------------------------------

    // ---- System queries and ticks -------------------------------------------

private:
    CUtil() = delete;
};
