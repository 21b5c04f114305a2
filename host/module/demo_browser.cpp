// Demo step of the client's outward helpers: a page opened in a "browser"
// (a recorder program registered for http while the step runs), a command
// line parsed, a parameter block passed to a child through shared memory,
// files deleted in the background, and a launch-profiling report.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commandlineinfo.h"
#include "fileoperationasyn.h"
#include "handles.h"
#include "launchprof.h"
#include "navigate.h"
#include "paramonsharememory.h"

namespace {

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.rfind(L'\\') + 1);
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

// Writes the default value of the scheme's open command, creating the key when it is missing. The
// previous command goes to old only when it could be read; otherwise old stays as the caller left
// it, so an empty string tells Browser there is nothing to put back.
bool SetHttpCommand(const wchar_t* scheme, const std::wstring& command, std::wstring* old) {
    std::wstring sub = std::wstring(scheme) + L"\\shell\\open\\command";
    vorello::unique_hkey key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    if (old) {
        wchar_t buf[2048] = {};
        // One character of the zeroed buffer is held back, so the text ends in a zero even when
        // the stored value has none.
        DWORD bytes = sizeof(buf) - sizeof(wchar_t);
        if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes) == ERROR_SUCCESS)
            *old = buf;
    }
    // The registry counts bytes and a REG_SZ value includes its terminator, hence size + 1
    // characters times the character width.
    return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Returns at most 65536 UTF-16 characters, with any byte order mark kept. A file that cannot be
// opened or read gives an empty string, which Browser's polling takes as not there yet. Sharing
// for writing lets the file be opened while its writer still holds it.
std::wstring ReadWide(const std::wstring& path) {
    vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!h) return std::wstring();
    std::wstring text(65536, L'\0');
    DWORD got = 0;
    ReadFile(h.get(), &text[0], 65536 * 2, &got, nullptr);
    text.resize(got / 2);
    return text;
}

int Browser() {
    std::wstring record = TempFile(L"vorello-demo-browser.txt");
    // A record left by an earlier run would end the polling below at once with old content, so it
    // goes first. The variable has to be set before Navigate, because a started process gets its
    // environment at creation.
    DeleteFileW(record.c_str());
    SetEnvironmentVariableW(L"VC_BROWSER_RECORD", record.c_str());
    std::wstring recorder = L"\"" + ExeFolder() + L"vc-browser-recorder.exe\" \"%1\"";
    std::wstring old;
    if (!SetHttpCommand(L"http", recorder, &old)) {
        std::printf("browser: could not register the recorder for http\n");
        return 1;
    }
    int opened = vorello::Navigate(L"http://music.example.invalid/top?list=new");
    std::wstring seen;
    // Polls for at most 200 * 50 ms = 10 seconds and stops at the first read that returns text.
    for (int i = 0; i < 200 && seen.empty(); ++i) {
        Sleep(50);
        seen = ReadWide(record);
    }
    // Tried while the recorder is still registered; the earlier command is put back only after
    // both calls.
    int refused = vorello::Navigate(L"file:///C:/windows/win.ini");
    if (!old.empty()) SetHttpCommand(L"http", old, nullptr);
    SetEnvironmentVariableW(L"VC_BROWSER_RECORD", nullptr);
    size_t tab = seen.find(L'\t'), end = seen.find(L'\n');
    // The argument lies between the tab and the line end: for "x", tab, "arg", newline the
    // positions are 1 and 5, so 5 - 1 - 1 = 3 characters are taken from position 2. Without a
    // newline the count is huge and substr stops at the end of the text.
    std::wstring arg = tab == std::wstring::npos ? L"" : seen.substr(tab + 1, end - tab - 1);
    std::printf("browser: Navigate(http://music.example.invalid/top?list=new) = %d; the browser was started with %ls\n",
                opened, arg.c_str());
    std::printf("browser: Navigate(file:///C:/windows/win.ini) = %d (only http and https are opened)\n", refused);
    DeleteFileW(record.c_str());
    // The tag fromtag=1 is not in the address given to Navigate above, so finding it shows that it
    // was added on the way to the browser.
    return opened == 1 && refused == 0 && arg.find(L"fromtag=1") != std::wstring::npos ? 0 : 1;
}

int CommandLine() {
    CZVCommandLineInfo info;
    const wchar_t* params[] = {L"pt", L"C:\\songs\\list.txt", L"Office Printer", L"winspool", L"LPT1:"};
    // Only the first entry is passed as a switch and only the fifth as the last parameter. The
    // lone Embedding switch further down is both at once, so it passes 1 twice.
    for (int i = 0; i < 5; ++i) info.ParseParam(params[i], i == 0, i == 4);
    std::printf("command line: /pt list.txt ... gives shell command %d, file \"%ls\", printer \"%ls\", driver \"%ls\", "
                "port \"%ls\", splash %d\n",
                info.m_nShellCommand, info.m_strFileName.GetString(), info.m_strPrinterName.GetString(),
                info.m_strDriverName.GetString(), info.m_strPortName.GetString(), info.m_bShowSplash);
    CZVCommandLineInfo embedded;
    embedded.ParseParam(L"Embedding", 1, 1);
    std::printf("command line: /Embedding gives embedded %d, splash %d\n", embedded.m_bRunEmbedded,
                embedded.m_bShowSplash);
    return info.m_nShellCommand == 3 && embedded.m_bShowSplash == 0 ? 0 : 1;
}

int SharedBlock() {
    // The process id in the name keeps two runs at the same time from sharing one block.
    std::wstring name = L"vorello-demo-params-" + std::to_wstring(GetCurrentProcessId());
    CParamOnShareMemory block;
    if (!block.Attach(name.c_str(), 4096, CParamOnShareMemory::OpenOrCreate)) return 1;
    unsigned char bytes[] = {1, 2, 3};
    block.PushParam("hello");
    block.PushParam(L"wide");
    block.PushParam(bytes, 3);
    block.PushNullParam();
    std::wstring cmd = L"vc-param-peer.exe read " + name;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("shared memory: the child could not start (%lu)\n", GetLastError());
        return 1;
    }
    vorello::unique_handle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), 30000);
    // Starts as a failure value. If the child is still running after 30 seconds, the exit code
    // reads STILL_ACTIVE (259), which also fails the check for 0 below.
    DWORD code = 99;
    GetExitCodeProcess(process.get(), &code);
    std::printf("shared memory: block \"%ls\" with %lu parameters read by a child (exit %lu), which answered 0x%lX\n",
                name.c_str(), block.GetParamNum(), code, block.GetMemPostRet());
    return code == 0 && block.GetMemPostRet() == 0x1234 ? 0 : 1;
}

int BackgroundDelete() {
    std::vector<std::wstring> files;
    // Allocated on the heap because the pointer is handed to DeleteFileAsync and not freed here.
    auto* paths = new std::vector<CStringW>;
    for (int i = 0; i < 3; ++i) {
        files.push_back(TempFile((L"vorello-demo-delete-" + std::to_wstring(i) + L".tmp").c_str()));
        // Opened with no sharing, so the handle must be closed at the end of each pass before the
        // file can be deleted.
        vorello::unique_handle h(CreateFileW(files.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        paths->push_back(files.back().c_str());
    }
    CFileOperationAsyn& async = CFileOperationAsyn::GetInstance();
    async.StartAsynThread();
    async.DeleteFileAsync(paths);
    async.StopAsynThread();  // runs what is still queued
    int left = 0;
    for (const std::wstring& f : files) left += GetFileAttributesW(f.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::printf("background delete: 3 files queued, %d left after the queue stopped\n", left);
    return left == 0 ? 0 : 1;
}

int LaunchReport() {
    vorello::prof_launch_start();
    vorello::set_prof_open(1);
    const CString key = L"demo_launch";
    vorello::prof_set_load_dll_time(12, 7, 31, 4);
    // The begin and end calls carry the same key, number and name, and enclose the 40 ms pause
    // that stands for the work.
    vorello::prof_check_data_begin(key, 0, L"settings", __FILE__, "LoadSettings", __LINE__, 1);
    Sleep(40);
    vorello::prof_check_data_end(key, 0, L"settings", __FILE__, "LoadSettings", __LINE__, 1);
    vorello::prof_time_check_join_obj(key, 1, L"login dialog", 120, __FILE__, "ShowLogin", __LINE__, 0);
    vorello::prof_launch_ready();
    vorello::prof_check_finished(key);
    vorello::set_prof_open(0);
    CString folder = vorello::GetProfResultFolder();
    WIN32_FIND_DATAW data;
    vorello::unique_find find(FindFirstFileW((folder + L"demo_launch_*.txt").GetString(), &data));
    if (!find) {
        std::printf("launch profiling: no report in %ls\n", folder.GetString());
        return 1;
    }
    std::wstring path = std::wstring(folder.GetString()) + data.cFileName;
    std::wstring text = ReadWide(path);
    std::printf("launch profiling: report %ls (code start %d ms):\n", path.c_str(), vorello::prof_get_code_start_time());
    // As UTF-8 bytes: the console's code page lacks the report's Chinese labels.
    std::string utf8(text.size() * 3 + 1, '\0');
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
    // units, so three bytes per unit are enough. The extra byte keeps the buffer from being empty
    // when the text is.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0],
                                static_cast<int>(utf8.size()), nullptr, nullptr);
    std::fwrite(utf8.data(), 1, n > 0 ? n : 0, stdout);
    // Removed so that the wildcard search of a later run does not find this report.
    DeleteFileW(path.c_str());
    return text.find(L"version=1957") == 0 ? 0 : 1;
}

}  // namespace

// Runs the five steps in turn, even after one fails. Each gives 0 or 1, so the sum is the number
// of failed steps.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_browser(int, wchar_t**) {
    int failures = 0;
    failures += Browser();
    failures += CommandLine();
    failures += SharedBlock();
    failures += BackgroundDelete();
    failures += LaunchReport();
    return failures;
}
