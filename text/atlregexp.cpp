/*
 * Walks the pattern once from left to right and builds the translated text as it goes. A single
 * flag, inClass, says whether the walk stands between square brackets, and each of the two states
 * has its own set of characters that must be escaped. The result is only text: it is not compiled
 * here or checked for being a valid expression.
 */
#include "text/atlregexp.h"

#include <cwchar>

namespace {

// Characters that mean something to ECMAScript outside and inside a class.
bool SpecialOutside(wchar_t c) { return c && wcschr(L"^$\\.*+?()[]{}|/", c) != nullptr; }
// wcschr also finds the terminating null, so c is tested first.
bool SpecialInClass(wchar_t c) { return c && wcschr(L"\\]^-[", c) != nullptr; }

}  // namespace

std::wstring TranslateAtlRegExp(const wchar_t* p) {
    std::wstring out;
    if (!p) return out;
    bool inClass = false;
    for (; *p; ++p) {
        wchar_t c = *p;
        if (inClass) {
            if (c == L'\\' && p[1]) {
                ++p;
                if (SpecialInClass(*p)) out += L'\\';
                out += *p;
            } else if (c == L']') {
                out += c;
                inClass = false;
            } else {
                if (c == L'[') out += L'\\';
                out += c;
            }
            continue;
        }
        switch (c) {
            case L'\\':
                // A backslash at the very end has nothing to escape and becomes a literal one.
                if (!p[1]) {
                    out += L"\\\\";
                    break;
                }
                ++p;
                if (*p == L'w')
                    out += L"[A-Za-z]+";
                else if (*p == L'c')
                    out += L"[A-Za-z]";
                else {
                    if (SpecialOutside(*p)) out += L'\\';
                    out += *p;
                }
                break;
            case L'{': out += L'('; break;
            case L'}': out += L')'; break;
            case L'(': out += L"(?:"; break;
            case L'[':
                out += c;
                inClass = true;
                // Copied here because the in-class branch treats its input as members.
                if (p[1] == L'^') out += *++p;
                break;
            default:
                if (c == L'/') out += L'\\';
                out += c;
        }
    }
    return out;
}
