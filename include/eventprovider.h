// Manifest-based event tracing: EventRegister, EventWrite and EventUnregister
// bound at run time, and a provider that writes events only while a trace
// session has enabled it.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <evntprov.h>

struct VC_API EventApi {
    typedef ULONG(__stdcall* RegisterFn)(LPCGUID, PENABLECALLBACK, PVOID, PREGHANDLE);
    typedef ULONG(__stdcall* WriteFn)(REGHANDLE, PCEVENT_DESCRIPTOR, ULONG, PEVENT_DATA_DESCRIPTOR);
    typedef ULONG(__stdcall* UnregisterFn)(REGHANDLE);

    RegisterFn pEventRegister = nullptr;
    WriteFn pEventWrite = nullptr;
    UnregisterFn pEventUnregister = nullptr;
    // All three found.
    bool ok() const { return pEventRegister && pEventWrite && pEventUnregister; }
};

// The process's table: from "advapi32.dll" when it is loaded, else from
// "api-ms-win-eventing-provider-l1-1-0.dll"; bound once.
VC_API const EventApi& GetEventApi();

// One registered manifest provider. Registration happens on the first Write;
// the enable callback (system threads) records whether a session listens.
class VC_API ManifestProvider {
public:
    // With api null the process's table is used; tests hand in their own.
    explicit ManifestProvider(const GUID& provider, const EventApi* api = nullptr);
    ~ManifestProvider();
    ManifestProvider(const ManifestProvider&) = delete;
    ManifestProvider& operator=(const ManifestProvider&) = delete;

    // 1 when the event was handed to EventWrite; 0 when nothing listens or
    // the functions are missing.
    int Write(const EVENT_DESCRIPTOR& descriptor);
    bool IsEnabled() const { return m_bEnabled != 0; }

private:
    static void NTAPI EnableCallback(LPCGUID source, ULONG isEnabled, UCHAR level, ULONGLONG anyKeyword,
                                     ULONGLONG allKeyword, PEVENT_FILTER_DESCRIPTOR filter, PVOID context);
    static BOOL CALLBACK RegisterOnce(PINIT_ONCE, PVOID self, PVOID*);
    void Register();

    GUID m_guid;
    const EventApi* m_api;
    REGHANDLE m_handle;
    volatile LONG m_bRegistered;  // 0 not yet, 1 registering or done
    volatile LONG m_bEnabled;
    INIT_ONCE m_once;
};
