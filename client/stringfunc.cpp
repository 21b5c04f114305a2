// Splitting and joining of delimited texts.
#include "stringfunc.h"

#include "loger.h"

namespace vorello {

namespace {

// The shared loop of the SplitString family: parts before each separator,
// then the rest when keepEmptyRest or it is not empty.
void SplitInto(const CString& text, std::vector<CString>& parts, const CString& separator, bool keepEmptyRest) {
    // With "," the text "a,b,,c," gives "a", "b", "" and "c": empty parts before a separator are
    // kept in either mode. Only the empty rest after the last comma depends on keepEmptyRest.
    int start = 0;
    const int step = separator.GetLength();
    // An empty separator would move start by nothing and the loop could not end. Without the loop
    // the whole text becomes the single part.
    if (step > 0) {
        for (int found = text.Find(separator, start); found >= 0; found = text.Find(separator, start)) {
            parts.push_back(text.Mid(start, found - start));
            start = found + step;
        }
    }
    CString rest = text.Mid(start);
    if (keepEmptyRest || !rest.IsEmpty()) parts.push_back(rest);
}

void LogEmptyCombination(const char* file, int line) {
    // The one assertion line of the library that begins with "NO".
    ReportAssertWithLead(L"NO", file, line, L"!strCombin.IsEmpty()");
}

}  // namespace

// Numbers are appended without clearing the vector, so a result of 1 can also come from numbers it
// held before. _wtoi turns empty or non-numeric parts into 0: "3,,x,7," adds 3, 0, 0 and 7, and
// nothing for the trailing comma.
int SplitCommaNumbers(CString text, std::vector<int>& numbers) {
    if (!ZVP_CHECK(!text.IsEmpty())) return 0;
    int start = 0;
    for (int found = text.Find(L',', start); found >= 0; found = text.Find(L',', start)) {
        numbers.push_back(_wtoi(text.Mid(start, found - start)));
        start = found + 1;
    }
    CString rest = text.Mid(start);
    if (!rest.IsEmpty()) numbers.push_back(_wtoi(rest));
    return numbers.empty() ? 0 : 1;
}

namespace {

// SplitString and SplitString2: an empty text is a caller's mistake, logged
// with the line of the form that was called.
int SplitNonEmpty(const CString& text, std::vector<CString>& parts, const CString& separator, bool keepEmptyRest,
                  int line) {
    if (text.IsEmpty()) {
        LogEmptyCombination(__FILE__, line);
        return 0;
    }
    SplitInto(text, parts, separator, keepEmptyRest);
    return parts.empty() ? 0 : 1;
}

}  // namespace

int SplitString(CString text, std::vector<CString>& parts, const CString& separator) {
    return SplitNonEmpty(text, parts, separator, false, __LINE__);
}

int SplitString2(CString text, std::vector<CString>& parts, const CString& separator) {
    return SplitNonEmpty(text, parts, separator, true, __LINE__);
}

// Unlike the other two forms this accepts an empty text without logging. It then adds one empty
// part but still returns 0, so the result does not tell whether parts grew.
int SplitString3(CString text, std::vector<CString>& parts, const CString& separator) {
    if (text.IsEmpty()) {
        parts.push_back(CString());
        return 0;
    }
    SplitInto(text, parts, separator, true);
    return parts.empty() ? 0 : 1;
}

// Appends to whatever text already holds, in the order of the set. The separator also follows the
// last item: "a" and "b" with "|" give "a|b|", which String2Set reads back without an extra empty
// item.
void Set2String(const std::set<CString>& items, CString& text, CString separator) {
    for (const CString& item : items) {
        text += item;
        text += separator;
    }
}

// Uses up the caller's text: each part is cut off the front, and only what follows the last
// separator is left. "a|b|" therefore ends as an empty text. Empty parts between separators are
// inserted too, and equal parts merge into one item.
void String2Set(CString& text, std::set<CString>& items, CString separator) {
    const int step = separator.GetLength();
    if (step > 0) {
        for (int found = text.Find(separator); found >= 0; found = text.Find(separator)) {
            items.insert(text.Left(found));
            text = text.Mid(found + step);
        }
    }
    if (!text.IsEmpty()) items.insert(text);
}

void ParseAllSize(CString text, CString& s0, CString& s1, CString& s2, CString& s3, CString& s4, CString& s5,
                  CString& s6, CString& s7, CString& s8, CString& s9, CString& s10, CString& s11, CString& s12,
                  CString& s13) {
    if (text.IsEmpty()) return;
    std::vector<CString> parts;
    // Positions matter here, so the form that keeps an empty rest is used: "5||7" sets s0 to "5",
    // s1 to empty and s2 to "7". Outputs beyond the last part keep the caller's values, and parts
    // after the fourteenth are ignored.
    SplitString2(text, parts, CString(L"|"));
    CString* outputs[] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8, &s9, &s10, &s11, &s12, &s13};
    for (size_t i = 0; i < parts.size() && i < sizeof(outputs) / sizeof(outputs[0]); ++i) *outputs[i] = parts[i];
}

}  // namespace vorello
