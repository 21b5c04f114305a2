// A named stream inside a compound file.
#include "compoundfilestream.h"

#include <atlstr.h>

#include "loger.h"
#include "zvca_api.h"

namespace {

// STGM_TRANSACTED is not set, so writes go through without a Commit. OpenStorage and OpenStream
// demand exclusive sharing, which is why one mode serves at each level.
const DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x12, direct mode

}  // namespace

CompoundFileStream::CompoundFileStream() : m_pStream(nullptr) {}

CompoundFileStream::~CompoundFileStream() { Close(); }

// Children go before their parents: the stream first, then the storages from the innermost back to
// the root. A second call finds a null pointer and an empty list and does nothing.
void CompoundFileStream::Close() {
    if (m_pStream) {
        m_pStream->Release();
        m_pStream = nullptr;
    }
    for (auto it = m_storages.rbegin(); it != m_storages.rend(); ++it) (*it)->Release();
    m_storages.clear();
}

// Returns 1 with the stream open, else 0. Null arguments are refused before Close(), so they leave
// an already open stream alone; a later failure has closed it.
int CompoundFileStream::Open(const wchar_t* lpszFilePath, const wchar_t* lpszStreamPath, int create) {
    if (!ZVP_CHECK(lpszFilePath && lpszStreamPath)) return 0;
    Close();
    try {
        CString strFilePath(lpszFilePath);
        if (!ZVP_CHECK(ZV::CreateDirectoryW(strFilePath))) return 0;

        // Storage names before each '\' that stands past the first position;
        // what remains names the stream.
        std::vector<std::wstring> storages;
        std::wstring rest(lpszStreamPath);
        // "a\b\c" gives the storages a and b and leaves c as the stream. A '\' in first position
        // ends the loop, so "\x" stays whole as the stream's name.
        for (size_t at = rest.find(L'\\'); at != std::wstring::npos && at > 0; at = rest.find(L'\\')) {
            storages.push_back(rest.substr(0, at));
            rest.erase(0, at + 1);
        }

        IStorage* root = nullptr;
        HRESULT hr = StgOpenStorage(lpszFilePath, nullptr, kMode, nullptr, 0, &root);
        // Without STGM_CREATE an existing file that is not a compound file
        // (or is held) is refused, never replaced.
        if (hr != S_OK && create) hr = StgCreateDocfile(lpszFilePath, kMode, 0, &root);
        if (hr != S_OK) {
            if (root) root->Release();
            vorello::WriteLog(1, 4, L"CompoundFileStream::Open, %s cannot be opened, hr 0x%08X", lpszFilePath,
                              (unsigned)hr);
            return 0;
        }
        // From here Close() releases the root, so the failure paths below release just the pointer
        // not yet handed over.
        m_storages.push_back(root);
        for (const std::wstring& name : storages) {
            IStorage* sub = nullptr;
            hr = m_storages.back()->OpenStorage(name.c_str(), nullptr, kMode, nullptr, 0, &sub);
            // Creation follows only when the name is absent; a storage that exists but cannot be
            // opened, for example because it is in use, ends the call instead.
            if (hr == STG_E_FILENOTFOUND && create) hr = m_storages.back()->CreateStorage(name.c_str(), kMode, 0, 0, &sub);
            if (hr != S_OK) {
                if (sub) sub->Release();
                Close();
                return 0;
            }
            m_storages.push_back(sub);
        }
        IStream* stream = nullptr;
        hr = m_storages.back()->OpenStream(rest.c_str(), nullptr, kMode, 0, &stream);
        if (hr == STG_E_FILENOTFOUND && create) hr = m_storages.back()->CreateStream(rest.c_str(), kMode, 0, 0, &stream);
        if (hr != S_OK) {
            if (stream) stream->Release();
            Close();
            return 0;
        }
        // Set last, after the whole path is open: the other methods take a non-null m_pStream as
        // the sign of an open stream.
        m_pStream = stream;
        return 1;
    } catch (...) {
        Close();
        return 0;
    }
}

// Gives the low 32 bits of the size. 0 stands for an empty stream as well as for no stream or a
// failed Stat, so it is no error signal. STATFLAG_NONAME spares a name that would have to be
// freed.
unsigned int CompoundFileStream::GetSize() {
    if (!ZVP_CHECK(m_pStream)) return 0;
    STATSTG stat = {};
    if (FAILED(m_pStream->Stat(&stat, STATFLAG_NONAME))) return 0;
    return stat.cbSize.LowPart;
}

bool CompoundFileStream::ReadAll(std::string& out, unsigned long long maxBytes) {
    out.clear();
    if (!ZVP_CHECK(m_pStream)) return false;
    unsigned long long n = GetSize();
    // The stated size is the file's word, not a measure: a hostile file must
    // not make us reserve more than it can hold.
    if (n > maxBytes) {
        vorello::WriteLog(1, 4, L"CompoundFileStream, a stream states %I64u bytes in a file of %I64u", n, maxBytes);
        return false;
    }
    LARGE_INTEGER zero = {};
    if (FAILED(m_pStream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
    try {
        out.resize(static_cast<size_t>(n));
    } catch (...) {
        return false;
    }
    ULONG done = 0;
    // Read may give fewer bytes than asked: 10 bytes can come as 6, then 4. A read of 0 bytes must
    // end the loop or it would never finish; the short total then clears out.
    while (done < n) {
        ULONG got = 0;
        HRESULT hr = m_pStream->Read(&out[done], static_cast<ULONG>(n - done), &got);
        if (FAILED(hr) || got == 0) break;
        done += got;
    }
    if (done != n) {
        out.clear();
        return false;
    }
    return true;
}

// Overwrites from the start in place, so a failure midway can leave new bytes in front of old
// ones.
bool CompoundFileStream::WriteAll(const std::string& bytes) {
    if (!ZVP_CHECK(m_pStream)) return false;
    LARGE_INTEGER zero = {};
    if (FAILED(m_pStream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
    ULONG done = 0;
    while (done < bytes.size()) {
        ULONG put = 0;
        HRESULT hr = m_pStream->Write(bytes.data() + done, static_cast<ULONG>(bytes.size() - done), &put);
        if (FAILED(hr) || put == 0) return false;
        done += put;
    }
    // Cut to the text written, so a shorter rewrite reads back exactly.
    ULARGE_INTEGER size = {};
    // After 40 bytes are written over a stream of 100, the old last 60 would still follow without
    // this cut.
    size.QuadPart = bytes.size();
    return SUCCEEDED(m_pStream->SetSize(size));
}
