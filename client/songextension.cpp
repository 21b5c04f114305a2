// CSplitHLP over a song record's extension text: the record caches its
// parsed pairs, so these overloads live with the record, above the text layer.
#include "splithlp.h"

#include "songitem.h"
#include "text/splitpairs.h"
#include "zvconvert.h"

using namespace vorello::splitpairs;

namespace {

// The song's cache of its extension pairs, parsed on first use.
SplitPropertyMap& SongMap(SongItem& song) {
    if (!song.m_bExtensionParsed) {
        // The cache holds the pairs of the text and nothing else: a flag
        // cleared to make the text be read again must not keep dropped pairs.
        song.m_mapExtension.clear();
        CSplitHLP::String2Map(song.m_strExtension, &song.m_mapExtension);
        song.m_bExtensionParsed = 1;
    }
    return song.m_mapExtension;
}

}  // namespace

bool CSplitHLP::GetIntValue(SongItem& source, CStringW key, int& out) {
    return GetAs(SongMap(source), key, out, ToIntValue);
}
bool CSplitHLP::GetUintValue(SongItem& source, CStringW key, unsigned int& out) {
    return GetAs(SongMap(source), key, out, ToUintValue);
}
unsigned int CSplitHLP::GetUintValue(SongItem& source, CStringW key) {
    return GetOrZero<unsigned int>(SongMap(source), key, ToUintValue);
}
bool CSplitHLP::GetUint64Value(SongItem& source, CStringW key, unsigned __int64& out) {
    return GetAs(SongMap(source), key, out, ZV::t2ui64);
}
unsigned __int64 CSplitHLP::GetUint64Value(SongItem& source, CStringW key) {
    return GetOrZero<unsigned __int64>(SongMap(source), key, ZV::t2ui64);
}
bool CSplitHLP::GetDoubleValue(SongItem& source, CStringW key, double& out) {
    return GetAs(SongMap(source), key, out, ToDoubleValue);
}
bool CSplitHLP::GetStringValue(SongItem& source, CStringW key, CStringW& out) {
    return Find(SongMap(source), key, out);
}
CStringW CSplitHLP::GetStringValue(SongItem& source, CStringW key) {
    return GetOrZero<CStringW>(SongMap(source), key, AsText);
}

int CSplitHLP::SaveIntValue(SongItem& target, CStringW key, int value) {
    return Set(SongMap(target), target.m_strExtension, key, FromInt(value));
}
int CSplitHLP::SaveUintValue(SongItem& target, CStringW key, unsigned int value) {
    return Set(SongMap(target), target.m_strExtension, key, FromUint(value));
}
int CSplitHLP::SaveUint64Value(SongItem& target, CStringW key, unsigned __int64 value) {
    return Set(SongMap(target), target.m_strExtension, key, FromUint64(value));
}
int CSplitHLP::SaveDoubleValue(SongItem& target, CStringW key, double value) {
    return Set(SongMap(target), target.m_strExtension, key, FromDouble(value));
}
int CSplitHLP::SaveStringValue(SongItem& target, CStringW key, CStringW value) {
    return Set(SongMap(target), target.m_strExtension, key, value);
}

// A null key saves nothing; the 64-bit form keeps all 64 bits.
int CSplitHLP::SaveIntValue(SongItem& target, const wchar_t* key, int value) {
    return key ? SaveIntValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveUintValue(SongItem& target, const wchar_t* key, unsigned int value) {
    return key ? SaveUintValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveUint64Value(SongItem& target, const wchar_t* key, unsigned __int64 value) {
    return key ? SaveUint64Value(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveDoubleValue(SongItem& target, const wchar_t* key, double value) {
    return key ? SaveDoubleValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveStringValue(SongItem& target, const wchar_t* key, CStringW value) {
    return key ? SaveStringValue(target, CStringW(key), value) : 0;
}

int CSplitHLP::GetIntValue(SongItem& source, CStringW key) { return GetOrZero<int>(SongMap(source), key, ToIntValue); }
