// The stand-in main module's controls used by the window tests.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/standins/vorellomain/uihosts.h"  // YVRecordSeen
#include "standinmodule.h"
#include "vorellointerface_common.h"

// The pointers are null until Load has run, so a test has to call Load before it uses any of them.
struct UiStandin : vctest::MainStandin {
    void(__cdecl* SetMainHWnd)(HWND) = nullptr;
    void(__cdecl* SetSkinValue)(int, int) = nullptr;
    long(__cdecl* SkinCalls)(int) = nullptr;
    void(__cdecl* SetYVResult)(HRESULT) = nullptr;
    long(__cdecl* YVCalls)() = nullptr;
    void(__cdecl* YVLast)(YVRecordSeen*, wchar_t*, int) = nullptr;
    long(__cdecl* LiveObjects)() = nullptr;

    void Load() {
        // The base loads first, since the bindings below and the Reset at the end build on it.
        // Reset is tested for null before the call.
        MainStandin::Load();
        Bind(SetMainHWnd, "StandinSetMainHWnd");
        Bind(SetSkinValue, "StandinSetSkinValue");
        Bind(SkinCalls, "StandinSkinCalls");
        Bind(SetYVResult, "StandinSetYVResult");
        Bind(YVCalls, "StandinYVCalls");
        Bind(YVLast, "StandinYVLast");
        Bind(LiveObjects, "StandinLiveObjects");
        if (Reset) Reset();
    }
};
