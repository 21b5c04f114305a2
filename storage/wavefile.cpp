// WAV reading and writing. The header scan trusts no size: chunk sizes are
// 64-bit offsets checked against the file's length, odd chunks skip their pad
// byte, and every profile value is checked before it divides or sizes a buffer.
#include "wavefile.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Reads and writes the samples of RIFF/WAVE files, converting between the stored format and the
// caller's sample type. Opening for reading or updating parses the header, which fixes the format,
// the frame count and the start of the data. A new file instead gets default settings, which the
// caller may change before SetupDone or SetProfile writes the header. A non-zero m_nDataOffset
// marks that a header is in place; seeking, reading and writing frames refuse to work without it.
// Closing a newly written file fills in the sizes that the header left open.
const int kBlockSamples = 4096;

// The tail shared by the PCM and IEEE-float sub-format GUIDs of the
// extensible format, after their first two bytes (the format tag).
const unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Assembling from single bytes makes the result independent of the pointer's alignment and the
// host's byte order; Put16 and Put32 do the reverse.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// The lower half goes first, so 0x12345678 is stored as 78 56 34 12. Negative values passed as
// unsigned keep their two's complement bits.
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Puts the position back afterwards, so it can be called in the middle of parsing or writing. A
// failure gives -1, which the callers' range checks turn away.
long long FileLength(FILE* f) {
    long long at = _ftelli64(f);
    if (at < 0 || _fseeki64(f, 0, SEEK_END) != 0) return -1;
    long long end = _ftelli64(f);
    _fseeki64(f, at, SEEK_SET);
    return end;
}

// The low byte of a format is its bits per sample, and 0x100 marks floating point: 0x120 is a
// 32-bit float and 0x140 a 64-bit one.
bool ValidFormat(int format) {
    return format == 8 || format == 16 || format == 24 || format == 32 || format == 0x120 || format == 0x140;
}

// Scaled and clamped into [lo, hi], truncated toward zero; NaN gives 0.
long long Clamp(double v, double lo, double hi) {
    // NaN has to be caught first: it would fail both comparisons below and reach the cast, whose
    // result is then undefined.
    if (v != v) return 0;
    if (v <= lo) return static_cast<long long>(lo);
    if (v >= hi) return static_cast<long long>(hi);
    return static_cast<long long>(v);
}

// Non-finite samples of float data become 0 (NaN) or +-1 (infinities).
template <typename T>
T Finite(T v) {
    if (v != v) return 0;
    if (v == std::numeric_limits<T>::infinity()) return 1;
    if (v == -std::numeric_limits<T>::infinity()) return -1;
    return v;
}

// The three bytes fill the top of a 32-bit value so that the sample's sign bit becomes the
// integer's own. Full scale is therefore 2^31 and not 2^23: the bytes 00 00 80 give -2147483648,
// which is -1.0 after division.
int32_t Sample24(const unsigned char* p) {
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 24));
}

// One stored sample as the three kinds of output.
struct Decoded {
    static inline short ToShort(int format, const unsigned char* p) {
        switch (format) {
            // Eight-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            case 8: return static_cast<short>((p[0] - 128) * 256);
            case 16: return static_cast<short>(Le16(p));
            case 24: return static_cast<short>(Sample24(p) >> 16);
            case 32: return static_cast<short>(static_cast<int32_t>(Le32(p)) >> 16);
            case 0x120: {
                float f;
                // Copied bytewise because a sample in a packed block need not be aligned for a
                // float.
                memcpy(&f, p, 4);
                return static_cast<short>(Clamp(f * 32768.0, -32768.0, 32767.0));
            }
            default: {
                double d;
                memcpy(&d, p, 8);
                return static_cast<short>(Clamp(d * 32768.0, -32768.0, 32767.0));
            }
        }
    }
    // Integers are divided by their full scale and land in [-1, 1). Float data is not clamped, so
    // finite values beyond 1 pass through. The default case reads 8 bytes, so only format 0x140
    // may reach it.
    static double ToDouble(int format, const unsigned char* p) {
        switch (format) {
            case 8: return (p[0] - 128) / 128.0;
            case 16: return static_cast<int16_t>(Le16(p)) / 32768.0;
            case 24: return Sample24(p) / 2147483648.0;
            case 32: return static_cast<int32_t>(Le32(p)) / 2147483648.0;
            case 0x120: {
                float f;
                memcpy(&f, p, 4);
                return Finite(static_cast<double>(f));
            }
            default: {
                double d;
                memcpy(&d, p, 8);
                return Finite(d);
            }
        }
    }
};

template <typename T>
T Convert(int format, const unsigned char* p);
template <>
short Convert<short>(int format, const unsigned char* p) { return Decoded::ToShort(format, p); }
template <>
double Convert<double>(int format, const unsigned char* p) { return Decoded::ToDouble(format, p); }
template <>
float Convert<float>(int format, const unsigned char* p) {
    // Finite is applied again after narrowing, because a finite double such as 1e300 becomes
    // infinite as a float; it then ends up as 1.
    return Finite(static_cast<float>(Decoded::ToDouble(format, p)));
}

// A value in [-1, 1] (floating point) as a stored sample of format; the bytes
// written.
int Encode(int format, double x, unsigned char* out) {
    // Values are scaled by full scale and clamped, since +1.0 has no integer counterpart: in 16
    // bits, 1.0 gives 32768 and is stored as 32767, while -1.0 fits exactly. The two float formats
    // are stored without clamping. An unknown format writes nothing and returns 0.
    switch (format) {
        case 8: out[0] = static_cast<unsigned char>(Clamp(x * 128.0 + 128.0, 0.0, 255.0)); return 1;
        case 16: Put16(out, static_cast<uint32_t>(Clamp(x * 32768.0, -32768.0, 32767.0))); return 2;
        case 24: {
            uint32_t v = static_cast<uint32_t>(Clamp(x * 8388608.0, -8388608.0, 8388607.0));
            out[0] = static_cast<unsigned char>(v);
            out[1] = static_cast<unsigned char>(v >> 8);
            out[2] = static_cast<unsigned char>(v >> 16);
            return 3;
        }
        case 32: Put32(out, static_cast<uint32_t>(Clamp(x * 2147483648.0, -2147483648.0, 2147483647.0))); return 4;
        case 0x120: {
            float f = static_cast<float>(x);
            memcpy(out, &f, 4);
            return 4;
        }
        case 0x140: memcpy(out, &x, 8); return 8;
        default: return 0;
    }
}

// The caller's sample as the floating-point value it stands for.
double Level(unsigned char x) { return (x - 128) / 128.0f; }
double Level(short x) { return x / 32768.0f; }
double Level(int x) { return x / 2147483648.0; }
// The scale here is 2^23, unlike the 2^31 used for int: 8388608 gives 1.0. Being unsigned, the
// result is never negative.
double Level(unsigned int x) { return static_cast<float>(x * (1.0 / 8388608.0)); }
double Level(const unsigned char (&x)[3]) { return Sample24(x) / 2147483648.0f; }
double Level(float x) { return x; }
double Level(double x) { return x; }

// n stored samples of format into out; the format is chosen once per block,
// so each loop is a plain conversion.
template <typename T>
void ConvertBlock(int format, const unsigned char* p, size_t n, T* out) {
    // Among the output types used here only short has this size, so the test chooses between
    // integer and floating-point scaling. Both branches are compiled for each type, which is why
    // each result is cast to T.
    const bool toShort = sizeof(T) == sizeof(short);
    switch (format) {
        case 8:
            for (size_t i = 0; i < n; ++i)
                out[i] = toShort ? static_cast<T>((p[i] - 128) * 256) : static_cast<T>((p[i] - 128) / 128.0);
            break;
        case 16:
            for (size_t i = 0; i < n; ++i) {
                int16_t v = static_cast<int16_t>(Le16(p + 2 * i));
                out[i] = toShort ? static_cast<T>(v) : static_cast<T>(v / 32768.0);
            }
            break;
        case 24:
            for (size_t i = 0; i < n; ++i) {
                int32_t t = Sample24(p + 3 * i);
                out[i] = toShort ? static_cast<T>(t >> 16) : static_cast<T>(t / 2147483648.0);
            }
            break;
        case 32:
            for (size_t i = 0; i < n; ++i) {
                int32_t v = static_cast<int32_t>(Le32(p + 4 * i));
                out[i] = toShort ? static_cast<T>(v >> 16) : static_cast<T>(v / 2147483648.0);
            }
            break;
        default:
            // Only the float formats get here; the stride is 4 bytes for 0x120 and 8 for 0x140.
            for (size_t i = 0; i < n; ++i) out[i] = Convert<T>(format, p + (format == 0x120 ? 4 : 8) * i);
    }
}

// The caller's type that is the file's own format, written as it is.
template <typename T>
int NativeFormat();
template <> int NativeFormat<unsigned char>() { return 8; }
template <> int NativeFormat<short>() { return 16; }
template <> int NativeFormat<int>() { return 32; }
// No format has this value, so unsigned int samples are always converted and never written as they
// are.
template <> int NativeFormat<unsigned int>() { return -1; }
template <> int NativeFormat<unsigned char[3]>() { return 24; }
template <> int NativeFormat<float>() { return 0x120; }
template <> int NativeFormat<double>() { return 0x140; }

}  // namespace

WaveFile::WaveFile()
    : m_pFile(nullptr), m_eFormat(SAMPLE_FORMAT_S16), m_nChannels(0), m_nSampleRate(0), m_nBits(16),
      m_nDataOffset(0), m_nTotalFrames(0), m_nCurrentFrame(0), m_dDuration(0), m_bReading(true),
      m_bUpdating(false), m_nChannelMask(0) {}

WaveFile::~WaveFile() { CloseFile(); }

void WaveFile::CloseFile() {
    if (!m_pFile) return;
    // Only a newly created file with a written header is finalised. An updated file keeps the
    // sizes it had, and a file whose setup never finished has no size fields to fill.
    if (!m_bReading && !m_bUpdating && m_nDataOffset > 0) {
        long long end = FileLength(m_pFile);
        // Both size fields are 32 bits wide; when the file is longer than that, the provisional
        // sizes stay in the header.
        if (end >= m_nDataOffset && end <= 0xFFFFFFFFll) {
            uint32_t data = static_cast<uint32_t>(end - m_nDataOffset);
            unsigned char b[4];
            if (data & 1) {
                // RIFF chunks are padded to even sizes; the data size is not.
                _fseeki64(m_pFile, 0, SEEK_END);
                fputc(0, m_pFile);
                ++end;
            }
            Put32(b, data);
            _fseeki64(m_pFile, m_nDataOffset - 4, SEEK_SET);
            fwrite(b, 1, 4, m_pFile);
            // The outer size leaves out the first 8 bytes but includes the pad. With a 44-byte
            // header and 101 data bytes, the data size is 101, the padded file has 146 bytes and
            // this field gets 138.
            Put32(b, static_cast<uint32_t>(end - 8));
            _fseeki64(m_pFile, 4, SEEK_SET);
            fwrite(b, 1, 4, m_pFile);
        }
    }
    fclose(m_pFile);
    // Clearing the pointer makes a second close harmless, such as the one in the destructor.
    m_pFile = nullptr;
    m_nDataOffset = 0;
}

bool WaveFile::SetFilePath(const CString& path, bool write, bool update) {
    return SetFilePathW(path.GetString(), write, update);
}

bool WaveFile::SetFilePathUTF8(const char* path, bool write, bool update) {
    CloseFile();
    if (!path) return false;
    // The length of -1 makes the count include the terminator, so the converted path is already
    // terminated. Malformed UTF-8 makes the call fail rather than open a file under an altered
    // name.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) return false;
    std::vector<wchar_t> wide(n);
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n) != n) return false;
    return SetFilePathW(wide.data(), write, update);
}

bool WaveFile::SetFilePathW(const wchar_t* path, bool write, bool update) {
    CloseFile();
    if (!path) return false;
    // Update matters only together with write. "rb+" keeps the existing contents, whose header is
    // then parsed as for reading, whereas "wb" empties the file.
    m_pFile = _wfopen(path, !write ? L"rb" : update ? L"rb+" : L"wb");
    if (!m_pFile) return false;
    return OnSetFilePath(write, update);
}

bool WaveFile::OnSetFilePath(bool write, bool update) {
    m_bUpdating = update;
    m_bReading = !write;
    m_nTotalFrames = m_nCurrentFrame = 0;
    m_dDuration = 0;
    m_nDataOffset = 0;
    // A new file has nothing to parse. It starts as 16-bit stereo at 44100, and the data offset
    // stays 0, so frames are refused until SetupDone has run.
    if (write && !update) {
        m_nChannelMask = 0;
        m_eFormat = SAMPLE_FORMAT_S16;
        m_nBits = 16;
        m_nSampleRate = 44100;
        m_nChannels = 2;
        return true;
    }
    auto fail = [this] {
        fclose(m_pFile);
        m_pFile = nullptr;
        m_nDataOffset = 0;
        return false;
    };
    const long long length = FileLength(m_pFile);
    unsigned char riff[12];
    // The length test also covers the -1 that FileLength gives on failure.
    if (length < 12 || fread(riff, 1, 12, m_pFile) != 12 || memcmp(riff, "RIFF", 4) || memcmp(riff + 8, "WAVE", 4))
        return fail();

    // Finds the next chunk called id from the current position; its size.
    auto find = [&](const char* id, uint32_t& size) {
        unsigned char head[8];
        for (;;) {
            long long at = _ftelli64(m_pFile);
            // Success leaves the file at the first byte of the chunk's contents. The search only
            // moves forward, so the format chunk must come before the data chunk.
            if (at < 0 || at + 8 > length || fread(head, 1, 8, m_pFile) != 8) return false;
            size = Le32(head + 4);
            if (!memcmp(head, id, 4)) return true;
            // A chunk at 12 with a size of 5 is followed by one pad byte, so the next header is at
            // 12 + 8 + 5 + 1 = 26. The sum is 64-bit, so a huge size fails the length test instead
            // of wrapping back into the file.
            long long next = at + 8 + size + (size & 1);
            if (next > length || _fseeki64(m_pFile, next, SEEK_SET) != 0) return false;
        }
    };

    uint32_t fmtSize = 0;
    if (!find("fmt ", fmtSize) || (fmtSize != 16 && fmtSize != 18 && fmtSize != 40)) return fail();
    unsigned char fmt[40];
    if (fread(fmt, 1, fmtSize, m_pFile) != fmtSize) return fail();
    const int fileTag = Le16(fmt);
    int tag = fileTag;
    if (tag == 0xFFFE) {
        // The mask and sub-format exist only in the 40-byte form.
        if (fmtSize != 40 || Le16(fmt + 16) < 22 || memcmp(fmt + 26, kSubFormatTail, 14)) return fail();
        // The first two bytes of the sub-format carry the real tag, so from here both header forms
        // are handled alike.
        tag = Le16(fmt + 24);
    }
    if (tag != 1 && tag != 3) return fail();
    const int channels = Le16(fmt + 2);
    const uint32_t rate = Le32(fmt + 4), byteRate = Le32(fmt + 8);
    const int align = Le16(fmt + 12), bits = Le16(fmt + 14);
    // The rate is kept in an int, hence its upper bound; the channel bound keeps the later block
    // arithmetic small.
    if (channels < 1 || channels > 32 || rate == 0 || rate > 0x7FFFFFFF) return fail();
    int format;
    switch (bits) {
        case 8: case 16: case 24: format = bits; break;
        // At 32 bits the width alone does not settle the format, so the tag decides between
        // integer and float. 64 bits is accepted only as float.
        case 32: format = tag == 3 ? 0x120 : 32; break;
        case 64: if (tag != 3) return fail(); format = 0x140; break;
        default: return fail();
    }
    // The derived fields must agree with the basic ones: 16-bit stereo at 44100 needs an align of
    // 4 and a byte rate of 176400. This also ensures that align is not zero before it is used as a
    // divisor below.
    if (align != bits / 8 * channels || byteRate != static_cast<unsigned long long>(rate) * align) return fail();
    if (fmtSize & 1) _fseeki64(m_pFile, 1, SEEK_CUR);

    uint32_t dataSize = 0;
    if (!find("data", dataSize)) return fail();
    long long offset = _ftelli64(m_pFile);
    if (offset <= 0 || offset > 0xFFFFFFFFll) return fail();
    long long present = length - offset;
    // A data chunk that fits in the file must consist of whole frames. A size beyond the end is
    // tolerated: with 1000 bytes present and an align of 4, a provisional size left by SetupDone
    // still yields 250 frames.
    if (dataSize == 0 || (dataSize <= present && dataSize % align)) return fail();
    // A file cut short (or never finalised) holds only the frames present.
    long long usable = dataSize <= present ? dataSize : present;
    if (usable / align == 0) return fail();

    m_eFormat = static_cast<SAMPLE_FORMAT>(format);
    m_nBits = bits;
    m_nChannels = channels;
    m_nSampleRate = static_cast<int>(rate);
    // A mask of 0 stands for a plain header, and SetupDone chooses the header form by it when this
    // profile is copied to another file.
    m_nChannelMask = fileTag == 0xFFFE ? Le32(fmt + 20) : 0;
    m_nTotalFrames = static_cast<unsigned int>(usable / align);
    m_nCurrentFrame = 0;
    m_nDataOffset = static_cast<unsigned int>(offset);
    m_dDuration = static_cast<double>(m_nTotalFrames / rate);
    return true;
}

// Call this after the format, channels, rate and mask are set and before the first frame is
// written. It does nothing if one of the checked values is out of range, and the file then goes on
// refusing frames.
void WaveFile::SetupDone() {
    if (!m_pFile || m_nChannels < 1 || m_nChannels > 32 || m_nSampleRate <= 0 || !ValidFormat(m_eFormat)) return;
    m_nBits = m_eFormat & 0xFF;
    const uint32_t align = static_cast<uint32_t>(BlockAlign());
    unsigned char h[68] = {};
    memcpy(h, "RIFF", 4);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    // A channel mask can be stored only in the extensible form, so a non-zero mask selects the
    // 68-byte header over the 44-byte one.
    const bool extensible = m_nChannelMask != 0;
    const int tag = m_eFormat >= 0x120 ? 3 : 1;
    Put32(h + 16, extensible ? 40 : 16);
    Put16(h + 20, extensible ? 0xFFFE : tag);
    Put16(h + 22, m_nChannels);
    Put32(h + 24, m_nSampleRate);
    Put32(h + 28, static_cast<uint32_t>(static_cast<unsigned long long>(align) * m_nSampleRate));
    Put16(h + 32, align);
    Put16(h + 34, m_nBits);
    size_t size;
    if (extensible) {
        // This size and the data size are provisional, here and in the short form; CloseFile
        // overwrites them once the real length is known.
        Put32(h + 4, 0xFFFFFFF0);
        Put16(h + 36, 22);
        Put16(h + 38, m_nBits);
        Put32(h + 40, m_nChannelMask);
        Put16(h + 44, tag);
        memcpy(h + 46, kSubFormatTail, 14);
        memcpy(h + 60, "data", 4);
        Put32(h + 64, 0xFFFFFFB4);
        size = 68;
    } else {
        Put32(h + 4, 0xFFFFFFFC);
        memcpy(h + 36, "data", 4);
        Put32(h + 40, 0xFFFFFFD8);
        size = 44;
    }
    _fseeki64(m_pFile, 0, SEEK_SET);
    fwrite(h, 1, size, m_pFile);
    long long at = _ftelli64(m_pFile);
    // Setting the offset is what allows WriteFrames and Seek to work and CloseFile to finalise.
    // The data size field must be the last four bytes before it, because CloseFile finds it by
    // going back from here.
    m_nDataOffset = at > 0 ? static_cast<unsigned int>(at) : 0;
}

// The bit count is not copied because SetupDone derives it from the format. With no file open the
// values are still taken over, but no header is written.
void WaveFile::SetProfile(const WaveFile* other) {
    if (!other) return;
    m_nChannels = other->m_nChannels;
    m_nSampleRate = other->m_nSampleRate;
    m_eFormat = other->m_eFormat;
    m_nChannelMask = other->m_nChannelMask;
    SetupDone();
}

unsigned int WaveFile::TimeToFrames(double seconds) const {
    double frames = m_nSampleRate * seconds;
    // Written as a negation so that NaN is turned away together with zero and negative times. At
    // 44100, 1.5 seconds gives 66150 frames.
    if (!(frames > 0)) return 0;
    return frames >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(frames);
}

bool WaveFile::Seek(int frame, int origin) {
    if (!m_pFile || m_nDataOffset == 0 || BlockAlign() <= 0) return false;
    long long base;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m_nCurrentFrame; break;
        case SEEK_END: base = m_nTotalFrames; break;
        default: return false;
    }
    long long target = base + frame;
    // A writer may seek anywhere in what it wrote so far.
    long long limit = m_nTotalFrames;
    // m_nTotalFrames is set only when a header is parsed and does not grow with writing, so a
    // writer's limit is taken from the file's present length.
    if (!m_bReading) limit = (FileLength(m_pFile) - m_nDataOffset) / BlockAlign();
    // The limit itself is a valid target, being the place where reading ends or appending begins.
    // With 100 frames, an offset of -10 from the end gives 90.
    if (target < 0 || target > limit) return false;
    if (_fseeki64(m_pFile, m_nDataOffset + target * BlockAlign(), SEEK_SET) != 0) return false;
    m_nCurrentFrame = static_cast<unsigned int>(target);
    return true;
}

// The common gate of the readers: with 100 frames and the position at 90, a request for 50 becomes
// 10. This keeps reads from running into chunks that follow the data. The position test comes
// first so that the unsigned subtraction cannot wrap.
int WaveFile::CutFrames(int count) const {
    if (!m_pFile || count <= 0 || m_nDataOffset == 0 || m_nCurrentFrame >= m_nTotalFrames) return 0;
    unsigned int left = m_nTotalFrames - m_nCurrentFrame;
    return static_cast<unsigned int>(count) > left ? static_cast<int>(left) : count;
}

// Delivers frames exactly as stored, so the buffer needs count times BlockAlign bytes. fread
// counts whole frames, so a partial one at the end is not reported.
int WaveFile::ReadFrames(void* frames, int count) {
    count = CutFrames(count);
    if (!frames || count == 0) return 0;
    size_t got = fread(frames, BlockAlign(), count, m_pFile);
    m_nCurrentFrame += static_cast<unsigned int>(got);
    return static_cast<int>(got);
}

template <typename T>
int WaveFile::ReadConverted(T* out, int count) {
    count = CutFrames(count);
    if (!out || count == 0) return 0;
    const int align = BlockAlign();
    // The block size is given in samples and turned into whole frames: 6 channels give 682 frames
    // per round.
    const int blockFrames = kBlockSamples / m_nChannels > 0 ? kBlockSamples / m_nChannels : 1;
    std::vector<unsigned char> block;
    int done = 0;
    while (done < count) {
        int want = count - done < blockFrames ? count - done : blockFrames;
        size_t got;
        if (NativeFormat<T>() == m_eFormat) {
            // The caller's type is the file's own: read in place.
            got = fread(out + static_cast<size_t>(done) * m_nChannels, align, want, m_pFile);
            T* p = out + static_cast<size_t>(done) * m_nChannels;
            // Even when no conversion is needed, float data is passed through Finite, so callers
            // get no NaN or infinity on this path either.
            if (m_eFormat >= 0x120)
                for (size_t i = 0; i < got * m_nChannels; ++i) p[i] = static_cast<T>(Finite(static_cast<double>(p[i])));
        } else {
            block.resize(static_cast<size_t>(want) * align);
            got = fread(block.data(), align, want, m_pFile);
            T* p = out + static_cast<size_t>(done) * m_nChannels;
            ConvertBlock(m_eFormat, block.data(), got * m_nChannels, p);
        }
        done += static_cast<int>(got);
        // The frame position follows what actually arrived, so it stays in step with the file
        // after a short read.
        m_nCurrentFrame += static_cast<unsigned int>(got);
        if (static_cast<int>(got) < want) break;
    }
    return done;
}

int WaveFile::ReadFrames(short* samples, int count) { return ReadConverted(samples, count); }
int WaveFile::ReadFrames(float* samples, int count) { return ReadConverted(samples, count); }
int WaveFile::ReadFrames(double* samples, int count) { return ReadConverted(samples, count); }

int WaveFile::ReadFrames(float** channelArrays, int channels, int count) {
    if (!channelArrays || channels != m_nChannels) return 0;
    for (int c = 0; c < channels; ++c)
        if (!channelArrays[c]) return 0;
    // The size is rounded down to whole frames, so a block never ends in the middle of one.
    std::vector<float> block(kBlockSamples / channels * channels);
    const int blockFrames = kBlockSamples / channels;
    int done = 0;
    while (done < count) {
        int want = count - done < blockFrames ? count - done : blockFrames;
        int got = ReadFrames(block.data(), want);
        for (int f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c) channelArrays[c][done + f] = block[f * channels + c];
        done += got;
        if (got < want) break;
    }
    return done;
}

// Bypasses the header check and conversion. CloseFile measures the file's length, so bytes
// appended after the header count as sample data.
void WaveFile::WriteRaw(const void* bytes, int size) {
    if (m_pFile && bytes && size > 0) fwrite(bytes, 1, size, m_pFile);
}

// Takes frames already in the file's format. They are dropped without notice if SetupDone has not
// yet written a header.
void WaveFile::WriteFrames(const void* frames, int count) {
    if (!m_pFile || !frames || count <= 0 || m_nDataOffset == 0 || BlockAlign() <= 0) return;
    // A RIFF file holds at most 4 GiB; a larger request would also wrap the
    // byte count inside fwrite.
    if (static_cast<unsigned long long>(count) * BlockAlign() > 0xFFFFFFFFull - m_nDataOffset) return;
    fwrite(frames, BlockAlign(), count, m_pFile);
}

template <typename T>
void WaveFile::WriteConverted(const T* samples, int count) {
    if (!m_pFile || !samples || count <= 0 || m_nDataOffset == 0 || !ValidFormat(m_eFormat) || m_nChannels <= 0) return;
    // When the types match, the samples go out unchanged, so NaN and infinities in float input are
    // stored as given.
    if (NativeFormat<T>() == m_eFormat) {
        WriteFrames(static_cast<const void*>(samples), count);
        return;
    }
    // Eight bytes is the largest sample Encode produces, so a full round of samples fits whatever
    // the format.
    unsigned char block[kBlockSamples * 8];
    const unsigned long long total = static_cast<unsigned long long>(count) * m_nChannels;
    unsigned long long i = 0;
    while (i < total) {
        size_t used = 0;
        // Rounds are counted in samples and may split a frame, which does no harm as the next
        // round continues at the same place. The fill level grows by what Encode returns, so all
        // sample widths share this loop.
        for (int n = 0; n < kBlockSamples && i < total; ++n, ++i) used += Encode(m_eFormat, Level(samples[i]), block + used);
        fwrite(block, 1, used, m_pFile);
    }
}

void WaveFile::WriteFrames(const unsigned char* samples, int count) { WriteConverted(samples, count); }
void WaveFile::WriteFrames(const short* samples, int count) { WriteConverted(samples, count); }
void WaveFile::WriteFrames(const int* samples, int count) { WriteConverted(samples, count); }
void WaveFile::WriteFrames(const unsigned int* samples, int count) { WriteConverted(samples, count); }
// Each three-byte element is one sample, not one frame; as with the other types, count is in
// frames, so count times the channel number of elements is read.
void WaveFile::WriteFrames(const unsigned char (*samples)[3], int count) { WriteConverted(samples, count); }
void WaveFile::WriteFrames(const float* samples, int count) { WriteConverted(samples, count); }
void WaveFile::WriteFrames(const double* samples, int count) { WriteConverted(samples, count); }
