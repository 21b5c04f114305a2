// Text of file names: names, extensions and parent folders cut from paths,
// names made safe, and the archive and cue forms of song paths.
#include "filenames.h"

#include <shlwapi.h>

#include "loger.h"
#include "storage/pathprep.h"

namespace vorello {
namespace {

// The search starts at index 1, so a marker needs something before it: ".zip" alone does not
// match. The text must already be in lower case.
bool HasMarkerFrom1(const CString& lower, const wchar_t* marker) { return lower.Find(marker, 1) >= 1; }

// The dot counts as forbidden too, so RevisePathName turns "a.b" into "a_b" unless its keep text
// holds a dot.
bool IsForbiddenInName(wchar_t c) {
    if (c >= 0x01 && c <= 0x1F) return true;  // TAB included
    switch (c) {
        case L'\\': case L'/': case L':': case L'*': case L'?':
        case L'"': case L'<': case L'>': case L'|': case L'.':
            return true;
        default:
            return false;
    }
}

}  // namespace

CString GetFileNameFormPath(CString path) {
    path.Replace(L'/', L'\\');
    int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Mid(slash + 1);
}

CString GetFileExt(CString name) {
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString FindExtension(const CString& name) {
    CString trimmed(name);
    trimmed.TrimRight();
    int dot = trimmed.ReverseFind(L'.');
    return dot < 0 ? CString() : trimmed.Mid(dot + 1);
}

CString GetFileExtension(const CString& fileName, int keepDot) {
    CString strFileName(fileName);
    strFileName.Trim();
    if (!FILEPATH_CHECK(!strFileName.IsEmpty())) return CString();
    // Points into strFileName, at its closing NUL when there is no extension, so the text must be
    // copied before strFileName goes.
    const wchar_t* strExtension = PathFindExtensionW(strFileName);
    if (keepDot) return CString(strExtension);
    if (!FILEPATH_CHECK(strExtension[0] == L'.')) return CString(strExtension);
    return CString(strExtension + 1);
}

CString GetFileNameWithoutExtension(CString name) {
    name.TrimRight();
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Left(dot);
}

CString GetWholeFileName(CString path) {
    wchar_t drive[3] = {};
    wchar_t dir[1024] = {};
    wchar_t name[256] = {};
    wchar_t ext[256] = {};
    if (_wsplitpath_s(path, drive, 3, dir, 1024, name, 256, ext, 256) != 0) return CString();
    return CString(name) + ext;
}

// The last part is cut off first: "C:\Music\Rock\a.mp3" becomes "C:\Music\Rock" and then "Rock".
// Text without a backslash comes back whole.
CString GetDeepestSubdirectory(const CString& path) {
    int last = path.ReverseFind(L'\\');
    if (last < 0) return path;
    CString cut = path.Left(last);
    int slash = cut.ReverseFind(L'\\');
    return slash < 0 ? cut : cut.Mid(slash + 1);
}

// Closing backslashes are passed over, so "C:\Music\Rock" gives "C:\Music\" with or without one. A
// root such as "C:\" has nothing above it and comes back as it is.
CString GetParentFolder(CString pathName) {
    if (!FILEPATH_CHECK(!pathName.IsEmpty())) return CString();
    int end = pathName.GetLength();
    while (end > 0 && pathName[end - 1] == L'\\') --end;
    if (end == 0) return pathName;
    CString text = pathName;
    if (end < pathName.GetLength()) {
        text = pathName.Left(end);
        if (text.Find(L'\\') < 0) return pathName;
    }
    int slash = text.ReverseFind(L'\\');
    return slash < 0 ? text : text.Left(slash + 1);
}

void RevisePathName(CString& name, const CString& keep) {
    for (int i = 0; i < name.GetLength(); ++i) {
        wchar_t c = name[i];
        if (IsForbiddenInName(c) && keep.Find(c) < 0) name.SetAt(i, L'_');
    }
}

int IsArchiveFileName(const wchar_t* path) {
    if (!FILEPATH_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    return HasMarkerFrom1(lower, L".zip") || HasMarkerFrom1(lower, L".rar") || HasMarkerFrom1(lower, L".7z") ? 1 : 0;
}

// Both parts are cut from the lower-case copy. In "C:\A.zip|Dir\B.mp3" the marker is found at 4,
// so the archive is the first 8 characters, "c:\a.zip", and the inner path starts at 9, past the
// bar: "dir\b.mp3". On 0 both outputs are left untouched.
int SplitArchiveFileName(const wchar_t* path, CString& archive, CString& inner) {
    if (!FILEPATH_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    static const struct {
        const wchar_t* marker;
        int extension;
    } kMarkers[] = {{L".zip|", 4}, {L".rar|", 4}, {L".7z|", 3}};
    // Tried in table order, not by position: a ".zip|" wins over a ".7z|" further left.
    for (const auto& m : kMarkers) {
        int p = lower.Find(m.marker, 1);
        if (p < 1) continue;
        archive = lower.Left(p + m.extension);
        inner = lower.Mid(p + m.extension + 1);
        return 1;
    }
    return 0;
}

CString GetArchiveName(const wchar_t* path) {
    CString archive, inner;
    return SplitArchiveFileName(path, archive, inner) ? archive : CString();
}

CString GetArchiveFileName(const wchar_t* path) {
    CString archive, inner;
    if (!SplitArchiveFileName(path, archive, inner)) return CString();
    int slash = inner.ReverseFind(L'\\');
    return slash < 0 ? inner : inner.Mid(slash + 1);
}

int IsCueFileName(const wchar_t* path) {
    if (!FILEPATH_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    int mark = lower.Find(L'?', 1);
    if (mark < 1) return 0;
    // Only a dash after the question mark counts: "disc.ape?10-20" has the mark at 8 and the dash
    // 3 further on, so it is a cue name.
    return lower.Mid(mark).Find(L'-', 1) >= 1 ? 1 : 0;
}

// Cuts at the first question mark without asking for the dash that IsCueFileName wants. The result
// is in lower case.
CString GetCueRawFileName(const wchar_t* path) {
    if (!FILEPATH_CHECK(path)) return CString();
    CString lower(path);
    lower.MakeLower();
    int mark = lower.Find(L'?');
    return mark < 0 ? CString() : lower.Left(mark);
}

}  // namespace vorello
