// Exit code: bit 0 GetUseP2P, bit 1 GetMVUseP2P, then (mode "close") bit 2
// GetUseP2P and bit 3 ConvertCmd(20, false, true) == 20 after
// CurrentRunCloseP2P.
#include <cstring>

#include "util.h"

int main(int argc, char** argv) {
    int code = (CUtil::GetUseP2P() ? 1 : 0) | (CUtil::GetMVUseP2P() ? 2 : 0);
    if (argc > 1 && std::strcmp(argv[1], "close") == 0) {
        CUtil::CurrentRunCloseP2P();
        if (CUtil::GetUseP2P()) code |= 4;
        if (CUtil::ConvertCmd(static_cast<ZVNetwork::DLCMD_t>(20), false, true) == 20) code |= 8;
    }
    return code;
}
