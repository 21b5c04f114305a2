// Objects made straight from a DLL file, and the pre-reading of DLL files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "../standins/comserver/comserverids.h"
#include "handles.h"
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

// Loaded with automatic freeing: the module stays for COM to free, also
// after a refused creation.
TEST(DllObjects, TheServerStaysLoadedForComToFree) {
    ServerCopy server;
    ASSERT_TRUE(server.ok());
    const std::wstring path(server.path().GetString());
    ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, ZV::CreateObjectFromFile(server.path(), nullptr, CLSID_VcStandinObject,
                                                      IID_IClassFactory, &raw));
    EXPECT_EQ(nullptr, raw);
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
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

namespace {

// A named pipe stands in for a DLL file: opening it for the pre-read connects
// to the server end, so the test sees every read the library starts.
class WatchedFile {
public:
    explicit WatchedFile(const wchar_t* name) {
        wchar_t text[128];
        _snwprintf(text, 127, L"\\\\.\\pipe\\vc-preread-%lu-%s", GetCurrentProcessId(), name);
        text[127] = 0;
        m_name = text;
        m_pipe.reset(CreateNamedPipeW(text, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0, 0, 0,
                                      nullptr));
        m_connected.create();
    }
    ~WatchedFile() { CancelIo(m_pipe.get()); }
    CString name() const { return CString(m_name.c_str()); }

    // Runs the pre-read of path; true when it opened the pipe.
    bool PreReadOpens(const CString& path) {
        OVERLAPPED ov = {};
        ov.hEvent = m_connected.get();
        m_connected.ResetEvent();
        bool waiting = !ConnectNamedPipe(m_pipe.get(), &ov) && GetLastError() == ERROR_IO_PENDING;
        if (!waiting) return false;
        vorello::unique_event done;
        done.create();
        std::thread reader([&] {
            ZV::ReadDllFileBeforeLoad(path);
            done.SetEvent();
        });
        HANDLE both[2] = {done.get(), m_connected.get()};
        DWORD first = WaitForMultipleObjects(2, both, FALSE, 10000);
        bool opened = first == WAIT_OBJECT_0 + 1 || m_connected.is_signaled();
        if (opened) DisconnectNamedPipe(m_pipe.get());  // the reader's read fails and it returns
        else CancelIo(m_pipe.get());
        reader.join();
        return opened;
    }

private:
    std::wstring m_name;
    vorello::unique_event m_connected;
    vorello::unique_handle m_pipe;  // closed before its event
};

}  // namespace

TEST(DllPreRead, EachDllIsReadOncePerProcessWhateverItsCase) {
    WatchedFile file(L"Codec.dll");
    ASSERT_TRUE(file.PreReadOpens(file.name()));
    EXPECT_FALSE(file.PreReadOpens(file.name()));
    CString upper = file.name();
    upper.MakeUpper();
    EXPECT_FALSE(file.PreReadOpens(upper));
}

TEST(DllPreRead, TheProductsOwnModulesAreNeverPreRead) {
    for (const wchar_t* name : {L"Vorello.dll", L"VORELLO_PROTOCOL.DLL"}) {
        WatchedFile file(name);
        EXPECT_FALSE(file.PreReadOpens(file.name())) << CStringA(name).GetString();
    }
}
