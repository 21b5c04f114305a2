// The memory log ring.
#include "memorylogsink.h"

#include <windows.h>

#include <cstring>

#include "logscramble.h"

namespace {

// Keeps the most recent log text in a named shared section that other processes can read. The
// section starts with two 4-byte fields, the write position and a wrapped flag, followed by the
// data area; a second section carries the key letter. Init gets name and letter from the logger
// and Open maps both sections, after which Write copies already scrambled text round the ring and
// publishes the two fields. For reading, MemoryLogRingReader maps the sections, and
// ReadMemoryLogRing puts the bytes in order and unscrambles them.
const unsigned long kData = MemoryLogProvider::kDataBytes;

// Writer and reader both derive the key section's name here, so the two stay in step.
CString KeyMappingName(const CString& ringName) { return ringName + L"Enc"; }

}  // namespace

MemoryLogProvider::MemoryLogProvider()
    : LogProvider(2), m_pData(nullptr), m_pPosition(nullptr), m_pWrapped(nullptr), m_dwPosition(0), m_dwWrapped(0) {}

MemoryLogProvider::~MemoryLogProvider() { Close(); }

int MemoryLogProvider::Flush() { return 1; }

int MemoryLogProvider::Init(Loger* loger) {
    Close();
    CString name;
    if (loger) loger->GetLogMemoryName(name);
    // Also catches a null loger, for which the name stays empty, so the GetKeyLetter call below
    // has an object to work on.
    if (name.IsEmpty()) {
        vorello::ReportAssert(__FILE__, __LINE__, L"strMemoryName.length()");
        return 0;
    }
    return Open(name, loger->GetKeyLetter());
}

int MemoryLogProvider::Open(const CString& name, wchar_t keyLetter) {
    Close();
    m_hFileMapping.reset(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingBytes, name.GetString()));
    if (!m_hFileMapping) {
        vorello::ReportAssert(__FILE__, __LINE__, L"m_hFileMapping");
        return 0;
    }
    // Exactly the ring's size: a smaller section of the same name, made by
    // someone else, fails here instead of being written past its end.
    m_lpMapPoint.reset(MapViewOfFile(m_hFileMapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kMappingBytes));
    if (!m_lpMapPoint) {
        vorello::ReportAssert(__FILE__, __LINE__, L"m_lpMapPoint");
        Close();
        return 0;
    }
    m_hEncFileMapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeyMappingBytes,
                                               KeyMappingName(name).GetString()));
    if (m_hEncFileMapping)
        m_lpMapEncPoint.reset(
            MapViewOfFile(m_hEncFileMapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kKeyMappingBytes));
    if (!m_lpMapEncPoint) {
        vorello::ReportAssert(__FILE__, __LINE__, L"m_lpMapEncPoint");
        Close();
        return 0;
    }
    unsigned char* key = static_cast<unsigned char*>(m_lpMapEncPoint.get());
    // Byte 0 holds the letter that KeyLetter() reads back; a reader that looks between the two
    // writes sees 0 and gets no key.
    memset(key, 0, kKeyMappingBytes);
    key[0] = static_cast<unsigned char>(keyLetter);

    unsigned char* view = static_cast<unsigned char*>(m_lpMapPoint.get());
    m_pPosition = reinterpret_cast<volatile unsigned long*>(view);
    m_pWrapped = reinterpret_cast<volatile unsigned long*>(view + 4);
    m_pData = view + 8;
    // A ring of the same name left by an earlier run starts over.
    m_dwPosition = 0;
    m_dwWrapped = 0;
    *m_pPosition = 0;
    *m_pWrapped = 0;
    return 1;
}

int MemoryLogProvider::Write(const wchar_t* text, unsigned long length) {
    if (!m_pData) return 0;
    if (!text || length == 0) return 1;
    const unsigned long long wanted = static_cast<unsigned long long>(length) * 2;
    // A text larger than the data area keeps only its first kData bytes.
    const unsigned long b = wanted < kData ? static_cast<unsigned long>(wanted) : kData;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(text);
    unsigned long p = m_dwPosition;
    // With p at kData - 4 and 10 bytes to write, 4 go to the end and 6 to the start, and the next
    // write begins at 6.
    if (p + b > kData) {
        const unsigned long first = kData - p;
        memcpy(m_pData + p, src, first);
        memcpy(m_pData, src + first, b - first);
        p = b - first;
        m_dwWrapped = 1;
    } else {
        memcpy(m_pData + p, src, b);
        p += b;
        // An exact fit moves the position to 0 at once, so it stays below kData, and the wrapped
        // flag tells a full ring from an empty one.
        if (p == kData) {
            p = 0;
            m_dwWrapped = 1;
        }
    }
    m_dwPosition = p;
    // Readers in other processes take the published pair after the data.
    MemoryBarrier();
    *m_pPosition = m_dwPosition;
    *m_pWrapped = m_dwWrapped;
    return 1;
}

int MemoryLogProvider::Close() {
    // With m_pData null a later Write returns 0 instead of touching the unmapped view. Closing
    // twice does no harm, which Init, Open and the destructor rely on.
    m_pData = nullptr;
    m_pPosition = nullptr;
    m_pWrapped = nullptr;
    m_lpMapPoint.reset();
    m_hFileMapping.reset();
    m_lpMapEncPoint.reset();
    m_hEncFileMapping.reset();
    return 1;
}

namespace vorello {

bool CopyMemoryLogRing(const void* view, size_t viewBytes, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (!view || viewBytes < MemoryLogProvider::kMappingBytes) return false;
    const volatile unsigned long* head = static_cast<const volatile unsigned long*>(view);
    // Read once, so that the bounds check and the copy use the same value even if the writer moves
    // on.
    unsigned long position = head[0];
    const bool wrapped = head[1] != 0;
    // Whole UTF-16 units inside the data area, whatever was published.
    if (position >= kData) position = kData - 2;
    position &= ~1UL;
    const unsigned char* data = static_cast<const unsigned char*>(view) + 8;
    if (!wrapped) {
        bytes.assign(data, data + position);
    } else {
        bytes.reserve(kData);
        // After a wrap the oldest bytes start at position, so the tail comes first; the text may
        // begin in the middle of a line.
        bytes.assign(data + position, data + kData);
        bytes.insert(bytes.end(), data, data + position);
    }
    return true;
}

std::wstring ReadMemoryLogRing(const void* view, size_t viewBytes, wchar_t keyLetter) {
    std::vector<unsigned char> bytes;
    std::wstring text;
    if (!CopyMemoryLogRing(view, viewBytes, bytes)) return text;
    text.resize(bytes.size() / 2);
    if (!text.empty()) memcpy(&text[0], bytes.data(), text.size() * 2);
    // XOR with the same mask undoes itself, and since the mask does not depend on the position,
    // the text can start anywhere in the ring.
    ScrambleLogText(&text[0], text.size(), LogKeyByteFromLetter(keyLetter));
    return text;
}

MemoryLogRingReader::MemoryLogRingReader() {}
MemoryLogRingReader::~MemoryLogRingReader() {}

bool MemoryLogRingReader::Open(const wchar_t* ringName, bool withoutKey) {
    m_ringView.reset();
    m_ring.reset();
    m_keyView.reset();
    m_key.reset();
    if (!ringName || !*ringName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    m_ring.reset(OpenFileMappingW(FILE_MAP_READ, FALSE, ringName));
    if (!m_ring) return false;
    m_ringView.reset(MapViewOfFile(m_ring.get(), FILE_MAP_READ, 0, 0, MemoryLogProvider::kMappingBytes));
    if (!m_ringView) return false;
    // Without the key section KeyLetter() gives 0 and Text() stays empty; ReadMemoryLogRing then
    // needs the letter from elsewhere.
    if (withoutKey) return true;
    m_key.reset(OpenFileMappingW(FILE_MAP_READ, FALSE, KeyMappingName(ringName).GetString()));
    if (!m_key) return false;
    m_keyView.reset(MapViewOfFile(m_key.get(), FILE_MAP_READ, 0, 0, MemoryLogProvider::kKeyMappingBytes));
    return static_cast<bool>(m_keyView);
}

wchar_t MemoryLogRingReader::KeyLetter() const {
    if (!m_keyView) return 0;
    const unsigned char letter = *static_cast<const volatile unsigned char*>(m_keyView.get());
    return letter >= 'A' && letter <= 'Z' ? static_cast<wchar_t>(letter) : 0;
}

std::wstring MemoryLogRingReader::Text() const {
    const wchar_t letter = KeyLetter();
    if (!m_ringView || !letter) return std::wstring();
    return ReadMemoryLogRing(m_ringView.get(), ViewBytes(), letter);
}

}  // namespace vorello
