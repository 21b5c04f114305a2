// The bridge to the maker's messaging client and its security suite.
#include "include/pexibridge.h"

#include "include/commoninterface.h"
#include "include/loger.h"
#include "include/vorellocoreitf.h"
#include "include/vorellointerface_common.h"

namespace vorello {

unsigned long long GetPexiUinEx() {
    unsigned long long uin = GetPexiUin();
    if (uin) return uin;
    unsigned long long weak = 0;
    if (FAILED(::GetWeakPexiUin(&weak))) {
        ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(hr)) >= 0)");
        return 0;
    }
    return weak;
}

}  // namespace vorello
