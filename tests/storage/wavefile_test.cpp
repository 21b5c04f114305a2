// WAV files: headers the library writes and reads, sample conversions with
// clamping, frame counting and seeking, a table of hostile headers, and files
// exchanged with sox (made by tests/storage/wavsox.sh before this program
// runs, checked by it afterwards).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "scratchdir.h"
#include "wavefile.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Low byte first, as WAV files store numbers; bits above the sixteenth are dropped.
void Put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Copies exactly four characters and no terminator, so shorter ids must be padded, as in "fmt ".
void Tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// A WAV file's bytes, built field by field so that each case can spoil one.
struct Wav {
    // The defaults make a valid file: frames of 2 * 16 / 8 = 4 bytes, 32000 bytes a second, and 16
    // data bytes, which are four frames. A case changes one field, and the derived ones follow
    // unless they are set too.
    int tag = 1, channels = 2, bits = 16;
    uint32_t rate = 8000;
    int align = -1;                // -1: channels * bits / 8
    int64_t byteRate = -1;         // -1: rate * align
    uint32_t fmtSize = 16;
    uint32_t mask = 0x3;
    int subTag = 1;                // first 16 bits of the sub-format
    bool goodSubFormat = true;
    Bytes before;                  // chunks before "fmt "
    Bytes between;                 // chunks between "fmt " and "data"
    // Wider than the 32-bit field it fills, so that claims such as 0xFFFFFFD8 stay positive and
    // are not mistaken for the -1 default.
    int64_t dataSize = -1;         // -1: the data's own size
    Bytes data = Bytes(16, 0);
    const char* riff = "RIFF";
    const char* wave = "WAVE";

    Bytes Build() const {
        int a = align >= 0 ? align : channels * bits / 8;
        Bytes fmt;
        Put16(fmt, tag);
        Put16(fmt, channels);
        Put32(fmt, rate);
        Put32(fmt, static_cast<uint32_t>(byteRate >= 0 ? byteRate : int64_t(rate) * a));
        Put16(fmt, a);
        Put16(fmt, bits);
        // The extension's length: 22 is what a 40-byte chunk holds beyond its first 18 bytes. For
        // the other sizes it is 0, even where filler bytes follow.
        if (fmtSize >= 18) Put16(fmt, fmtSize >= 40 ? 22 : 0);
        if (fmtSize >= 40) {
            Put16(fmt, bits);
            Put32(fmt, mask);
            // These two bytes and the 14 of the tail form the 16-byte sub-format.
            Put16(fmt, subTag);
            const unsigned char tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            fmt.insert(fmt.end(), tail, tail + 14);
            // Spoils only the last byte, so the first 16 bits still name a known format and the
            // refusal must come from comparing the tail.
            if (!goodSubFormat) fmt.back() ^= 0xFF;
        }
        // Forces the body to the claimed size: 14 cuts off the bits field, 0 leaves nothing, and
        // 20 or 39 are filled with zeros.
        fmt.resize(fmtSize, 0);
        Bytes b;
        Tag(b, riff);
        Put32(b, 0);
        Tag(b, wave);
        b.insert(b.end(), before.begin(), before.end());
        Tag(b, "fmt ");
        Put32(b, fmtSize);
        b.insert(b.end(), fmt.begin(), fmt.end());
        b.insert(b.end(), between.begin(), between.end());
        Tag(b, "data");
        Put32(b, static_cast<uint32_t>(dataSize >= 0 ? dataSize : int64_t(data.size())));
        b.insert(b.end(), data.begin(), data.end());
        // The RIFF size leaves out its own id and size field, 8 bytes. It is known only now, so it
        // replaces the zero put at offset 4.
        uint32_t riffSize = static_cast<uint32_t>(b.size() - 8);
        memcpy(&b[4], &riffSize, 4);
        return b;
    }
};

// The claimed size and the real number of body bytes are separate, so a chunk can claim 2 GiB and
// hold 8 bytes. No pad byte is added: for an odd size the caller counts it in bodyBytes.
Bytes Chunk(const char* id, uint32_t size, size_t bodyBytes) {
    Bytes b;
    Tag(b, id);
    Put32(b, size);
    b.resize(b.size() + bodyBytes, 0x55);
    return b;
}

Bytes FloatBytes(const std::vector<float>& v) {
    Bytes b(v.size() * 4);
    // Copies the bit patterns, so NaN and the infinities reach the file unchanged.
    memcpy(b.data(), v.data(), b.size());
    return b;
}

void WriteFile(const std::wstring& path, const Bytes& b) {
    std::ofstream f(path.c_str(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes ReadFile(const std::wstring& path) {
    std::string s = ScratchDir::ReadAll(path);
    return Bytes(s.begin(), s.end());
}

// There is no bounds check: assert the size of the file before reading from it. The copy uses the
// machine's byte order, which on Windows matches the file's.
uint32_t At32(const Bytes& b, size_t off) {
    uint32_t v;
    memcpy(&v, &b[off], 4);
    return v;
}

class WaveFileTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::wstring Put(const wchar_t* name, const Bytes& b) {
        std::wstring p = dir.Path(name);
        WriteFile(p, b);
        return p;
    }
    // Each case reuses the same file name. That works because the WaveFile is destroyed on return
    // and so no longer holds the file when the next case overwrites it.
    bool Opens(const Bytes& b) {
        WaveFile w;
        return w.SetFilePath(CString(Put(L"case.wav", b).c_str()), false, false);
    }
};

TEST_F(WaveFileTest, DurationIsInWholeSeconds) {
    // At 44100 Hz these are 1.0 and 1.5 seconds; both must give 1.0, so the fraction is cut off
    // and not rounded.
    for (int frames : {44100, 66150}) {
        Wav w;
        w.rate = 44100;
        w.data.assign(frames * 4, 0);
        WaveFile f;
        ASSERT_TRUE(f.SetFilePath(CString(Put(L"d.wav", w.Build()).c_str()), false, false));
        EXPECT_EQ(static_cast<unsigned>(frames), f.GetTotalFrames());
        EXPECT_EQ(1.0, f.GetDuration());
        EXPECT_EQ(2, f.GetChannels());
        EXPECT_EQ(SAMPLE_FORMAT_S16, f.GetSampleFormat());
    }
}

TEST_F(WaveFileTest, ExtensibleFloatKeepsItsMask) {
    Wav w;
    w.tag = 0xFFFE;
    w.fmtSize = 40;
    w.subTag = 3;
    w.bits = 32;
    // Differs from the 0x3 that plain stereo would have, so a reader that made up a mask from the
    // channel count would be caught.
    w.mask = 0x33;
    w.data = FloatBytes({0.25f, -0.5f});
    WaveFile f;
    ASSERT_TRUE(f.SetFilePath(CString(Put(L"e.wav", w.Build()).c_str()), false, false));
    EXPECT_EQ(SAMPLE_FORMAT_F32, f.GetSampleFormat());
    EXPECT_EQ(0x33u, f.GetChannelMask());
    float s[2] = {};
    EXPECT_EQ(1, f.ReadFrames(s, 1));
    EXPECT_EQ(0.25f, s[0]);
    EXPECT_EQ(-0.5f, s[1]);
}

// Headers that must not open; none may crash or hang.
TEST_F(WaveFileTest, HostileHeadersFail) {
    std::vector<std::pair<const char*, Bytes>> cases;
    auto add = [&](const char* what, const Wav& w) { cases.push_back({what, w.Build()}); };
    Wav w;
    w.riff = "RIFX"; add("no RIFF", w);
    w = Wav(); w.wave = "AVI "; add("no WAVE", w);
    for (uint32_t size : {14u, 20u, 39u, 0u, 0x80000000u}) {
        w = Wav(); w.fmtSize = size == 0x80000000u ? 16 : size;
        Bytes b = w.Build();
        // Build cannot make a body of 2 GiB, so a valid file is built and its size field
        // overwritten. The field is at offset 16: 12 bytes of RIFF header and the four of "fmt ".
        if (size == 0x80000000u) { uint32_t s = size; memcpy(&b[16], &s, 4); }
        cases.push_back({"fmt size", b});
    }
    // Sizes that upset 32-bit arithmetic. As a signed number 0xFFFFFFF0 is -16, and skipping it
    // would move backwards and could loop for ever; 0xFFFFFFFF plus a pad byte wraps to 0;
    // 0x7FFFFFFF is the largest positive value and overflows with the pad.
    for (uint32_t huge : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        w = Wav(); w.before = Chunk("JUNK", huge, 8); add("huge chunk before fmt", w);
        w = Wav(); w.between = Chunk("LIST", huge, 8); add("huge chunk after fmt", w);
    }
    w = Wav(); w.rate = 0; w.byteRate = 0; add("rate 0", w);
    w = Wav(); w.channels = 0; add("channels 0", w);
    // The 66 data bytes are one whole frame of 33 channels, so nothing but the channel count is
    // wrong.
    w = Wav(); w.channels = 33; w.data.assign(33 * 2, 0); add("channels 33", w);
    w = Wav(); w.align = 3; add("block align", w);
    // The rate and the block align give 32000, so the field contradicts the rest of the header.
    w = Wav(); w.byteRate = 12345; add("byte rate", w);
    w = Wav(); w.bits = 12; add("12 bits", w);
    w = Wav(); w.bits = 64; w.data.assign(16, 0); add("64-bit integers", w);
    w = Wav(); w.tag = 2; add("tag 2", w);
    // With 18 bytes the chunk ends before the mask and the sub-format, so there is no way to tell
    // the sample type.
    w = Wav(); w.tag = 0xFFFE; w.fmtSize = 18; add("extensible without its extension", w);
    w = Wav(); w.tag = 0xFFFE; w.fmtSize = 40; w.goodSubFormat = false; add("unknown sub-format", w);
    // The sub-format names the extensible tag again, which says nothing about the samples.
    w = Wav(); w.tag = 0xFFFE; w.fmtSize = 40; w.subTag = 0xFFFE; add("sub-format tag 0xFFFE", w);
    w = Wav(); w.dataSize = 0; w.data.clear(); add("empty data", w);
    // Frames are 4 bytes, so 6 bytes would be one and a half.
    w = Wav(); w.dataSize = 6; w.data.assign(6, 0); add("data not whole frames", w);
    {
        // "data" before "fmt ": the data chunk is looked for after "fmt " only.
        Wav d;
        Bytes b = d.Build();
        Bytes moved(b.begin(), b.begin() + 12);
        // In the default file "fmt " takes bytes 12 to 35 (8 of chunk header and 16 of body) and
        // "data" runs from 36 to the end.
        Bytes data(b.begin() + 36, b.end()), fmt(b.begin() + 12, b.begin() + 36);
        moved.insert(moved.end(), data.begin(), data.end());
        moved.insert(moved.end(), fmt.begin(), fmt.end());
        cases.push_back({"data before fmt", moved});
    }
    Bytes good = Wav().Build();
    // Includes the empty file and, at 44, a complete header with no data after it.
    for (size_t cut = 0; cut <= 44; ++cut) cases.push_back({"truncated header", Bytes(good.begin(), good.begin() + cut)});

    for (auto& c : cases) EXPECT_FALSE(Opens(c.second)) << c.first << " (" << c.second.size() << " bytes)";
    // The unspoiled file opens, so the failures above come from what each case changed and not
    // from the builder.
    EXPECT_TRUE(Opens(good));
}

TEST_F(WaveFileTest, OddChunkAndItsPadByte) {
    Wav w;
    // RIFF chunks start at even offsets. A reader that skipped only the three bytes claimed would
    // look for the next id one byte early and miss it, here both before and after "fmt ".
    Bytes odd = Chunk("LIST", 3, 4);  // three bytes and the pad
    w.between = odd;
    w.before = odd;
    EXPECT_TRUE(Opens(w.Build()));
}

TEST_F(WaveFileTest, NonFiniteFloatSamplesAreClamped) {
    const float inf = std::numeric_limits<float>::infinity();
    Wav w;
    w.tag = 3;
    w.bits = 32;
    w.channels = 1;
    w.data = FloatBytes({std::nanf(""), inf, -inf, 2.0f, -2.0f, 0.5f, -1.0f, 1.0f});
    std::wstring path = Put(L"nan.wav", w.Build());
    WaveFile f;
    ASSERT_TRUE(f.SetFilePath(CString(path.c_str()), false, false));
    short s[8];
    ASSERT_EQ(8, f.ReadFrames(s, 8));
    // Floats are scaled by 32768 and then clamped: 0.5 gives 16384, while 1.0 would give 32768 and
    // becomes 32767. NaN becomes 0.
    const short wantShort[8] = {0, 32767, -32768, 32767, -32768, 16384, -32768, 32767};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wantShort[i], s[i]) << i;
    // The read left the position at the end, so each further pass over the samples has to seek
    // back first.
    ASSERT_TRUE(f.Seek(0, SEEK_SET));
    float fl[8];
    ASSERT_EQ(8, f.ReadFrames(fl, 8));
    // Floating-point output replaces NaN by 0 and the infinities by 1 and -1, but finite values
    // beyond full scale, such as 2, pass unchanged; a caller who needs them within range has to
    // limit them.
    const float wantFloat[8] = {0, 1, -1, 2, -2, 0.5f, -1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wantFloat[i], fl[i]) << i;
    ASSERT_TRUE(f.Seek(0, SEEK_SET));
    double d[8];
    ASSERT_EQ(8, f.ReadFrames(d, 8));
    EXPECT_EQ(0.0, d[0]);
    EXPECT_EQ(1.0, d[1]);
}

TEST_F(WaveFileTest, FramesAreCountedAndSeeksTakeTheirOrigin) {
    Wav w;
    w.channels = 1;
    w.data.clear();
    // Frame i holds i * 100, so a sample's value tells which frame was read.
    for (int i = 0; i < 10; ++i) Put16(w.data, i * 100);
    WaveFile f;
    ASSERT_TRUE(f.SetFilePath(CString(Put(L"c.wav", w.Build()).c_str()), false, false));
    short s[16] = {};
    EXPECT_EQ(6, f.ReadFrames(s, 6));
    EXPECT_EQ(4, f.ReadFrames(s, 10));  // 4 remain
    EXPECT_EQ(600, s[0]);
    EXPECT_EQ(0, f.ReadFrames(s, 1));
    // Three before the end of ten is frame 7, value 700. Reading it moves to 8, and two back from
    // there is frame 6, value 600.
    EXPECT_TRUE(f.Seek(-3, SEEK_END));
    EXPECT_EQ(1, f.ReadFrames(s, 1));
    EXPECT_EQ(700, s[0]);
    EXPECT_TRUE(f.Seek(-2, SEEK_CUR));
    EXPECT_EQ(1, f.ReadFrames(s, 1));
    EXPECT_EQ(600, s[0]);
    // A target before the first frame or past the end is refused. The origin counts too: one past
    // SEEK_END is frame 11.
    EXPECT_FALSE(f.Seek(-1, SEEK_SET));
    EXPECT_FALSE(f.Seek(11, SEEK_SET));
    EXPECT_FALSE(f.Seek(1, SEEK_END));
    EXPECT_TRUE(f.Seek(2, SEEK_SET));
    EXPECT_EQ(1, f.ReadFrames(s, 1));
    EXPECT_EQ(200, s[0]);
    EXPECT_EQ(0, f.ReadFrames(s, -1));
    float* arrays[2] = {nullptr, nullptr};
    // Two arrays do not fit a file of one channel, so the call gives 0 frames and the null
    // pointers are not written through.
    EXPECT_EQ(0, f.ReadFrames(arrays, 2, 1));
}

// A data chunk that claims more than the file holds reads what is there.
TEST_F(WaveFileTest, ShortFileGivesTheFramesItHolds) {
    Wav w;
    w.channels = 1;
    w.data.assign(80, 1);
    // Claims 100 frames of two bytes, while the 80 bytes present hold 40. The total must come from
    // what is there, or callers would wait for frames that never arrive.
    w.dataSize = 200;
    WaveFile f;
    ASSERT_TRUE(f.SetFilePath(CString(Put(L"s.wav", w.Build()).c_str()), false, false));
    EXPECT_EQ(40u, f.GetTotalFrames());
    std::vector<short> s(100);
    EXPECT_EQ(40, f.ReadFrames(s.data(), 100));
    w.dataSize = 0xFFFFFFD8;  // a writer that never finished
    // The same object is reused without an explicit close; SetFilePath replaces the file it had
    // open.
    ASSERT_TRUE(f.SetFilePath(CString(Put(L"s2.wav", w.Build()).c_str()), false, false));
    EXPECT_EQ(40, f.ReadFrames(s.data(), 100));
}

TEST_F(WaveFileTest, NewFileHoldsItsTrueSizes) {
    std::wstring a = dir.Path(L"new.wav"), b = dir.Path(L"next.wav");
    {
        WaveFile f;
        // A new file needs this order: the path with the create flag, then the format setters,
        // then SetupDone, and only then frames.
        ASSERT_TRUE(f.SetFilePath(CString(a.c_str()), true, false));
        f.SetChannels(1);
        f.SetSampleRate(22050);
        f.SetSampleFormat(SAMPLE_FORMAT_U8);
        f.SetupDone();
        const unsigned char s[3] = {1, 2, 3};
        f.WriteFrames(s, 3);
        // Opening another path finalises the first file.
        ASSERT_TRUE(f.SetFilePath(CString(b.c_str()), true, false));
        Bytes first = ReadFile(a);
        ASSERT_EQ(48u, first.size());  // 44 + 3 + the pad byte
        // The RIFF size is 48 - 8 and includes the pad byte, whereas the data size below is the
        // true 3 without it.
        EXPECT_EQ(40u, At32(first, 4));
        EXPECT_EQ(3u, At32(first, 40));
        // A mask asks for the extensible header. It is set before the channel count here and still
        // has to survive that call.
        f.SetChannelMask(0x4);
        f.SetChannels(1);
        f.SetSampleFormat(SAMPLE_FORMAT_F32);
        f.SetupDone();
        const short x[2] = {16384, -32768};
        f.WriteFrames(x, 2);
    }
    Bytes second = ReadFile(b);
    // The extensible header takes 68 bytes: 12 for RIFF, 8 + 40 for "fmt " and 8 for the data
    // chunk's header. Two floats add 8. The data size is thus at offset 64 and the samples start
    // at 68.
    ASSERT_EQ(76u, second.size());
    EXPECT_EQ(68u, At32(second, 4));
    EXPECT_EQ(0xFFFEu, second[20] | (second[21] << 8u));
    EXPECT_EQ(8u, At32(second, 64));
    float v[2];
    memcpy(v, &second[68], 8);
    // Shorts are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1.
    EXPECT_EQ(0.5f, v[0]);
    EXPECT_EQ(-1.0f, v[1]);
    WaveFile r;
    ASSERT_TRUE(r.SetFilePath(CString(b.c_str()), false, false));
    EXPECT_EQ(0x4u, r.GetChannelMask());
    EXPECT_EQ(SAMPLE_FORMAT_F32, r.GetSampleFormat());
    // No rate was set for the second file, so this is the default: the 22050 of the first file was
    // not carried over by SetFilePath.
    EXPECT_EQ(44100, r.GetSampleRate());
}

TEST_F(WaveFileTest, WritesConvertAndClamp) {
    struct Case {
        SAMPLE_FORMAT format;
        double x;
        int64_t stored;
    } cases[] = {
        {SAMPLE_FORMAT_S16, 0.5, 16384},       {SAMPLE_FORMAT_S16, 1.0, 32767},
        {SAMPLE_FORMAT_S16, -1.5, -32768},     {SAMPLE_FORMAT_S16, NAN, 0},
        {SAMPLE_FORMAT_U8, 1.0, 255},          {SAMPLE_FORMAT_U8, -1.0, 0},
        {SAMPLE_FORMAT_U8, 0.0, 128},          {SAMPLE_FORMAT_S24, 1.0, 8388607},
        {SAMPLE_FORMAT_S24, -0.5, -4194304},   {SAMPLE_FORMAT_S32, 1.0, 2147483647},
        {SAMPLE_FORMAT_S32, -INFINITY, -2147483647 - 1}, {SAMPLE_FORMAT_S32, INFINITY, 2147483647},
        {SAMPLE_FORMAT_S32, NAN, 0},            {SAMPLE_FORMAT_S24, NAN, 0},
    };
    for (const Case& c : cases) {
        std::wstring path = dir.Path(L"w.wav");
        {
            WaveFile f;
            ASSERT_TRUE(f.SetFilePath(CString(path.c_str()), true, false));
            f.SetChannels(1);
            f.SetSampleFormat(c.format);
            f.SetupDone();
            const double d[1] = {c.x};
            f.WriteFrames(d, 1);
            // The same value goes in once as a double and once as a float, and both have to store
            // the same number.
            const float fl[1] = {static_cast<float>(c.x)};
            f.WriteFrames(fl, 1);
        }
        Bytes b = ReadFile(path);
        // The low byte of the format value is its number of bits, so this is the size of one
        // sample in bytes.
        int n = (c.format & 0xFF) / 8;
        ASSERT_GE(b.size(), 44u + 2 * n);
        for (int k = 0; k < 2; ++k) {
            int64_t v = 0;
            // Starts with the last byte because the file stores the lowest first.
            for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[44 + k * n + i];
            // Extends the sign by hand, which also works for three bytes: a stored 0x8000 is
            // 32768, less 65536 gives -32768. U8 samples are unsigned and are left alone.
            if (c.format != SAMPLE_FORMAT_U8 && (v >> (8 * n - 1))) v -= int64_t(1) << (8 * n);
            EXPECT_EQ(c.stored, v) << c.format << " " << c.x;
        }
    }
}

TEST_F(WaveFileTest, Utf8PathsAndClosedWriters) {
    WaveFile f;
    std::wstring path = dir.Path(L"\x4E2D.wav");
    // The length of -1 makes the count include the terminator, so the string is sized for the
    // second call to write it as well.
    int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &utf8[0], n, nullptr, nullptr);
    ASSERT_TRUE(f.SetFilePathUTF8(utf8.c_str(), true, false));
    f.SetupDone();
    const short s[2] = {1, 2};
    f.WriteFrames(s, 1);
    EXPECT_FALSE(f.SetFilePathUTF8("\xFF\xFE bad", false, false));
    // No format was set, so one default frame is two shorts, 4 bytes after the 44 of the header.
    // The size is already final because the refused path also ended the work on the first file.
    EXPECT_EQ(48u, ReadFile(path).size());
    EXPECT_FALSE(f.SetFilePathUTF8(nullptr, false, false));
    f.WriteFrames(s, 1);  // nothing open: nothing written
    EXPECT_EQ(0, f.ReadFrames(const_cast<short*>(s), 1));
    EXPECT_EQ(48u, ReadFile(path).size());
}

// A frame count whose bytes pass 4 GiB is refused, not handed to fwrite.
TEST_F(WaveFileTest, HugeFrameCountsAreRefused) {
    std::wstring path = dir.Path(L"huge.wav");
    {
        WaveFile f;
        ASSERT_TRUE(f.SetFilePath(CString(path.c_str()), true, false));
        f.SetChannels(32);
        f.SetSampleFormat(SAMPLE_FORMAT_F64);
        f.SetupDone();
        double one[32] = {};
        // A frame is 32 * 8 = 256 bytes, so this count asks for 549755813632 bytes, far beyond
        // what 32 bits hold. The void pointer marks the data as already being in the file's
        // format.
        f.WriteFrames(static_cast<const void*>(one), 0x7FFFFFFF);
        // One more frame is written to show that the refusal leaves the writer usable; only its
        // 256 bytes follow the header.
        f.WriteFrames(static_cast<const void*>(one), 1);
    }
    EXPECT_EQ(44u + 256u, ReadFile(path).size());
}

// ---------------------------------------------------------------- with sox

std::wstring SoxFolder() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring p(exe);
    // Keeps the trailing backslash, so the relative part can be appended directly. Starting from
    // the program's own folder makes the result independent of the working directory.
    p.resize(p.find_last_of(L'\\') + 1);
    return p + L"..\\wavsox\\";
}

TEST(WaveFileSox, ReadsWhatSoxWrote) {
    std::ifstream list((SoxFolder() + L"list.txt").c_str());
    ASSERT_TRUE(list.good()) << "the sox fixtures are made by tests/storage/wavsox.sh";
    std::string name;
    int rate, channels, format, files = 0;
    while (list >> name >> rate >> channels >> format) {
        std::wstring base = SoxFolder() + std::wstring(name.begin(), name.end());
        Bytes raw = ReadFile(base + L".f64");
        std::vector<double> want(raw.size() / 8);
        memcpy(want.data(), raw.data(), want.size() * 8);
        WaveFile f;
        ASSERT_TRUE(f.SetFilePath(CString((base + L".wav").c_str()), false, false)) << name;
        EXPECT_EQ(rate, f.GetSampleRate()) << name;
        EXPECT_EQ(channels, f.GetChannels()) << name;
        EXPECT_EQ(format, f.GetSampleFormat()) << name;
        // Has to be an ASSERT: the buffers below are sized from the expected samples, and a larger
        // frame count would write past them.
        ASSERT_EQ(want.size() / channels, f.GetTotalFrames()) << name;
        std::vector<double> got(want.size());
        EXPECT_EQ(static_cast<int>(f.GetTotalFrames()), f.ReadFrames(got.data(), static_cast<int>(f.GetTotalFrames())));
        // Compared without a tolerance, since integer samples divided by a power of two and floats
        // are both exact as doubles.
        EXPECT_EQ(want, got) << name;
        // The per-channel reader gives the same samples.
        ASSERT_TRUE(f.Seek(0, SEEK_SET));
        std::vector<std::vector<float>> arrays(channels, std::vector<float>(f.GetTotalFrames()));
        std::vector<float*> ptrs;
        for (auto& a : arrays) ptrs.push_back(a.data());
        EXPECT_EQ(static_cast<int>(f.GetTotalFrames()), f.ReadFrames(ptrs.data(), channels, static_cast<int>(f.GetTotalFrames())));
        // Samples are interleaved, so sample i belongs to channel i % channels and frame i /
        // channels: with three channels, 37 is channel 1 of frame 12. As 37 is prime, the steps do
        // not stay on one channel.
        for (size_t i = 0; i < want.size(); i += 37)
            EXPECT_EQ(static_cast<float>(want[i]), arrays[i % channels][i / channels]) << name << " " << i;
        ++files;
    }
    // The loop stops silently at the first line that does not parse, so the count is what reveals
    // a short or damaged list.
    EXPECT_EQ(12, files);
}

// Writes files for sox to read back (wavsox.sh check): each with the samples
// as doubles that sox must report.
TEST(WaveFileSox, WritesWhatSoxReads) {
    std::wstring out = SoxFolder() + L"written\\";
    // The result is ignored because the folder may be left from an earlier run. If it cannot be
    // made, opening the first file below fails.
    CreateDirectoryW(out.c_str(), nullptr);
    struct Profile {
        const char* name;
        SAMPLE_FORMAT format;
        int channels, rate;
        // 0 leaves the mask unset. The others have one bit for each channel, for example 0x63F
        // with its eight bits for eight channels.
        unsigned mask;
        const char* encoding;
    } profiles[] = {
        {"u8-mono", SAMPLE_FORMAT_U8, 1, 8000, 0, "Unsigned Integer PCM"},
        {"s16-stereo", SAMPLE_FORMAT_S16, 2, 44100, 0, "Signed Integer PCM"},
        {"s24-3ch", SAMPLE_FORMAT_S24, 3, 22050, 0, "Signed Integer PCM"},
        {"s32-mono", SAMPLE_FORMAT_S32, 1, 16000, 0, "Signed Integer PCM"},
        {"f32-stereo", SAMPLE_FORMAT_F32, 2, 48000, 0, "Floating Point PCM"},
        {"ext-s16-6ch", SAMPLE_FORMAT_S16, 6, 48000, 0x3F, "Signed Integer PCM"},
        {"ext-f32-8ch", SAMPLE_FORMAT_F32, 8, 8000, 0x63F, "Floating Point PCM"},
        {"ext-s24-stereo", SAMPLE_FORMAT_S24, 2, 96000, 0x3, "Signed Integer PCM"},
    };
    std::ostringstream list;
    for (const Profile& p : profiles) {
        // An odd number of frames makes the data of u8-mono (301 bytes) and of s24-3ch (2709
        // bytes) odd, so the pad byte is covered too.
        const int frames = 301, n = frames * p.channels;
        std::vector<double> expect(n);
        std::wstring base = out + std::wstring(p.name, p.name + strlen(p.name));
        {
            // The writer lives in its own block, so the file is finished before its name goes into
            // the list.
            WaveFile f;
            ASSERT_TRUE(f.SetFilePath(CString((base + L".wav").c_str()), true, false));
            f.SetChannels(p.channels);
            f.SetSampleRate(p.rate);
            f.SetSampleFormat(p.format);
            f.SetChannelMask(p.mask);
            f.SetupDone();
            for (int i = 0; i < n; ++i) {
                // The channel number shifts the phase, so swapped channels would show. The factor
                // 0.9 keeps clear of full scale, so clamping plays no part.
                double level = std::sin(i * 0.05 + (i % p.channels)) * 0.9;
                switch (p.format) {
                    case SAMPLE_FORMAT_U8: {
                        unsigned char s = static_cast<unsigned char>(128 + static_cast<int>(level * 127));
                        f.WriteFrames(&s, 0);  // a zero count writes nothing
                        // Computed from the stored byte and not from the level, as rounding has
                        // already happened: a level of 0.5 is stored as 128 + 63 = 191, which
                        // reads back as 63 / 128 = 0.4921875.
                        expect[i] = (s - 128) / 128.0;
                        // WriteRaw takes a count of bytes and data already in the file's format,
                        // so a frame can be written one sample at a time.
                        f.WriteRaw(&s, 1);
                        break;
                    }
                    case SAMPLE_FORMAT_S16: {
                        short s = static_cast<short>(level * 32767);
                        expect[i] = s / 32768.0;
                        f.WriteRaw(&s, 2);
                        break;
                    }
                    case SAMPLE_FORMAT_S24: {
                        int v = static_cast<int>(level * 8388607);
                        // The lowest byte goes first. Taking the low three bytes of a negative int
                        // keeps its two's complement form: -1 becomes FF FF FF.
                        unsigned char s[1][3] = {{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                                   static_cast<unsigned char>(v >> 16)}};
                        expect[i] = v / 8388608.0;
                        f.WriteRaw(s, 3);
                        break;
                    }
                    case SAMPLE_FORMAT_S32: {
                        int s = static_cast<int>(level * 2147483647.0);
                        expect[i] = s / 2147483648.0;
                        f.WriteRaw(&s, 4);
                        break;
                    }
                    default: {
                        float s = static_cast<float>(level);
                        // The float after rounding is what the file holds, so that is expected and
                        // not the double it came from.
                        expect[i] = s;
                        f.WriteRaw(&s, 4);
                    }
                }
            }
        }
        std::ofstream e((base + L".f64").c_str(), std::ios::binary | std::ios::trunc);
        e.write(reinterpret_cast<const char*>(expect.data()), n * 8);
        // The line gives name, rate, channels, bits and encoding. The encoding comes last because
        // it contains spaces.
        list << p.name << " " << p.rate << " " << p.channels << " " << (p.format & 0xFF) << " " << p.encoding << "\n";
    }
    // Converted on the way: shorts into a 24-bit file.
    {
        std::vector<short> s(500);
        std::vector<double> expect(500);
        // Runs from -32768 to 499 * 131 - 32768 = 32601, so it spans nearly the whole range
        // without overflowing a short. Widening to 24 bits multiplies by 256 and loses nothing, so
        // the expected values are exact.
        for (int i = 0; i < 500; ++i) s[i] = static_cast<short>(i * 131 - 32768), expect[i] = s[i] / 32768.0;
        WaveFile f;
        ASSERT_TRUE(f.SetFilePath(CString((out + L"conv-s24.wav").c_str()), true, false));
        f.SetChannels(1);
        f.SetSampleFormat(SAMPLE_FORMAT_S24);
        f.SetupDone();
        f.WriteFrames(s.data(), 500);
        std::ofstream e((out + L"conv-s24.f64").c_str(), std::ios::binary | std::ios::trunc);
        e.write(reinterpret_cast<const char*>(expect.data()), 500 * 8);
        // The 44100 is the default rate, since none was set for this file.
        list << "conv-s24 44100 1 24 Signed Integer PCM\n";
    }
    // Written last, so a failed ASSERT above returns before the list is replaced.
    std::ofstream((out + L"list.txt").c_str(), std::ios::binary | std::ios::trunc) << list.str();
}

}  // namespace
