// CUtil: the static utility class whose members belong to several areas of the
// library. Each area keeps its members in its own section below.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <string>

class VC_API CUtil {
public:
    // ---- Compression and MD5 ----------------------------------------------
    // MD5 of a file read in 512 KiB chunks: 0, 1 for a null path, else the C
    // run-time error number of the failed open or read (EIO when it gave none).
    static int FileMD5(const wchar_t* path, void* digest);
    // 0; a null data pointer gives EINVAL (or the run time's error number) and
    // writes nothing.
    static int BlockMD5(char* data, unsigned long length, void* digest);
    // 16 digest bytes as lower-case hex: a pair only when both digits fit in
    // size, then a NUL when there is room.
    static void MD5SigToStr(void* digest, char* out, int size);
    // Appends count bytes as lower-case hex.
    static void MD5SigToString(void* data, int count, std::string& out);
    // out = lower-case hex MD5 of the text's UTF-8; 0.
    static int Catlstring2utf8Md5Str(CStringW& text, CStringW& out);

    // ---- Start-up settings ------------------------------------------------

    // ---- Remote-configuration decisions -----------------------------------

    // ---- Processes ----------------------------------------------------------

    // ---- Folders, drives and special folders --------------------------------

    // ---- DPI scaling and window placement -----------------------------------

    // ---- System queries and ticks -------------------------------------------

private:
    CUtil() = delete;
};
