// Small property texts of the form a=1&b=2: key=value pieces joined by '&',
// without escaping. Parsed into a map ordered by the keys' code units; written
// back in that order. Typed access works over a text (parsed afresh on every
// call) or over a song record, whose parsed pairs are cached in the record.
//
// Also the GBK URL codec the URL functions share: characters GBK lacks travel
// as "&#%d;" references (see CZVStrCvt).
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <map>
#include <string>

// The song-record overloads are defined with the record (client/songextension.cpp).
class SongItem;

typedef std::map<CStringW, CStringW> SplitPropertyMap;

class VC_API CSplitHLP {
public:
    // key = the part before the first '=', value = everything after it;
    // false (and both untouched) when there is no '=' or it comes first.
    static bool EqualSplit(CStringW piece, CStringW& key, CStringW& value);
    // Adds the pieces of text to map (a later duplicate key wins; the map is
    // not cleared first). 0 for a null map.
    static int String2Map(const CStringW& text, SplitPropertyMap* map);
    static int Map2String(SplitPropertyMap map, CStringW& text);
    static int ToIntValue(CStringW text);
    static unsigned int ToUintValue(CStringW text);
    static double ToDoubleValue(CStringW text);

    // ---- over a text
    static bool GetIntValue(CStringW text, CStringW key, int& out);
    static bool GetUintValue(CStringW text, CStringW key, unsigned int& out);
    static unsigned int GetUintValue(CStringW text, CStringW key);
    static bool GetUint64Value(CStringW text, CStringW key, unsigned __int64& out);
    static unsigned __int64 GetUint64Value(CStringW text, CStringW key);
    static bool GetDoubleValue(CStringW text, CStringW key, double& out);
    static bool GetStringValue(CStringW text, CStringW key, CStringW& out);
    static CStringW GetStringValue(CStringW text, CStringW key);

    // Savers rewrite the whole text (ordered by key, empty and duplicate
    // pieces dropped) only when the value changes. A null key gives 0.
    static int SaveIntValue(CStringW& text, CStringW key, int value);
    static int SaveUintValue(CStringW& text, CStringW key, unsigned int value);
    static int SaveUint64Value(CStringW& text, CStringW key, unsigned __int64 value);
    static int SaveDoubleValue(CStringW& text, CStringW key, double value);
    static int SaveStringValue(CStringW& text, CStringW key, CStringW value);
    static int SaveIntValue(CStringW& text, const wchar_t* key, int value);
    static int SaveUintValue(CStringW& text, const wchar_t* key, unsigned int value);
    static int SaveUint64Value(CStringW& text, const wchar_t* key, unsigned __int64 value);
    static int SaveDoubleValue(CStringW& text, const wchar_t* key, double value);
    static int SaveStringValue(CStringW& text, const wchar_t* key, CStringW value);

    // ---- over a song record's extension text
    static bool GetIntValue(SongItem& song, CStringW key, int& out);
    static int GetIntValue(SongItem& song, CStringW key);
    static bool GetUintValue(SongItem& song, CStringW key, unsigned int& out);
    static unsigned int GetUintValue(SongItem& song, CStringW key);
    static bool GetUint64Value(SongItem& song, CStringW key, unsigned __int64& out);
    static unsigned __int64 GetUint64Value(SongItem& song, CStringW key);
    static bool GetDoubleValue(SongItem& song, CStringW key, double& out);
    static bool GetStringValue(SongItem& song, CStringW key, CStringW& out);
    static CStringW GetStringValue(SongItem& song, CStringW key);

    static int SaveIntValue(SongItem& song, CStringW key, int value);
    static int SaveUintValue(SongItem& song, CStringW key, unsigned int value);
    static int SaveUint64Value(SongItem& song, CStringW key, unsigned __int64 value);
    static int SaveDoubleValue(SongItem& song, CStringW key, double value);
    static int SaveStringValue(SongItem& song, CStringW key, CStringW value);
    static int SaveIntValue(SongItem& song, const wchar_t* key, int value);
    static int SaveUintValue(SongItem& song, const wchar_t* key, unsigned int value);
    static int SaveUint64Value(SongItem& song, const wchar_t* key, unsigned __int64 value);
    static int SaveDoubleValue(SongItem& song, const wchar_t* key, double value);
    static int SaveStringValue(SongItem& song, const wchar_t* key, CStringW value);

    // ---- GBK URL codec
    static std::string CharToHex(char byte);
    // Letters, digits and "_-.*" stay, a blank becomes '+', every other GBK
    // byte "%XX".
    static void URLEncode(CStringW& text);
    // '+' to blank, then "%XX" to bytes (a malformed '%' stays), read as GBK.
    static void URLDecode(CStringW& text);
};

namespace vorello {
VC_API void URLDecode(CStringW& text);
}
