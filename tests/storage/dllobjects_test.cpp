// Objects made straight from a DLL file, and the pre-reading of DLL files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../standins/comserver/comserverids.h"
#include "scratchdir.h"
#include "zvca_api.h"

namespace {

// The stand-in server, copied from the tests' folder (the working folder)
// into a fixture folder with a Chinese name.
class ServerCopy {
public:
    ServerCopy() {
        CreateDirectoryW(m_dir.Path(L"组件").c_str(), nullptr);
        m_path = m_dir.Path(L"组件\\vc-com-standin.dll");
        m_ok = ::CopyFileW(L"vc-com-standin.dll", m_path.c_str(), FALSE) != FALSE;
    }
    // The library never frees what it loaded; the fixture does, so that the
    // file can go with its folder.
    ~ServerCopy() {
        while (HMODULE loaded = GetModuleHandleW(m_path.c_str())) FreeLibrary(loaded);
    }
    bool ok() const { return m_ok; }
    CString path() const { return CString(m_path.c_str()); }
    CString missing() const { return CString(m_dir.Path(L"no-such-server.dll").c_str()); }

private:
    ScratchDir m_dir;
    std::wstring m_path;
    bool m_ok = false;
};

}  // namespace

TEST(DllObjects, AnObjectComesFromTheServersClassFactory) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ServerCopy server;
    ASSERT_TRUE(server.ok());
    CString dll = server.path();
    void* raw = reinterpret_cast<void*>(1);
    ASSERT_EQ(S_OK, ZV::CreateObjectFromFile(dll, nullptr, CLSID_VcStandinObject, IID_IVcStandinObject, &raw));
    ASSERT_NE(nullptr, raw);
    IVcStandinObject* object = static_cast<IVcStandinObject*>(raw);
    int answer = 0, alive = 0;
    EXPECT_EQ(S_OK, object->Answer(&answer, &alive));
    EXPECT_EQ(42, answer);
    EXPECT_EQ(1, alive);
    object->Release();

    // The COM results of the server are passed on, and the out pointer is null.
    raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              ZV::CreateObjectFromFile(dll, nullptr, IID_IVcStandinObject, IID_IVcStandinObject, &raw));
    EXPECT_EQ(nullptr, raw);
    raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, ZV::CreateObjectFromFile(dll, nullptr, CLSID_VcStandinObject, IID_IClassFactory, &raw));
    EXPECT_EQ(nullptr, raw);
    IUnknown* outer = reinterpret_cast<IUnknown*>(object);  // never called: the server refuses aggregation
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              ZV::CreateObjectFromFile(dll, outer, CLSID_VcStandinObject, IID_IUnknown, &raw));
    EXPECT_EQ(nullptr, raw);
    EXPECT_EQ(E_POINTER, ZV::CreateObjectFromFile(dll, nullptr, CLSID_VcStandinObject, IID_IUnknown, nullptr));
    CoUninitialize();
}

TEST(DllObjects, MissingDllOrEntryGivesEFail) {
    ServerCopy server;
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_FAIL, ZV::CreateObjectFromFile(server.missing(), nullptr, CLSID_VcStandinObject,
                                               IID_IUnknown, &raw));
    EXPECT_EQ(nullptr, raw);
    // A DLL without DllGetClassObject.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_FAIL, ZV::CreateObjectFromFile(CString(system) + L"\\version.dll", nullptr, CLSID_VcStandinObject,
                                               IID_IUnknown, &raw));
    EXPECT_EQ(nullptr, raw);
}
