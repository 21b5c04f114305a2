// Disk identity through the storage control codes.
#include "hddfetcher.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "handles.h"
#include "unicodeconv.h"

namespace {

// Finds a disk's serial number, model and revision through several kinds of DeviceIoControl
// request, and tells whether a volume is on the USB bus. GetPhysicsDriveIdentify runs four methods
// in turn, and each tries device numbers 0 to 15 until a reply parses. The parsing methods need no
// device: they work on a byte buffer and the count of bytes returned, and set the three outputs
// together, only on success. Records are built and read by byte offset, so the sizes and offsets
// here must agree with the Windows driver structures.
const DWORD kSmartGetVersion = 0x74080;
const DWORD kSmartRcvDriveData = 0x7C088;
const DWORD kScsiMiniport = 0x4D008;
const DWORD kScsiMiniportIdentify = 0x1B0501;
const DWORD kStorageQueryProperty = 0x2D1400;
const BYTE kIdentify = 0xEC;
const BYTE kIdentifyPacket = 0xA1;
const int kMaxDevices = 16;

// Sizes of the records the drivers exchange (packed, as the control codes
// define them).
const DWORD kVersionRecord = 24;      // SMART version; byte 3: IDE device map
const DWORD kCommandRecord = 32;      // SMART command without its buffer byte
const DWORD kOutputHeader = 16;       // SMART output header; bytes 0-3: buffer size
const DWORD kIdentifyBytes = 512;
const DWORD kScsiControlHeader = 28;  // miniport control header
// Control header, output header, identify data and one more byte: 28 + 16 + 512 + 1 = 557.
const DWORD kScsiBlock = 557;
// Larger than the 16 + 512 = 528 bytes of a full reply.
const DWORD kSmartBlock = 545;
const DWORD kQueryBytes = 12;         // device property, standard query
const DWORD kDescriptorHeader = 36;   // fixed part of the storage device descriptor
// ParseIdentifyData reads up to word 46, so 47 words, 94 bytes, must be present.
const DWORD kIdentifyModelEnd = 47 * 2;

// Copies byte by byte because the fields are read from plain byte buffers with no promise of
// alignment.
inline DWORD ReadDword(const BYTE* p) {
    DWORD v;
    memcpy(&v, p, 4);
    return v;
}
inline void WriteDword(BYTE* p, DWORD v) { memcpy(p, &v, 4); }

// These tests do not depend on the locale, and unsigned char keeps bytes above 127 from turning
// negative.
inline bool IsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

vorello::unique_handle OpenDevice(const wchar_t* format, int number, DWORD access, DWORD share) {
    wchar_t name[64];
    _snwprintf(name, 63, format, number);
    // _snwprintf adds no terminator when the text fills its limit.
    name[63] = 0;
    return vorello::unique_handle(CreateFileW(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

// SMART_GET_VERSION; the IDE device map of its 24-byte answer.
bool SmartDeviceMap(HANDLE device, BYTE& deviceMap) {
    BYTE version[kVersionRecord];
    // Cleared first, so an answer too short to reach byte 3 reads as a map of 0.
    memset(version, 0, sizeof(version));
    DWORD returned = 0;
    if (!DeviceIoControl(device, kSmartGetVersion, nullptr, 0, version, sizeof(version), &returned, nullptr))
        return false;
    deviceMap = version[3];
    return true;
}

// The standard device-property query into out; the bytes returned, or 0.
DWORD QueryDeviceDescriptor(HANDLE device, BYTE* out, DWORD outBytes) {
    BYTE query[kQueryBytes];
    memset(query, 0, sizeof(query));
    memset(out, 0, outBytes);
    DWORD returned = 0;
    if (!DeviceIoControl(device, kStorageQueryProperty, query, sizeof(query), out, outBytes, &returned, nullptr))
        return 0;
    // Capped at the buffer size, because the parsers take this count as the limit for their reads.
    return returned <= outBytes ? returned : outBytes;
}

void Assign(std::string& serial, std::string& model, std::string& revision, const std::string& s,
            const std::string& m, const std::string& r) {
    serial = s;
    model = m;
    revision = r;
}

// Empty text counts as a failure, just like a failed conversion; out changes only on success.
bool ToWide(const std::string& text, std::wstring& out) {
    if (text.empty()) return false;
    std::wstring w = wcsAnsiToUtf16(text.c_str(), CP_ACP);
    if (w.empty()) return false;
    out.swap(w);
    return true;
}

}  // namespace

CHddFetcher::~CHddFetcher() {}

// ---------------------------------------------------------------- parsing

std::string CHddFetcher::IdentifyWordsToText(const unsigned char* identify, unsigned long bytes, int firstWord,
                                             int lastWord) {
    // Identify data keeps two characters per 16-bit word with the first in the high byte, so each
    // pair is read backwards: the bytes "BADC" give "ABCD". A word that does not fit completely
    // into bytes ends the loop.
    std::string text;
    if (!identify || firstWord < 0) return text;
    for (int w = firstWord; w <= lastWord && (unsigned long)(w * 2 + 1) < bytes; ++w) {
        text += (char)identify[w * 2 + 1];
        text += (char)identify[w * 2];
    }
    // The cut comes before the trimming, since padding spaces can stand in front of the NUL.
    // Leading spaces are kept.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool CHddFetcher::ParseIdentifyData(const unsigned char* identify, unsigned long bytes, std::string& serial,
                                    std::string& model, std::string& revision) {
    // Words 10-19 give a serial of up to 20 characters, 27-46 a model of up to 40 and 23-26 a
    // revision of up to 8. Empty texts still count as success.
    if (!identify || bytes < kIdentifyModelEnd) return false;
    Assign(serial, model, revision, IdentifyWordsToText(identify, bytes, 10, 19),
           IdentifyWordsToText(identify, bytes, 27, 46), IdentifyWordsToText(identify, bytes, 23, 26));
    return true;
}

int CHddFetcher::DecodeDescriptorText(const unsigned char* descriptor, unsigned long bytes, unsigned long offset,
                                      bool swap, char* out) {
    // out must have room for 256 bytes, as all of them are cleared even when the result is 0. The
    // return value is the length of the decoded text.
    const int kOut = 256;
    if (!out) return 0;
    memset(out, 0, kOut);
    // The driver's offset is trusted only inside what it returned, past the header.
    if (!descriptor || offset == 0 || offset < kDescriptorHeader || offset >= bytes) return 0;
    const unsigned char* text = descriptor + offset;
    const unsigned long limit = bytes - offset;

    // Hexadecimal pairs first.
    int k = 0;
    bool ok = true;
    unsigned char byte = 0;
    int half = 0;
    for (unsigned long i = 0; i < limit && text[i]; ++i) {
        unsigned char c = text[i];
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        // A space stands for the digit 0, so two padding spaces make a zero byte, and that ends
        // the text when its length is measured below.
        if (IsSpace(c)) c = '0';
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else { ok = false; break; }
        // Two digits make one character: "5744" gives 0x57 0x44, "WD". A single digit left at the
        // end is dropped.
        byte = (unsigned char)((byte << 4) | v);
        if (++half == 2) {
            // A pair that is neither zero nor printable means the text is not hexadecimal, and the
            // plain reading below starts over.
            if (byte != 0 && !IsPrint(byte)) { ok = false; break; }
            if (k < kOut - 1) out[k++] = (char)byte;
            byte = 0;
            half = 0;
        }
    }
    if (!ok) {
        // Then the text as it stands.
        memset(out, 0, kOut);
        k = 0;
        for (unsigned long i = 0; i < limit && text[i] && k < kOut - 1; ++i) {
            // One unprintable byte rejects the whole text, and the result is empty.
            if (!IsPrint(text[i])) {
                k = 0;
                break;
            }
            out[k++] = (char)text[i];
        }
        out[k] = 0;
    }
    int len = (int)strlen(out);
    // Exchanges the characters of each pair, so "2143" becomes "1234". Index j + 1 stays inside
    // out, because the text has at most 255 characters.
    if (swap && len > 0) {
        // An odd last character trades places with the terminator and drops off.
        for (int j = 0; j < len; j += 2) {
            char t = out[j];
            out[j] = out[j + 1];
            out[j + 1] = t;
        }
        len = (int)strlen(out);
    }
    // Trims white space at both ends and clears what lies behind the text. A text made only of
    // spaces keeps its length, so callers have to look at the characters too.
    int first = -1, last = -1;
    for (int j = 0; j < len; ++j) {
        if (!IsSpace((unsigned char)out[j])) {
            if (first < 0) first = j;
            last = j;
        }
    }
    if (first >= 0) {
        len = last - first + 1;
        memmove(out, out + first, (size_t)len);
        memset(out + len, 0, (size_t)(kOut - len));
    }
    return len;
}

bool CHddFetcher::ParseDeviceDescriptor(const unsigned char* descriptor, unsigned long bytes, std::string& serial,
                                        std::string& model, std::string& revision) {
    // The offsets of the model, revision and serial texts stand at bytes 16, 20 and 24 of the
    // descriptor; of the three, only the serial has its characters swapped in pairs.
    if (!descriptor || bytes < kDescriptorHeader) return false;
    char s[256], m[256], r[256];
    DecodeDescriptorText(descriptor, bytes, ReadDword(descriptor + 16), false, m);
    DecodeDescriptorText(descriptor, bytes, ReadDword(descriptor + 20), false, r);
    int serialLength = DecodeDescriptorText(descriptor, bytes, ReadDword(descriptor + 24), true, s);
    // The serial is accepted if its first or its twentieth character is a letter or digit. Model
    // and revision are not tested and may be empty.
    bool firstOk = serialLength >= 1 && IsAlnum((unsigned char)s[0]);
    bool twentiethOk = serialLength >= 20 && IsAlnum((unsigned char)s[19]);
    if (!firstOk && !twentiethOk) return false;
    Assign(serial, model, revision, s, m, r);
    return true;
}

bool CHddFetcher::ParseSmartReply(const unsigned char* reply, unsigned long returned, std::string& serial,
                                  std::string& model, std::string& revision) {
    // The length test comes first: it makes the first four bytes readable and keeps the
    // subtraction below from wrapping.
    if (!reply || returned <= kOutputHeader || ReadDword(reply) < 47) return false;
    return ParseIdentifyData(reply + kOutputHeader, returned - kOutputHeader, serial, model, revision);
}

bool CHddFetcher::ParseScsiMiniportReply(const unsigned char* reply, unsigned long returned, std::string& serial,
                                         std::string& model, std::string& revision) {
    // Identify data starts at 28 + 16 = 44. Its byte 54 belongs to word 27, where the model
    // begins, so a zero there is taken as no drive answering.
    const DWORD identifyAt = kScsiControlHeader + kOutputHeader;
    if (!reply || returned <= identifyAt + 54 || reply[identifyAt + 54] == 0) return false;
    return ParseIdentifyData(reply + identifyAt, returned - identifyAt, serial, model, revision);
}

bool CHddFetcher::DescriptorIsUsb(const unsigned char* descriptor, unsigned long bytes) {
    // Bytes 28-31 hold the bus type, and 7 is the Windows value for USB. The 32 bytes asked for
    // are just enough to read it.
    return descriptor && bytes >= 32 && ReadDword(descriptor + 28) == 7;
}

// ---------------------------------------------------------------- the methods

bool CHddFetcher::GetPhysicsDriveIdentify(std::string& serial, std::string& model, std::string& revision) {
    // The first method to succeed ends the chain. A failing one leaves the outputs untouched, so
    // nothing has to be reset between them.
    return ReadPhysicalDriveInNTWithAdminRights(serial, model, revision) ||
           ReadIdeDriveAsScsiDriveInNT(serial, model, revision) ||
           ReadPhysicalDriveInNTWithZeroRights(serial, model, revision) ||
           ReadPhysicalDriveInNTUsingSmart(serial, model, revision);
}

bool CHddFetcher::GetPhysicsDriveIdentify(std::wstring& serial, std::wstring& model, std::wstring& revision) {
    std::string s, m, r;
    if (!GetPhysicsDriveIdentify(s, m, r)) return false;
    std::wstring ws, wm, wr;
    // Stricter than the narrow form: one empty text among the three fails the call. The outputs
    // are swapped in only after all conversions have worked, so they are never half set.
    if (!ToWide(s, ws) || !ToWide(m, wm) || !ToWide(r, wr)) return false;
    serial.swap(ws);
    model.swap(wm);
    revision.swap(wr);
    return true;
}

bool CHddFetcher::ReadPhysicalDriveInNTWithAdminRights(std::string& serial, std::string& model,
                                                       std::string& revision) {
    for (int drive = 0; drive < kMaxDevices; ++drive) {
        vorello::unique_handle device = OpenDevice(L"\\\\.\\PhysicalDrive%d", drive, GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!device) continue;
        BYTE deviceMap = 0;
        // A map of 0 lists no IDE device, so this drive is skipped here;
        // ReadPhysicalDriveInNTUsingSmart asks such drives as well.
        if (!SmartDeviceMap(device.get(), deviceMap) || deviceMap == 0) continue;
        DWORD returned = 0;

        BYTE in[kCommandRecord];
        BYTE out[kOutputHeader + kIdentifyBytes];
        memset(in, 0, sizeof(in));
        memset(out, 0, sizeof(out));
        // The command begins with the size of the wanted output. The drive registers follow at
        // offset 4, hence the 4 + n below, and the drive number goes to byte 12.
        WriteDword(in, kIdentifyBytes);
        in[4 + 1] = 1;                                      // sector count
        in[4 + 5] = (drive & 1) ? 0xB0 : 0xA0;              // drive/head
        // Bit drive + 4 of the map selects the packet form: for drive 0, a map of 0x10 gives 0xA1
        // and a map of 0x01 gives 0xEC. The map has 8 bits, so drives from 4 up get the plain
        // command.
        in[4 + 6] = ((deviceMap >> ((drive + 4) & 31)) & 1) ? kIdentifyPacket : kIdentify;
        in[12] = (BYTE)drive;
        returned = 0;
        if (DeviceIoControl(device.get(), kSmartRcvDriveData, in, sizeof(in), out, sizeof(out), &returned, nullptr) !=
            TRUE)
            continue;
        // ParseSmartReply relies on this count and must not be led past the end of out.
        if (returned > sizeof(out)) returned = sizeof(out);
        if (ParseSmartReply(out, returned, serial, model, revision)) return true;
    }
    return false;
}

bool CHddFetcher::ReadIdeDriveAsScsiDriveInNT(std::string& serial, std::string& model, std::string& revision) {
    for (int controller = 0; controller < kMaxDevices; ++controller) {
        vorello::unique_handle device = OpenDevice(L"\\\\.\\Scsi%d:", controller, GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!device) continue;
        bool found = false;
        std::string s, m, r;
        // Both targets are asked even after a hit, so when both answer, target 1 replaces target
        // 0. The results stay in locals until the controller is done.
        for (int target = 0; target < 2; ++target) {
            BYTE block[kScsiBlock];
            // Rebuilt for each target, because the reply is written over the request in the same
            // buffer.
            memset(block, 0, sizeof(block));
            WriteDword(block, kScsiControlHeader);
            memcpy(block + 4, "SCSIDISK", 8);
            WriteDword(block + 12, 10000);
            WriteDword(block + 16, kScsiMiniportIdentify);
            // Length of everything behind the control header: 16 + 512 + 1 = 529, which with the
            // 28 header bytes fills the block's 557.
            WriteDword(block + 24, kOutputHeader + kIdentifyBytes + 1);
            BYTE* command = block + kScsiControlHeader;
            command[4 + 6] = kIdentify;
            command[12] = (BYTE)target;
            DWORD returned = 0;
            if (!DeviceIoControl(device.get(), kScsiMiniport, block, kScsiControlHeader + kCommandRecord, block,
                                 sizeof(block), &returned, nullptr))
                continue;
            if (returned > sizeof(block)) returned = sizeof(block);
            if (ParseScsiMiniportReply(block, returned, s, m, r)) found = true;
        }
        if (found) {
            Assign(serial, model, revision, s, m, r);
            return true;
        }
    }
    return false;
}

bool CHddFetcher::ReadPhysicalDriveInNTWithZeroRights(std::string& serial, std::string& model,
                                                      std::string& revision) {
    for (int drive = 0; drive < kMaxDevices; ++drive) {
        // Opens the drive with no access rights, which is enough for a property query and works
        // without administrator rights.
        vorello::unique_handle device =
            OpenDevice(L"\\\\.\\PhysicalDrive%d", drive, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!device) continue;
        BYTE descriptor[2048];
        DWORD returned = QueryDeviceDescriptor(device.get(), descriptor, sizeof(descriptor));
        // A descriptor without a usable serial does not end the search; the next drive is tried.
        if (returned && ParseDeviceDescriptor(descriptor, returned, serial, model, revision)) return true;
    }
    return false;
}

bool CHddFetcher::ReadPhysicalDriveInNTUsingSmart(std::string& serial, std::string& model, std::string& revision) {
    for (int drive = 0; drive < kMaxDevices; ++drive) {
        vorello::unique_handle device = OpenDevice(L"\\\\.\\PhysicalDrive%d", drive, GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!device) continue;
        BYTE deviceMap = 0;
        if (!SmartDeviceMap(device.get(), deviceMap)) continue;
        DWORD returned = 0;
        BYTE block[kSmartBlock];
        memset(block, 0, sizeof(block));
        // Only the command byte is set; the size, drive number and other registers stay zero,
        // unlike in the first method.
        block[4 + 6] = kIdentify;
        returned = 0;
        // Request and reply share one buffer, so the command is gone once the call succeeds. The
        // input is the 32-byte command plus its one buffer byte.
        if (!DeviceIoControl(device.get(), kSmartRcvDriveData, block, kCommandRecord + 1, block, sizeof(block),
                             &returned, nullptr))
            continue;
        if (returned > sizeof(block)) returned = sizeof(block);
        if (ParseSmartReply(block, returned, serial, model, revision)) return true;
    }
    return false;
}

bool CHddFetcher::ReadPhysicalDriveByRegister(std::string&, std::string&, std::string&) { return false; }

// Direct port access is a Windows 9x facility; on NT it cannot answer.
bool CHddFetcher::ReadDrivePortsInWin9X(std::string&, std::string&, std::string&) { return false; }

// Returns 1 only when the volume opens and its descriptor names the USB bus. A volume that cannot
// be opened or queried also gives 0, so 0 does not prove another bus.
int CHddFetcher::IsUsbDriver(wchar_t letter) {
    wchar_t name[8];
    _snwprintf(name, 7, L"\\\\?\\%c:", letter);
    name[7] = 0;
    vorello::unique_handle volume(
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volume) return 0;
    BYTE descriptor[1024];
    DWORD returned = QueryDeviceDescriptor(volume.get(), descriptor, sizeof(descriptor));
    return (returned && DescriptorIsUsb(descriptor, returned)) ? 1 : 0;
}
