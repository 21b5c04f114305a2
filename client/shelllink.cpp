#include "shelllink.h"

#include <atlcomcli.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "foundation/sehguard.h"
#include "handles.h"
#include "loger.h"
#include "osversion.h"

namespace vorello {

namespace {

HRESULT LastErrorResult() {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

const DWORD kMaxFullPath = 32772;

}  // namespace

HRESULT ExpandFullPathName(CString& path) {
    SetLastError(0);
    DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) return LastErrorResult();
    if (needed >= kMaxFullPath) return E_UNEXPECTED;
    std::vector<wchar_t> buffer(needed + 1, 0);
    SetLastError(0);
    DWORD got = GetFullPathNameW(path, needed, buffer.data(), nullptr);
    if (got == 0) return LastErrorResult();
    // A larger answer is the size now needed: nothing usable was written.
    if (got >= needed) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path = CString(buffer.data(), static_cast<int>(got));
    return S_OK;
}

HRESULT CreateLnkFile(const wchar_t* target, const wchar_t* arguments, const wchar_t* description,
                      const wchar_t* linkPath, const wchar_t* iconPath, int iconIndex) {
    if (!ZVP_CHECK(target && linkPath)) return E_POINTER;
    CString expanded(target);
    HRESULT hr = ExpandFullPathName(expanded);
    if (FAILED(hr)) return hr;
    CComPtr<IShellLinkW> link;
    hr = link.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    CComPtr<IPersistFile> file;
    hr = link.QueryInterface(&file);
    if (FAILED(hr)) return hr;
    hr = link->SetPath(expanded);
    if (FAILED(hr)) return hr;
    if (arguments && FAILED(hr = link->SetArguments(arguments))) return hr;
    if (description && FAILED(hr = link->SetDescription(description))) return hr;
    if (iconPath && FAILED(hr = link->SetIconLocation(iconPath, iconIndex))) return hr;
    return file->Save(linkPath, TRUE);
}

namespace {

// What one resolve works on. The owners of the objects and the buffer live in
// the caller's frame: the guarded part below holds no C++ object, so a jump
// out of it by the guard leaks nothing.
struct LinkResolve {
    const wchar_t* linkPath;
    CString* target;
    unsigned long flags;
    HRESULT created;  // result of making the objects
    IShellLinkW* link;
    IPersistFile* file;
    wchar_t* buffer;
    int size;
};

class LinkObjects {
public:
    explicit LinkObjects(const wchar_t* linkPath) {
        if (!linkPath) return;  // refused by the resolve itself
        created_ = link_.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER);
        if (SUCCEEDED(created_)) created_ = link_.QueryInterface(&file_);
        if (SUCCEEDED(created_)) buffer_.assign(32768, 0);
    }
    LinkResolve Job(const wchar_t* linkPath, CString& target, unsigned long flags) {
        return LinkResolve{linkPath, &target, flags, created_, link_, file_, buffer_.data(),
                           static_cast<int>(buffer_.size())};
    }

private:
    HRESULT created_ = S_OK;
    CComPtr<IShellLinkW> link_;
    CComPtr<IPersistFile> file_;
    std::vector<wchar_t> buffer_;
};

HRESULT RunResolve(const LinkResolve& job) {
    job.target->Empty();
    if (!ZVP_CHECK(job.linkPath)) return E_POINTER;
    if (FAILED(job.created)) return job.created;
    HRESULT hr = job.file->Load(job.linkPath, STGM_READ);
    if (FAILED(hr)) return hr;
    hr = job.link->Resolve(nullptr, job.flags);
    if (FAILED(hr)) return hr;
    WIN32_FIND_DATAW found = {};
    hr = job.link->GetPath(job.buffer, job.size, &found, SLGP_RAWPATH);
    if (FAILED(hr)) return hr;
    job.buffer[job.size - 1] = 0;
    *job.target = job.buffer;
    return S_OK;
}

}  // namespace

HRESULT ResolveLnkFileNoSafe(const wchar_t* linkPath, CString& target, unsigned long flags) {
    LinkObjects objects(linkPath);
    return RunResolve(objects.Job(linkPath, target, flags));
}

// The guarded part gets only the plain job: the link objects live in this
// frame, outside the guard, and are released however the guarded part ends.
__attribute__((noinline)) HRESULT ResolveLnkFile(const wchar_t* linkPath, CString& target, unsigned long flags) {
    LinkObjects objects(linkPath);
    struct Guarded {
        LinkResolve job;
        HRESULT hr;
    } guarded = {objects.Job(linkPath, target, flags), E_POINTER};
    unsigned long code = 0;
    if (!RunWithSehGuard([](void* p) {
            Guarded* g = static_cast<Guarded*>(p);
            g->hr = RunResolve(g->job);
        }, &guarded, &code)) {
        WriteLog(1, 4, L"ResolveLnkFile: exception 0x%08X while resolving a link", static_cast<unsigned>(code));
        return E_POINTER;
    }
    return guarded.hr;
}

int RunAppAsAdmain(const wchar_t* program, const wchar_t* parameters) {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Failures are the result and a log line, never a modal shell message.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = major >= 6 ? L"runas" : L"open";
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = L"";
    info.nShow = SW_HIDE;
    if (program && ShellExecuteExW(&info)) {
        unique_handle process(info.hProcess);
        return 1;
    }
    WriteLog(1, 4, L"CVorelloDlg::RunAppAsAdmain run %s failed. cmd is:%s", program ? program : L"",
             parameters ? parameters : L"");
    return 0;
}

}  // namespace vorello
