// The content that the data-file saver child (vc-data-saver) writes for one
// generation, shared with the tests that kill it: the generation's number, then
// a digit of it repeated, so a reader can tell a whole content from a torn one.
#pragma once
#include <cwchar>
#include <cstdlib>
#include <string>

namespace datapayload {

inline std::wstring ForGeneration(unsigned long generation) {
    wchar_t head[32];
    _snwprintf(head, 31, L"%lu:", generation);
    head[31] = 0;
    return std::wstring(head) + std::wstring(3000, static_cast<wchar_t>(L'0' + generation % 10));
}

// The generation of a content, or 0 when it is not one ForGeneration gives.
inline unsigned long GenerationOf(const std::wstring& text) {
    unsigned long generation = wcstoul(text.c_str(), nullptr, 10);
    return generation && text == ForGeneration(generation) ? generation : 0;
}

const int kJumpItems = 20;

}  // namespace datapayload
