// Enciphered data files held in memory. A CEncryptFile is one file's
// plaintext; callers read and replace it whole and the object writes the
// enciphered file back when it changed. vorello::GetEncryptFile hands out
// counted references; files opened to be kept stay cached by path and are
// written every ten minutes on a pooled worker and at unload.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <oleauto.h>
#include <windows.h>

class CEncryptFileMgr;

// Holds one counted reference; copies add one, destruction and reset drop it.
template <class T>
class CSimpleRefCnt {
public:
    CSimpleRefCnt() : m_p(nullptr) {}
    // Takes over a reference the caller already counted.
    explicit CSimpleRefCnt(T* p) : m_p(p) {}
    CSimpleRefCnt(const CSimpleRefCnt& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    CSimpleRefCnt& operator=(const CSimpleRefCnt& other) {
        if (other.m_p) other.m_p->AddRef();
        reset(other.m_p);
        return *this;
    }
    ~CSimpleRefCnt() { reset(); }
    // Drops the reference held and takes over p's (already counted).
    void reset(T* p = nullptr) {
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

// Every member takes the one lock of all enciphered files.
class VC_API CEncryptFile {
public:
    // The content taken as UTF-16 text of size / 2 units; always 1.
    int LoadData(CStringW& out);
    // A new BSTR of the content (null for empty content); 0 for a null out or
    // when no memory is left.
    int LoadData(BSTR* pbsBuf);
    // Replaces the content by a copy; 0 (nothing changes) for no bytes.
    int SaveData(const unsigned char* bytes, unsigned int n);
    // The text's code units, without a NUL.
    int SaveData(const CStringW& text);
    int SaveData(BSTR text);

    long AddRef();
    // At 0 the object goes, writing its file first when it changed.
    long Release();
    long GetRefCnt();

    // How long the background flush waits between writes of the cache
    // (600000 ms); read before every wait, so tests shorten it before the
    // first GetEncryptFile of a process.
    static volatile DWORD m_dwFlushIntervalMs;

    CEncryptFile(const CEncryptFile&) = delete;
    CEncryptFile& operator=(const CEncryptFile&) = delete;

protected:
    friend class CEncryptFileMgr;
    CEncryptFile();
    ~CEncryptFile();
    // Reads and deciphers the file (a missing one is made empty). 0 when the
    // file cannot be opened or read whole or does not decipher: a file that
    // only reads badly now is never taken as empty content.
    int LoadFromMedium(const wchar_t* parpFileName);
    // Writes the file when it changed; the content stays dirty unless every
    // byte reached the disk and replaced the old file.
    int SaveToMedium();

private:
    void FreeContent();

    unsigned char* m_pData;
    unsigned int m_nSize;
    int m_bDirty;
    CStringW m_strPath;
    volatile LONG m_nRef;
};

namespace vorello {

// The object for the path (case is ignored); empty for a null path or when
// the file cannot be loaded. keep: the object also stays in the cache.
VC_API CSimpleRefCnt<CEncryptFile> GetEncryptFile(const wchar_t* path, int keep);
// Writes every changed cached file now and drops those nobody else holds.
VC_API void SynEcryptFileToDisk();
// Writes the cached file of the path now if it changed; it stays cached.
VC_API void ForceSynOneEcryptFileToDisk(const wchar_t* path);

}  // namespace vorello
