// A "Vorello.dll" that exports no DllGetClassObject.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl NotAClassObjectSource() { return 0; }
