// The masked record of the data-file key, from the build settings. The key
// itself is built from it only for the moment it is needed (CCipherKey).
#pragma once
#include <cstdint>

#include "buildsettings.h"

namespace vorello {

inline const uint32_t* DataFileKeyRecord() {
    static const uint32_t record[7] = {VC_DATA_KEY_RECORD_WORDS};
    return record;
}

}  // namespace vorello
