// Stand-in of an older "Faultwell.dll" that has SetExceptionCatcher but not
// yet SetUploadDumpNum.
#include "record.h"

STANDIN_EXPORT void __stdcall SetExceptionCatcher(unsigned long a, unsigned long b, unsigned long c) {
    Record("SetExceptionCatcher", 3, a, b, c);
}
