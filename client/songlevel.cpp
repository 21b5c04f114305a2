// Song levels from media file names, their quality numbers, P2P file ids and
// URL parameters.
#include "util.h"

#include <cwchar>

#include "zvconvert.h"

namespace {

struct PrefixLevel {
    const wchar_t* prefix;
    int level;
};

// Each prefix occurs once, so the order of the rows does not affect the result. Several prefixes
// may share a level.
const PrefixLevel kPrefixes[] = {
    {L"M5L0", 1},  {L"M500", 1},  {L"O6M0", 2},  {L"O600", 2},  {L"O6L0", 2},  {L"M8L0", 3},
    {L"M800", 3},  {L"F0M0", 5},  {L"F000", 5},  {L"F0L0", 5},  {L"D0MA", 6},  {L"D00A", 6},
    {L"RS02", 8},  {L"O4M0", 9},  {L"O400", 9},  {L"RSM1", 10}, {L"RS01", 10}, {L"D0M1", 12},
    {L"D001", 12}, {L"O8M0", 13}, {L"O800", 13}, {L"AIM0", 14}, {L"AI00", 14}, {L"Q0M0", 15},
    {L"Q000", 15}, {L"Q0M1", 16}, {L"Q001", 16},
};

}  // namespace

// The comparison is case-sensitive and needs the bare file name, as a folder in front would supply
// the four characters. "M800abc.mp3" gives 3, "m800abc.mp3" gives EM_SONG_LEVEL_UNKNOWN.
EM_SONG_LEVEL CUtil::GetSLFromFileName(CString fileName) {
    // Compares the first four characters only; a shorter name must equal a
    // prefix, which no four-character prefix does.
    const CString head = fileName.Left(4);
    for (const PrefixLevel& p : kPrefixes) {
        if (wcscmp(head, p.prefix) == 0) return static_cast<EM_SONG_LEVEL>(p.level);
    }
    return EM_SONG_LEVEL_UNKNOWN;
}

// Higher levels do not always mean higher quality numbers: 13 gives 1 while 6 gives 3. Levels
// without a case, such as 1, 8 and 9, give 0.
int CUtil::SongLevel2Quality(EM_SONG_LEVEL level) {
    switch (static_cast<int>(level)) {
        case 2: case 3: case 13: return 1;
        case 4: case 5: return 2;
        case 6: return 3;
        case 7: return 5;
        case 10: return 6;
        case 12: return 7;
        case 14: return 9;
        case 15: case 16: return 10;
    }
    return 0;
}

// A null prefix counts as empty, and the result then starts with the underscore.
CString CUtil::GetRateSaveDomain(EM_SONG_LEVEL level, const wchar_t* prefix) {
    return CString(prefix ? prefix : L"") + L"_" + ZV::i2t(static_cast<int>(level));
}

CString CUtil::GetUrlParam(CString url, CString name) {
    const int question = url.Find(L'?');
    if (question < 0) return CString();
    const CString query = url.Mid(question);
    const int at = query.Find(name + L"=");
    if (at < 0) return CString();
    CString value = query.Mid(at + name.GetLength() + 1);
    const int amp = value.Find(L'&');
    if (amp >= 0) value = value.Left(amp);
    return value;
}

CString CUtil::GetP2PMD5FileId(CString url) {
    CString joined;
    if (!url.IsEmpty()) {
        const CString sha1 = GetUrlParam(url, L"sha1");
        const int question = url.Find(L'?');
        CString file = question >= 0 ? url.Left(question) : url;
        const int slash = file.ReverseFind(L'/');
        if (slash >= 0) file = file.Mid(slash + 1);
        joined = file + sha1;
    }
    CString id;
    Catlstring2utf8Md5Str(joined, id);
    return id;
}
