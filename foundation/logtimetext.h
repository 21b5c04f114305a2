// The local time as the log lines print it. Internal to the logger's files.
#pragma once

namespace vorello {
namespace logline {

// "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the local time: kTimeUnits units at p.
const unsigned kTimeUnits = 23;
void PutTimeText(wchar_t* p);

}  // namespace logline
}  // namespace vorello
