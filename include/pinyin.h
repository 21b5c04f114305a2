// Pinyin of GBK text and the song-name order of a Chinese-language client.
// CPinyinConvert turns GBK (code page 936) text into toneless pinyin,
// character by character. The song-name comparers put names that begin with
// a Chinese character first (by the pinyin initials of their characters),
// then Latin letters, digits, everything else and last empty names; they are
// strict weak orderings, ties broken by the UTF-16 code units, so std::sort
// may use them. Nothing here keeps state between calls, locks or logs.
#pragma once
#include "vcexport.h"

#include <atlcoll.h>
#include <atlstr.h>

#include <string>

// Character types, ORed into a type mask.
enum {
    PINYIN_TYPE_DIGIT = 1,
    PINYIN_TYPE_LETTER = 2,
    PINYIN_TYPE_CHINESE = 4,
    PINYIN_TYPE_OTHER = 8,
};

struct CHARINFO {
    unsigned short code;  // byte (letters lower case), ASCII of a full-width form, or lead + trail * 256
    unsigned int type;
    std::string pinyin;   // the syllable of a Chinese character, else empty
};
struct CHARINFOTraits : ATL::CElementTraits<unsigned short> {
    static bool CompareElements(const CHARINFO& a, const CHARINFO& b) {
        return a.code == b.code && a.type == b.type && a.pinyin == b.pinyin;
    }
};

struct HZINFO {
    unsigned short code;
    unsigned int position;  // byte offset of the character's syllable in the pinyin text
};
struct HZINFOTraits : ATL::CElementTraits<unsigned short> {
    static bool CompareElements(const HZINFO& a, const HZINFO& b) { return a.code == b.code && a.position == b.position; }
};

struct PYINFO {
    int code;
    int sourcePosition;  // byte offset of the character in the input text
};
struct PYINFOTraits : ATL::CElementTraits<int> {
    static bool CompareElements(const PYINFO& a, const PYINFO& b) {
        return a.code == b.code && a.sourcePosition == b.sourcePosition;
    }
};
typedef ATL::CElementTraits<int> INTTraits;

class VC_API CPinyinConvert {
public:
    virtual ~CPinyinConvert();

    // Each replaces its outputs (the map form adds to its maps) and returns 1;
    // typeMask becomes the OR of the characters' types.
    static int Convert(std::string& gbk, ATL::CAtlArray<CHARINFO, CHARINFOTraits>& out, int& typeMask);
    static int Convert(std::string& gbk, std::string& pinyin, std::string& plain, int& typeMask,
                       ATL::CAtlArray<HZINFO, HZINFOTraits>& out);
    static int Convert(std::string& gbk, std::string& pinyin, std::string& plain, int& typeMask,
                       ATL::CAtlMap<int, PYINFO, INTTraits, PYINFOTraits>& pinyinMap,
                       ATL::CAtlMap<int, int, INTTraits, INTTraits>& positionMap);

    // The GBK index: the syllable entry (1 to 407) of the character lead,
    // trail, 0 when it has none or lies outside the index.
    static int GbkSyllable(unsigned char lead, unsigned char trail);
    // Entry 0 to 408 of the syllable table; null for the entries without text.
    static const char* Syllable(int entry);
    // 1 (a) to 26 (z) for an entry with text, else 0.
    static unsigned short Initial(int entry);
};

namespace vorello {

struct VC_API SongSortString_less {
    int operator()(const CString& a, const CString& b) const;
};
struct VC_API SongSortString_bigger {
    int operator()(const CString& a, const CString& b) const;
};

// Character by character: the pinyin initial (letters and digits their own
// keys), then the code unit; a name that ends first goes first, an empty one
// last.
VC_API int IsSongNameLessByCHN(const CString& a, const CString& b);
VC_API int IsSongNameBiggerByCHN(const CString& a, const CString& b);

}  // namespace vorello
