// Objects asked for by a text name, and the process-wide registry of shared
// ones.
#pragma once
#include "vcexport.h"

#include <windows.h>

// Base of every object handed out by name. The receiver casts the pointer to
// the interface that belongs to the name.
struct IInstance {
    // Ends the caller's use of the object (for the library's objects: destroys it).
    virtual long Release() = 0;
    // The library's own module handle.
    virtual HINSTANCE GetModuleInstance() = 0;

protected:
    ~IInstance() {}
};

struct IConfigInfo;

namespace vorello {

// A new object for the name (compared without regard to case), owned by the
// caller; null for a name the library does not make.
VC_API void* CreateInstance(const char* name);
// The one registered object for the name (compared exactly), made and
// registered on first request; null for an unknown name. Not released by the
// caller.
VC_API void* GetSharedInstance(const char* name);
// Releases every registered object (each settings store writes its file once
// more) and empties the registry. The client calls it at shut-down.
VC_API void ReleaseSharedInstance();
// 1 when an object is registered under exactly the name; never makes one.
VC_API int IsShareInstanceExit(const char* name);
VC_API IConfigInfo* GetSharedInstance_ConfigInfo();
VC_API IConfigInfo* GetSharedInstance_ErrorReport();
// The registered object for the name, or null; never makes one.
void* FindSharedInstance(const char* name);

// Makes a new object for a name of the table (null when it cannot).
typedef IInstance* (*InstanceMaker)();
// Adds a name (compared without regard to case) that a layer above storage
// makes; called from a static object of the library, so that every name is
// known before any export runs. False for a null argument or a name already
// in the table.
bool RegisterInstanceMaker(const char* name, InstanceMaker make);

// The one body of IInstance::GetModuleInstance.
HINSTANCE InstanceModuleHandle();
// The module-wide count of live objects handed out by name (interlocked);
// each returns the count after its change.
LONG AddLiveObject();
LONG DropLiveObject();

}  // namespace vorello
