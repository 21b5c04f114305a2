/*
 * Writes payload-free events through the system's eventing functions, which are looked up at run
 * time. The first Write registers the provider, and later ones reuse its handle. The system
 * reports through EnableCallback whether a session is listening, and Write sends only while one
 * is. If registration fails the handle stays 0 and Write returns 0.
 */
#include "eventprovider.h"

namespace {

BOOL CALLBACK BindEventApi(PINIT_ONCE, PVOID table, PVOID*) {
    EventApi* api = static_cast<EventApi*>(table);
    HMODULE module = GetModuleHandleW(L"advapi32.dll");
    // The eventing set is loaded only when advapi32 is not; it stays loaded
    // for the rest of the process like advapi32 itself.
    if (!module) module = LoadLibraryW(L"api-ms-win-eventing-provider-l1-1-0.dll");
    // TRUE even without a module: it marks the one-time step as done, so the search is not
    // repeated on later calls.
    if (!module) return TRUE;
    api->pEventRegister = reinterpret_cast<EventApi::RegisterFn>(GetProcAddress(module, "EventRegister"));
    api->pEventWrite = reinterpret_cast<EventApi::WriteFn>(GetProcAddress(module, "EventWrite"));
    api->pEventUnregister = reinterpret_cast<EventApi::UnregisterFn>(GetProcAddress(module, "EventUnregister"));
    return TRUE;
}

}  // namespace

const EventApi& GetEventApi() {
    static EventApi api;
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(&once, &BindEventApi, &api, nullptr);
    return api;
}

ManifestProvider::ManifestProvider(const GUID& provider, const EventApi* api)
    : m_guid(provider), m_api(api), m_handle(0), m_bRegistered(0), m_bEnabled(0) {
    InitOnceInitialize(&m_once);
}

ManifestProvider::~ManifestProvider() {
    if (m_handle && m_api && m_api->pEventUnregister) m_api->pEventUnregister(m_handle);
}

void NTAPI ManifestProvider::EnableCallback(LPCGUID, ULONG isEnabled, UCHAR, ULONGLONG, ULONGLONG,
                                            PEVENT_FILTER_DESCRIPTOR, PVOID context) {
    ManifestProvider* self = static_cast<ManifestProvider*>(context);
    // 1 enable, 2 capture state: still enabled; 0 disable.
    InterlockedExchange(&self->m_bEnabled, isEnabled != 0 ? 1 : 0);
}

BOOL CALLBACK ManifestProvider::RegisterOnce(PINIT_ONCE, PVOID self, PVOID*) {
    ManifestProvider* p = static_cast<ManifestProvider*>(self);
    if (!p->m_api) p->m_api = &GetEventApi();
    if (p->m_api->ok()) {
        REGHANDLE handle = 0;
        // The provider itself is the callback context, so it must not move or die while
        // registered. EnableCallback can run before this call returns, which means m_bEnabled may
        // be 1 while m_handle is still 0.
        if (p->m_api->pEventRegister(&p->m_guid, &ManifestProvider::EnableCallback, p, &handle) == ERROR_SUCCESS)
            p->m_handle = handle;
    }
    InterlockedExchange(&p->m_bRegistered, 1);
    return TRUE;
}

void ManifestProvider::Register() { InitOnceExecuteOnce(&m_once, &ManifestProvider::RegisterOnce, this, nullptr); }

int ManifestProvider::Write(const EVENT_DESCRIPTOR& descriptor) {
    Register();
    if (!m_handle || !m_bEnabled) return 0;
    return m_api->pEventWrite(m_handle, &descriptor, 0, nullptr) == ERROR_SUCCESS ? 1 : 0;
}
