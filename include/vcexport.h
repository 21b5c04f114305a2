// Export and import markers of VorelloCommon.dll.
#pragma once

#ifdef VORELLOCOMMON_BUILD
#define VC_API __declspec(dllexport)
#else
#define VC_API __declspec(dllimport)
#endif

// Undecorated C exports: C linkage and the C calling convention, so that the
// export table holds the plain name and any host can call it.
#define VC_CAPI extern "C" VC_API
