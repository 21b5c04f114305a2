// A child program whose exit code is the answer of the "loadlocalvlr" feature
// switch in a fresh process.
#include "functionalmodule.h"

int main() { return FunctionalModule::IsDirectLoadLocalVlrFile(); }
