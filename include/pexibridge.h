// The bridge to the maker's messaging client and its security suite.
#pragma once
#include "vcexport.h"

namespace vorello {

// The music client's logged-in account number: the account interface's, else
// the core's weak account number (operation 50); 0 when neither is known.
VC_API unsigned long long GetPexiUinEx();

}  // namespace vorello
