// The key=value core of CSplitHLP over a parsed map and the text it belongs
// to: the text overloads parse afresh, the song-record overloads
// (client/songextension.cpp) keep the record's cached map.
#pragma once
#include "splithlp.h"

namespace vorello {
namespace splitpairs {

SplitPropertyMap Parsed(const CStringW& text);
bool Find(const SplitPropertyMap& map, const CStringW& key, CStringW& out);
// Sets key to value; text is written again (from map) only when the value changes.
int Set(SplitPropertyMap& map, CStringW& text, const CStringW& key, const CStringW& value);

CStringW FromInt(int v);
CStringW FromUint(unsigned int v);
CStringW FromUint64(unsigned __int64 v);
CStringW FromDouble(double v);
inline CStringW AsText(const CStringW& v) { return v; }

template <typename T, typename Parse>
bool GetAs(const SplitPropertyMap& map, const CStringW& key, T& out, Parse parse) {
    CStringW v;
    if (!Find(map, key, v)) return false;
    out = parse(v);
    return true;
}
template <typename T, typename Parse>
T GetOrZero(const SplitPropertyMap& map, const CStringW& key, Parse parse) {
    T v = T();
    return GetAs(map, key, v, parse) ? v : T();
}

}  // namespace splitpairs
}  // namespace vorello
