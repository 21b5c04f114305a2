// The external-process channel's two ends in the table of objects made by
// name ("ProcessCaller", "ProcessCallee").
#include "misc.h"
#include "processcallee.h"
#include "processcaller.h"

namespace {

IInstance* MakeProcessCaller() { return new CProcessCaller(); }
IInstance* MakeProcessCallee() { return new CProcessCallee(); }

struct Registration {
    Registration() {
        vorello::RegisterInstanceMaker("ProcessCaller", MakeProcessCaller);
        vorello::RegisterInstanceMaker("ProcessCallee", MakeProcessCallee);
    }
} g_registration;

}  // namespace
