// The memory log ring: the logger's sink of type 2. The most recent 6 MiB of
// the process's log text live in a named, page-file-backed shared mapping,
// so that they outlive a crash of the process for as long as another process
// holds the mapping, and can be dumped on request.
//
// Ring mapping "<process base name><pid>_MemoryLog", 0x600008 bytes:
//   0  u32  write position in the data area (below 0x600000)
//   4  u32  wrapped flag (1 once the data area was filled)
//   8       data area: UTF-16LE lines under the key-byte layer only
// Key mapping "<ring name>Enc", 128 bytes: byte 0 the run's key letter.
#pragma once
#include "vcexport.h"
#include "handles.h"
#include "loger.h"

#include <atlstr.h>

#include <string>
#include <vector>

class VC_API MemoryLogProvider : public LogProvider {
public:
    enum : unsigned long { kDataBytes = 0x600000, kMappingBytes = 0x600008, kKeyMappingBytes = 128 };

    MemoryLogProvider();
    ~MemoryLogProvider() override;
    MemoryLogProvider(const MemoryLogProvider&) = delete;
    MemoryLogProvider& operator=(const MemoryLogProvider&) = delete;

    int Flush() override;
    // Opens the logger's "logmemory" ring with its key letter.
    int Init(Loger* loger) override;
    // 0 while no ring is mapped.
    int Write(const wchar_t* text, unsigned long length) override;
    int Close() override;

    // What Init does, for a given ring name and key letter. A mapping of
    // that name that is smaller than the ring is refused.
    int Open(const CString& name, wchar_t keyLetter);

private:
    vorello::unique_handle m_hFileMapping;
    vorello::unique_mapview m_lpMapPoint;
    vorello::unique_handle m_hEncFileMapping;
    vorello::unique_mapview m_lpMapEncPoint;
    unsigned char* m_pData;
    volatile unsigned long* m_pPosition;
    volatile unsigned long* m_pWrapped;
    // The ring's own copies: the published ones can be changed by any
    // process that opens the mapping.
    unsigned long m_dwPosition;
    unsigned long m_dwWrapped;
};

namespace vorello {

// The ring's data in order, oldest byte first, still under the key-byte
// layer. `view` holds a whole ring (viewBytes at least 0x600008); the
// published position is clamped into the data area and the flag to 0 or 1,
// since any process may have written them. False for a short view.
VC_API bool CopyMemoryLogRing(const void* view, size_t viewBytes, std::vector<unsigned char>& bytes);

// The ring's text with the key-byte layer of keyLetter undone.
VC_API std::wstring ReadMemoryLogRing(const void* view, size_t viewBytes, wchar_t keyLetter);

// Read-only access to a ring by name, from any process of the session.
class VC_API MemoryLogRingReader {
public:
    MemoryLogRingReader();
    ~MemoryLogRingReader();
    MemoryLogRingReader(const MemoryLogRingReader&) = delete;
    MemoryLogRingReader& operator=(const MemoryLogRingReader&) = delete;

    // Maps the ring and, unless withoutKey, its key mapping. False (with
    // the system's error kept) when either is missing or too small.
    bool Open(const wchar_t* ringName, bool withoutKey = false);
    const void* View() const { return m_ringView.get(); }
    size_t ViewBytes() const { return MemoryLogProvider::kMappingBytes; }
    // 'A'..'Z', or 0 when the key mapping holds no key letter.
    wchar_t KeyLetter() const;
    std::wstring Text() const;

private:
    unique_handle m_ring;
    unique_mapview m_ringView;
    unique_handle m_key;
    unique_mapview m_keyView;
};

}  // namespace vorello
