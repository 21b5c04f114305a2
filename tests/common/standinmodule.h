// The stand-in main module (Vorello.dll beside the tests) and its Standin*
// exports, through which a test sets its answers and reads what it was asked.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include "handles.h"
#include "vorellointerface_common.h"

namespace vctest {

// Holds a reference on the stand-in while it lives (or until Unload); a test
// derives from it with the exports it uses and binds them after Open.
class StandinModule {
public:
    // True once the stand-in is loaded.
    bool Open() {
        m_module.reset(LoadLibraryW(L"Vorello.dll"));
        return m_module.is_valid();
    }
    void Unload() { m_module.reset(); }
    HMODULE module() const { return m_module.get(); }

    // A missing export fails the test.
    template <class F>
    void Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module.get(), name)));
        ASSERT_NE(f, nullptr) << name;
    }

private:
    vorello::unique_hmodule m_module;
};

// The controls every test of the stand-in uses: its answers reset, the result
// of one operation set, the calls of one operation counted.
struct MainStandin : StandinModule {
    void(__cdecl* Reset)() = nullptr;
    void(__cdecl* SetResult)(int, HRESULT) = nullptr;
    long(__cdecl* CallCount)(int) = nullptr;

    // Loads the stand-in and binds these; a derived Load binds its own after.
    void Load() {
        ASSERT_TRUE(Open());
        Bind(Reset, "StandinReset");
        Bind(SetResult, "StandinSetResult");
        Bind(CallCount, "StandinCallCount");
    }
};

// A test of the bridge against the stand-in: each test starts with the
// stand-in's answers reset and no core, and releases the core before it lets
// the stand-in go.
template <class S>
class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        s.Load();
        ASSERT_FALSE(HasFatalFailure());
        s.Reset();
        ReleaseVorelloCore();
    }
    void TearDown() override {
        ReleaseVorelloCore();
        s.Unload();
    }
    S s;
};

// An export of the stand-in as the process already has it loaded (by the
// bridge); null when it is not loaded or has no such export.
template <typename T>
T StandinExport(const char* name) {
    HMODULE main = GetModuleHandleW(L"Vorello.dll");
    return main ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(main, name))) : nullptr;
}

}  // namespace vctest
