// Ids of the stand-in COM server, shared with the tests that load it.
#pragma once
#include <unknwn.h>

// {8B4D2E61-7C1A-4F3B-9E25-6A0D1C3B5F47}
static const GUID CLSID_VcStandinObject = {0x8b4d2e61, 0x7c1a, 0x4f3b, {0x9e, 0x25, 0x6a, 0x0d, 0x1c, 0x3b, 0x5f, 0x47}};
// {8B4D2E62-7C1A-4F3B-9E25-6A0D1C3B5F47}
static const GUID IID_IVcStandinObject = {0x8b4d2e62, 0x7c1a, 0x4f3b, {0x9e, 0x25, 0x6a, 0x0d, 0x1c, 0x3b, 0x5f, 0x47}};

struct IVcStandinObject : public IUnknown {
    // 42 and the number of objects alive in the server.
    virtual HRESULT STDMETHODCALLTYPE Answer(int* answer, int* alive) = 0;
};
