// The MAC reader in the table of objects made by name ("MACReader").
#include "macreader.h"
#include "misc.h"

namespace {

IInstance* MakeMACReader() { return GetMACReaderSingleton(); }

struct Registration {
    Registration() { vorello::RegisterInstanceMaker("MACReader", MakeMACReader); }
} g_registration;

}  // namespace
