// JSON text over jsoncpp: the two functions the library and its callers use
// to go between a JSON value and its text.
#pragma once
#include "vcexport.h"

#include <json/json.h>

#include <string>

namespace ZV {

// Parses with a default Json::Reader (comments collected). False for text
// that does not parse, also where jsoncpp would throw (too deep nesting).
VC_API bool StringToJson(std::string& text, Json::Value& value);
// Json::FastWriter's compact one-line form (with its final line feed); true
// when the text is not empty.
VC_API bool JsonToString(Json::Value& value, std::string& text);

}  // namespace ZV
