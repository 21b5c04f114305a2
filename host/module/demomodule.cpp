// The demo module: one of the client's modules, linked against VorelloCommon.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
