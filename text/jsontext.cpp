// JSON text over jsoncpp.
#include "jsontext.h"

#include "loger.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ZV {

// Use value only when the result is true, since a failed parse can leave it partly filled. The
// last argument makes the reader keep comments.
bool StringToJson(std::string& text, Json::Value& value) {
    try {
        Json::Reader reader;
        return reader.parse(text, value, true);
    } catch (const std::exception& e) {
        // jsoncpp throws on nesting beyond its stack limit.
        vorello::WriteLog(1, 4, L"StringToJson failed: %S", e.what());
        return false;
    } catch (...) {
        return false;
    }
}

bool JsonToString(Json::Value& value, std::string& text) {
    try {
        Json::FastWriter writer;
        text = writer.write(value);
        return !text.empty();
    } catch (...) {
        // The assignment didn't take place, so text would still hold what the caller passed in.
        text.clear();
        return false;
    }
}

}  // namespace ZV

#pragma GCC diagnostic pop
