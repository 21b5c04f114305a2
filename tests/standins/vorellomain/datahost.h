// The stand-in's data host (IZVDataHost), made by the core's GetZVDataHost.
#pragma once
#include <windows.h>

IUnknown* NewDataHost();
