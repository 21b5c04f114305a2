// Conversions between UTF-16 and narrow GBK (code page 936) or ANSI text that
// lose no character: on the way to narrow text a character the code page lacks
// is written as a decimal reference "&#%d;" (a surrogate pair as one reference
// per unit), and on the way back every such reference is folded into the UTF-16
// unit it names. Malformed, out-of-range or unterminated references stay text.
//
// All conversions share one process-wide scratch buffer under one lock.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

// A byte buffer that only grows, in steps of 2048 bytes, keeping its content.
class VC_API CAutoMemBuf {
public:
    CAutoMemBuf();
    ~CAutoMemBuf();
    CAutoMemBuf(const CAutoMemBuf&) = delete;
    CAutoMemBuf& operator=(const CAutoMemBuf&) = delete;

    // At least n bytes (n > 0), or null with the old buffer kept.
    unsigned char* AllocBuf(int n);
    int GetSize() const { return m_nSize; }

private:
    unsigned char* m_pBuf;
    int m_nSize;
};

class VC_API CZVStrCvt {
public:
    static CStringW Gbk2W(const char* pstr);    // code page 936
    static CStringW Gbk2W2(const char* pstr);   // the ANSI code page
    static CStringA W2Gbk(const wchar_t* pwstr);   // code page 936, no best-fit
    static CStringA W2Gbk2(const wchar_t* pwstr);  // the ANSI code page

protected:
    static unsigned char* AllocBuf(int bytes);
};
