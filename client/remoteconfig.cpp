#include "util.h"

#include <string>
#include <vector>

#include "configinfo.h"
#include "jsontext.h"
#include "misc.h"
#include "zvconvert.h"

bool CUtil::GetLocalUseHttp() {
    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
    if (!store) return false;
    std::vector<int> switches;
    wchar_t* text = nullptr;
    if (store->GetString(L"zolt_config", L"is_local_p2p_switch_enable", &text)) {
        std::string json = ZV::t2a(CStringW(text ? text : L""), CP_ACP);
        store->FreeString(text);
        Json::Value list;
        if (ZV::StringToJson(json, list) && list.isArray()) {
            for (Json::ArrayIndex i = 0; i < list.size(); ++i)
                switches.push_back(list[i].isConvertibleTo(Json::intValue) ? list[i].asInt() : 0);
        }
    }
    static const wchar_t* const kKeys[] = {L"bUseHttpSetting", L"bUseHttpFeedBack", L"bUseHttpPlayErr"};
    bool useHttp = false;
    for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
        int value = 0;
        if (!store->GetInt(L"zolt_config", kKeys[i], &value)) value = 0;
        if (i >= switches.size() || switches[i] == 1) {
            if (value) useHttp = true;
        } else if (switches[i] == 2 && value) {
            store->SetInt(L"zolt_config", kKeys[i], 0);
        }
    }
    return useHttp;
}

bool CUtil::IsUseWMP() {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    int value = 0;
    return store && store->GetInt(L"zolt_config", L"vorello_dolbyPlayer", &value) && value != 0;
}
