// The base of run-time DLL bindings, with a binding of one system DLL.
#include <gtest/gtest.h>
#include <windows.h>

#include "dllloadwrapper.h"

namespace {

class ShlwapiBinding : public CDllLoadWrapper {
public:
    // Counts the ResolveExports calls, so the test can tell a real load from one that found the
    // DLL already held.
    int resolved = 0;
    typedef BOOL(WINAPI* PathIsRootFn)(const wchar_t*);
    PathIsRootFn pathIsRoot = nullptr;
    HMODULE module() const { return m_module; }

protected:
    // The base class must store the handle in m_module before it calls this, because the lookup
    // goes through that handle. The 7 is only a recognisable non-zero value: LoadDll hands it back
    // to its caller, where the test looks for it.
    int ResolveExports() override {
        ++resolved;
        pathIsRoot = reinterpret_cast<PathIsRootFn>(GetProcAddress(m_module, "PathIsRootW"));
        return pathIsRoot ? 7 : 0;
    }
};

CString SystemDll(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return CString(folder) + L"\\" + name;
}

}  // namespace

TEST(DllLoadWrapper, LoadsOnceResolvesAndFrees) {
    CString path = SystemDll(L"shlwapi.dll");
    {
        ShlwapiBinding binding;
        EXPECT_EQ(7, binding.LoadDll(path));
        ASSERT_NE(nullptr, binding.pathIsRoot);
        EXPECT_TRUE(binding.pathIsRoot(L"C:\\"));
        EXPECT_FALSE(binding.pathIsRoot(L"C:\\x"));
        // A second load answers 0 and neither loads nor resolves again.
        HMODULE held = binding.module();
        EXPECT_EQ(0, binding.LoadDll(path));
        EXPECT_EQ(1, binding.resolved);
        EXPECT_EQ(held, binding.module());

        // Release drops the handle, so the next LoadDll is a first load again: it answers 7 and
        // raises the count to 2.
        binding.Release();
        EXPECT_EQ(nullptr, binding.module());
        EXPECT_EQ(7, binding.LoadDll(path));
        EXPECT_EQ(2, binding.resolved);
    }
    ShlwapiBinding missing;
    CString none = SystemDll(L"no-such-library-here.dll");
    EXPECT_EQ(0, missing.LoadDll(none));
    EXPECT_EQ(0, missing.resolved);
    EXPECT_EQ(nullptr, missing.module());
}
