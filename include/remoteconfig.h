// Types of the remote-configuration decisions (CUtil's section "Remote-
// configuration decisions" in util.h): the values the maker's service pushes
// into domain "zolt_config" of the settings store "ConfigInfo".
#pragma once

#include <vector>

namespace Json {
class Value;
}

// Video quality levels of the client's music videos (values as the service
// pushes them in "video_use_dhp2p_rate").
enum EM_VIDEO_LEVEL : int {
    EM_VIDEO_LEVEL_UNKNOWN = 0,
};

namespace ZVNetwork {

// Download commands of the client's download component. 13 to 26 are the
// peer-to-peer forms (see CUtil::ConvertCmd).
enum DLCMD_t : int {};

// Whether a download uses the accelerated peer-to-peer component.
enum P2PComponentsType : int {
    P2P_COMPONENT_USE = 1,
    P2P_COMPONENT_NOT_USE = 2,
};

}  // namespace ZVNetwork

// The grey (staged) release record of a pushed "GrayStrategy" object: one
// account number, the account-number tails (last one, two or three digits)
// that are in, and the switch that lets every account in.
struct _tagGrayParam {
    unsigned long long uin = 0;
    std::vector<unsigned int> uin_gray;
    unsigned int full_switch = 0;
};
