// Patterns written in the syntax of the ATL regular-expression class, turned
// into ECMAScript patterns for std::wregex: \w is a run of one or more ASCII
// letters, \c one ASCII letter, braces capture, parentheses only group, and a
// backslash before any other character takes it literally. Internal to the
// library; its tests compile it in.
#pragma once
#include <string>

std::wstring TranslateAtlRegExp(const wchar_t* pattern);
