// vc-param-peer read <name>           expects "hello", L"wide", bytes 01 02 03,
//                                      an empty slot; answers 0x1234; exit 0
// vc-param-peer hostile <name> <case>  rewrites one header field of the block
// vc-param-peer push <name>            pushes L"from peer" and answers 7
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "paramonsharememory.h"

namespace {

// Derives from the block class to reach its offset table and its pointer helpers from outside.
class Receiver : public CParamOnShareMemory {
public:
    // Parameter i's bytes, checked to lie inside the view; null when empty or
    // outside.
    const unsigned char* Param(unsigned i, unsigned long length) {
        // Takes two steps: the table gives the place of the parameter's slot, and the slot holds
        // the offset of its bytes. Offset 0 marks an empty parameter.
        unsigned long* offset = GetMemoryPtr(m_OffsetOfParams[i]);
        if (!offset || *offset == 0) return nullptr;
        return GetMemoryRange(*offset, length);
    }
    unsigned long* Field(unsigned long offset) { return GetMemoryPtr(offset); }
};

// Each failed step has its own exit code, so the caller can tell which one broke. The answer is
// set only after all checks passed.
int Read(const wchar_t* name) {
    Receiver block;
    if (!block.Attach(name, 1, CParamOnShareMemory::OpenOnly)) return 10;
    if (block.GetParamNum() != 4) return 11;
    const char* narrow = reinterpret_cast<const char*>(block.Param(0, 6));
    if (!narrow || std::memcmp(narrow, "hello", 6) != 0) return 12;
    // Four letters and the terminator make 5 characters of 2 bytes, hence 10.
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(block.Param(1, 10));
    if (!wide || std::wmemcmp(wide, L"wide", 5) != 0) return 13;
    const unsigned char* bytes = block.Param(2, 3);
    if (!bytes || bytes[0] != 1 || bytes[1] != 2 || bytes[2] != 3) return 14;
    if (block.Param(3, 1) != nullptr) return 15;
    block.SetMemPostRet(0x1234);
    return 0;
}

// Picks an offset and a value, then overwrites that one header field: "count-huge" puts 200 at
// offset 8. An unknown case returns 21 before anything is written.
int Hostile(const wchar_t* name, const std::wstring& which) {
    Receiver block;
    if (!block.Attach(name, 1, CParamOnShareMemory::OpenOnly)) return 20;
    unsigned long value = 0, at = 0;
    if (which == L"nextfree-wraps") at = 4, value = 0xFFFFFFF0u;
    else if (which == L"nextfree-low") at = 4, value = 8;
    else if (which == L"count-huge") at = 8, value = 200;
    else if (which == L"total-huge") at = 0, value = 0x7FFFFFF0u;
    else if (which == L"total-tiny") at = 0, value = 12;
    else return 21;
    *block.Field(at) = value;
    return 0;
}

// Pushes before setting the answer, so a failed push leaves the answer unset.
int Push(const wchar_t* name) {
    CParamOnShareMemory block;
    if (!block.Attach(name, 1, CParamOnShareMemory::OpenOnly)) return 30;
    if (!block.PushParam(L"from peer")) return 31;
    block.SetMemPostRet(7);
    return 0;
}

}  // namespace

// An unknown mode or too few arguments gives exit code 2.
int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"read") == 0) return Read(argv[2]);
    if (argc >= 4 && std::wcscmp(argv[1], L"hostile") == 0) return Hostile(argv[2], argv[3]);
    if (argc >= 3 && std::wcscmp(argv[1], L"push") == 0) return Push(argv[2]);
    return 2;
}
