// Streams: memory buffer growth and all-or-nothing reads, typed values, lines,
// words and bits, and the two file streams over real files; refused counts,
// sizes and positions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "guardedmemory.h"
#include "scratchdir.h"
#include "stream.h"

namespace {

// Takes only GetAvailbleLen bytes from the buffer, not Length. After a write has grown the buffer
// to 2054 bytes, the result is still just the six that were written.
std::string Bytes(MemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.GetAvailbleLen());
}

TEST(MemoryStream, ReadIsAllOrNothing) {
    MemoryStream s(10);
    s.Reset();
    char buf[11];
    memset(buf, 'x', sizeof(buf));
    // Eleven bytes are asked of a ten-byte stream, so nothing is delivered: the eleven output
    // bytes are zeroed and the position stays at 0. The next read of exactly 10 therefore still
    // succeeds.
    EXPECT_EQ(0, s.Read(buf, 11));
    EXPECT_EQ(std::string(11, '\0'), std::string(buf, 11));
    EXPECT_EQ(0u, s.GetPosition());
    EXPECT_EQ(10, s.Read(buf, 10));
    EXPECT_TRUE(s.Eof());
}

TEST(MemoryStream, BorrowedBufferGrowsIntoAnOwnedOne) {
    unsigned char borrowed[4] = {1, 2, 3, 4};
    MemoryStream s(borrowed, 4);
    s.Write("abcdef", 6);
    // The new length is the 6 bytes needed plus 2048, so small writes that follow need not
    // reallocate each time.
    EXPECT_EQ(2054u, s.Length());
    EXPECT_NE(borrowed, s.GetBuffer());
    EXPECT_EQ("abcdef", Bytes(s));
    // The caller's array keeps its old first byte: the text went into the new buffer and not
    // through the borrowed pointer.
    EXPECT_EQ(1, borrowed[0]);
}

TEST(MemoryStream, DefaultStreamIgnoresWritesUntilAlloc) {
    MemoryStream s;
    s.WriteLong(7);
    EXPECT_EQ(0u, s.Length());
    s.Alloc(4);
    s.WriteLong(0x01020304);
    EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), Bytes(s));
}

TEST(MemoryStream, NegativeAndWrappingCountsAndPositionsAreRefused) {
    MemoryStream s(16);
    s.Reset();
    char buf[8] = {};
    EXPECT_EQ(0, s.Read(buf, -1));
    EXPECT_EQ(0, s.Write("abc", -3));
    EXPECT_EQ(0u, s.GetPosition());
    s.SeekTo(-5);
    EXPECT_EQ(0u, s.GetPosition());
    // A target past the end is ignored rather than clamped: the position stays at 0 and does not
    // become 16.
    s.SeekTo(17);
    EXPECT_EQ(0u, s.GetPosition());
    s.SeekTo(8);
    EXPECT_EQ(8u, s.GetPosition());
    EXPECT_FALSE(s.ReallocBuffer(-1));
    // A negative skip is no way to step back; from 8 the position stays at 8 instead of going to
    // 4.
    s.Skip(-4);
    EXPECT_EQ(8u, s.GetPosition());

    // Near the top of a (claimed) 2 GiB buffer position + count wraps in 32
    // bits: both calls are refused without touching the buffer.
    GuardedMemory tiny(16);
    ASSERT_TRUE(tiny.ok());
    MemoryStream huge(tiny.data(), INT_MAX);
    // The position is 2147483645, and adding 8 gives 2147483653, which a signed 32-bit sum would
    // turn negative and so below the length. Only 16 bytes really back the stream, hence the
    // refusal has to come before any copy. Read still zeroes the caller's 8 bytes.
    huge.SeekTo(INT_MAX - 2);
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(0, huge.Read(buf, 8));
    EXPECT_EQ(std::string(8, '\0'), std::string(buf, 8));
    EXPECT_EQ(0, huge.Write("abcdefgh", 8));
    EXPECT_EQ(static_cast<unsigned long long>(INT_MAX - 2), huge.GetPosition());
    EXPECT_EQ(static_cast<unsigned long long>(INT_MAX), huge.Length());
}

TEST(MemoryStream, CopyOfAnOwningStreamHasItsOwnBuffer) {
    MemoryStream a(8);
    a.WriteLong(42);
    MemoryStream b(a);
    // Two owners of one buffer would both free it, so the copy constructor and the assignment
    // below must each allocate their own.
    EXPECT_NE(a.GetBuffer(), b.GetBuffer());
    b.Rewind();
    EXPECT_EQ(42, b.ReadLong());
    MemoryStream c;
    c = a;
    EXPECT_NE(a.GetBuffer(), c.GetBuffer());
    c.Rewind();
    EXPECT_EQ(42, c.ReadLong());
}

TEST(Stream, TypedValuesAreLittleEndian) {
    MemoryStream s(64);
    s.WriteShort(-2);
    // Only the low 16 bits are kept: 0x1ABCD is stored as CD AB and reads back as 0xABCD.
    s.WriteUShort(0x1ABCD);
    s.WriteInt24(0x123456);
    s.WriteTag("RIFF");
    s.WriteBoolean(true);
    s.WriteULong(0xDEADBEEF);
    EXPECT_EQ(std::string("\xFE\xFF\xCD\xAB\x56\x34\x12RIFF\x01\xEF\xBE\xAD\xDE", 16), Bytes(s));
    s.Rewind();
    EXPECT_EQ(-2, s.ReadShort());
    EXPECT_EQ(0xABCD, s.ReadUShort());
    EXPECT_EQ(0x123456u, s.ReadInt24());
    // The tag is read as a little-endian number, so 'R' (0x52) is the lowest byte and the last 'F'
    // (0x46) the highest.
    EXPECT_EQ(0x46464952ul, s.ReadTag());
    EXPECT_TRUE(s.ReadBoolean());
    unsigned long v = 0;
    EXPECT_EQ(4, s.ReadLong(v));
    EXPECT_EQ(0xDEADBEEFul, v);

    unsigned char ff[3] = {0xFF, 0xFF, 0xFF};
    MemoryStream t(ff, 3);
    // The 24-bit value is not sign-extended: three FF bytes give 16777215 and not -1.
    EXPECT_EQ(0xFFFFFFu, t.ReadInt24());
    unsigned short u = 7;
    // The stream is at its end, so the count returned is 0 and the variable keeps its 7. Callers
    // have to check the count, as the value alone does not show the failure.
    EXPECT_EQ(0, t.ReadShort(u));
    EXPECT_EQ(7, u);
}

TEST(Stream, Utf8Bits) {
    MemoryStream s(16);
    // The return value is the number of bytes written, which follows the UTF-8 ranges: one up to
    // 0x7F, two up to 0x7FF, three up to 0xFFFF and four above.
    EXPECT_EQ(3, s.WriteUTF8(0x20AC));
    EXPECT_EQ(4, s.WriteUTF8(0x1F600));
    EXPECT_EQ(1, s.WriteUTF8('A'));
    EXPECT_EQ(2, s.WriteUTF8(0xE9));
    EXPECT_EQ(std::string("\xE2\x82\xAC\xF0\x9F\x98\x80\x41\xC3\xA9"), Bytes(s));

    unsigned char byte[2] = {0xA5, 0x80};
    MemoryStream b(byte, 2);
    // Bits come from the highest down. 0xA5 is 10100101, so the first three are 101 (5) and the
    // other five 00101 (5). A count of 0 takes nothing, and the next bit is the top one of 0x80.
    EXPECT_EQ(5u, b.ReadBits(3));
    EXPECT_EQ(5u, b.ReadBits(5));
    EXPECT_EQ(0u, b.ReadBits(0));
    EXPECT_EQ(1u, b.ReadBits(1));
}

TEST(Stream, LinesAndTheirBufferSizes) {
    const char text[] = "ab\r\ncd";
    MemoryStream s(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), 6);
    char line[10];
    // The result counts the text without its line ending, yet both CR and LF are consumed;
    // otherwise the next call would not start at "cd". That last line has no ending and is still
    // returned.
    EXPECT_EQ(2, s.ReadLine(line, 10));
    EXPECT_STREQ("ab", line);
    EXPECT_EQ(2, s.ReadLine(line, 10));
    EXPECT_STREQ("cd", line);

    s.Rewind();
    EXPECT_EQ(2, s.GetLine(line, 10));
    memset(line, 'x', sizeof(line));
    EXPECT_EQ(-1, s.GetLine(line, 10));  // no end of line: not terminated
    // The two characters were copied although the call returned -1, so a caller must not treat the
    // buffer as a C string after a failure.
    EXPECT_EQ(std::string("cdxx"), std::string(line, 4));

    // Sizes below 2 would put the terminator outside the buffer.
    s.Rewind();
    GuardedMemory one(1);
    ASSERT_TRUE(one.ok());
    one.data()[0] = 'x';
    EXPECT_EQ(-1, s.ReadLine(one.as<char>(), 1));
    EXPECT_EQ(-1, s.GetLine(one.as<char>(), 0));
    EXPECT_EQ(-1, s.ReadLine(one.as<char>(), -5));
    EXPECT_EQ('x', one.data()[0]);
    EXPECT_EQ(0u, s.GetPosition());
    char two[2];
    // Size 2 is accepted but gives an empty result and leaves 'a' in the stream, so here a result
    // of 0 does not mean that a blank line was read.
    EXPECT_EQ(0, s.ReadLine(two, 2));
    EXPECT_EQ(0u, s.GetPosition());
}

TEST(Stream, WordsAndTheirBufferSizes) {
    const char text[] = "  alpha\tbe gamma";
    MemoryStream s(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), 16);
    char word[4];
    // Room for three characters and the terminator. The 'h' that did not fit is consumed and lost,
    // so the next call starts at the final "a" of "alpha".
    EXPECT_EQ(3, s.ReadWord(word, 4));
    EXPECT_STREQ("alp", word);
    EXPECT_EQ(1, s.ReadWord(word, 4));  // the cut word's next byte went with it
    EXPECT_STREQ("a", word);
    EXPECT_EQ(2, s.ReadWord(word, 4));
    EXPECT_STREQ("be", word);
    GuardedMemory g(1);
    ASSERT_TRUE(g.ok());
    // With size 1 only the terminator fits: the word is empty but the buffer is valid. Size 0 or a
    // null buffer gives -1 instead.
    EXPECT_EQ(0, s.ReadWord(g.as<char>(), 1));
    EXPECT_EQ(0, g.data()[0]);
    EXPECT_EQ(-1, s.ReadWord(word, 0));
    EXPECT_EQ(-1, s.ReadWord(nullptr, 4));
}

TEST(Stream, StringsFormattedTextAndLineEndings) {
    MemoryStream s(8);
    s.WriteLine("%d-%s", 7, "x");
    s.SetLineEndingCRLF(false);
    s.WriteLine("y");
    s.WriteString("%c", 'z');
    EXPECT_EQ("7-x\r\ny\nz", Bytes(s));

    std::string longText(5000, 'q');
    MemoryStream l(8);
    l.WriteString("%s", longText.c_str());
    // Formatted text is cut at 4095 characters, which with a terminator makes 4096; the rest of
    // the 5000 is dropped.
    EXPECT_EQ(4095, l.GetAvailbleLen());

    const char strings[] = "ab\0cd";
    MemoryStream r(reinterpret_cast<unsigned char*>(const_cast<char*>(strings)), 5);
    char out[8];
    // The count includes the terminating zero, so "ab" gives 3.
    EXPECT_EQ(3, r.ReadString(out, 8));
    EXPECT_STREQ("ab", out);
    EXPECT_EQ(1, r.ReadString(out, 1));
    EXPECT_EQ(0, r.ReadString(out, 0));
}

TEST(Stream, WriteToAndSkipMoveWholeChunks) {
    std::vector<unsigned char> data(10000);
    // The pattern repeats every 256 bytes, so a copy shifted by 1 to 255 bytes cannot match.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    MemoryStream src(data.data(), 10000), dst(16);
    src.Skip(100);
    src.WriteTo(dst, 5000);
    ASSERT_EQ(5000, dst.GetAvailbleLen());
    EXPECT_EQ(0, memcmp(dst.GetBuffer(), data.data() + 100, 5000));
    dst.WriteTo(src, -1);
    // The position is the 100 skipped plus the 5000 copied; the call with count -1 wrote nothing
    // back into the source.
    EXPECT_EQ(5100u, src.GetPosition());
}

class FileStreams : public ::testing::Test {
protected:
    ScratchDir dir;
};

template <typename S>
void ExerciseFileStream(const std::wstring& path) {
    // One sequence runs against both file stream classes, so they must agree on every result. A
    // stream with no file reads 0 bytes, fails writes with -1, and reports its end and a length of
    // 0.
    S s;
    char buf[16] = {};
    EXPECT_EQ(0, s.Read(buf, 4));
    EXPECT_EQ(-1, s.Write("x", 1));
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(0u, s.Length());
    EXPECT_EQ(-1, s.OpenReadOnly(L""));
    EXPECT_EQ(-1, s.OpenReadOnly(nullptr));

    ASSERT_EQ(0, s.OpenWriteReplace(path.c_str()));
    s.WriteLine("first");
    EXPECT_EQ(-1, s.Write(buf, -1));
    // Opening again flushes and closes the file that is open.
    ASSERT_EQ(0, s.OpenWriteAppend(path.c_str()));
    s.WriteString("second");
    // Five letters, CR LF and six letters make 13: Length covers the old content and the text just
    // appended, while the file is still open.
    EXPECT_EQ(13u, s.Length());
    s.Close();
    EXPECT_EQ("first\r\nsecond", ScratchDir::ReadAll(path));

    ASSERT_EQ(0, s.OpenReadOnly(path.c_str()));
    char line[32];
    EXPECT_EQ(5, s.ReadLine(line, 32));
    EXPECT_STREQ("first", line);
    EXPECT_EQ(7u, s.GetPosition());
    // Offset 9 is the third letter of "second", because "first" and its line ending take offsets 0
    // to 6.
    s.SeekTo(9);
    EXPECT_EQ('c', s.ReadChar());
    s.Rewind();
    EXPECT_EQ('f', s.ReadChar());
    EXPECT_GE(s.GetBytesRead(), 1u);
    EXPECT_EQ(0, s.Read(buf, -2));
    s.Close();
    EXPECT_EQ(0, s.Read(buf, 4));
}

TEST_F(FileStreams, FileStreamOverAWin32Handle) {
    ExerciseFileStream<FileStream>(dir.Path(L"a.txt"));
}

TEST_F(FileStreams, FileStreamRawOverACFile) {
    ExerciseFileStream<FileStreamRaw>(dir.Path(L"b.txt"));
}

// A raw stream buffers its writes: reopening must not lose them.
TEST_F(FileStreams, ReopeningKeepsUnflushedData) {
    std::wstring a = dir.Path(L"raw1.bin"), b = dir.Path(L"raw2.bin");
    FileStreamRaw s;
    ASSERT_EQ(0, s.OpenWriteReplace(a.c_str()));
    s.WriteString("pending");
    ASSERT_EQ(0, s.OpenWriteReplace(b.c_str()));
    // The stream is still open on the second path here, so the text can only have reached the
    // first file through the reopening.
    EXPECT_EQ("pending", ScratchDir::ReadAll(a));
    EXPECT_EQ(b, s.GetFileName());
}

TEST_F(FileStreams, AppendWritesAfterTheOldEnd) {
    std::wstring path = dir.Path(L"append.bin");
    {
        FileStream missing;
        // Appending needs an existing file: a missing one gives -1 and is not created.
        EXPECT_EQ(-1, missing.OpenWriteAppend(path.c_str()));
        EXPECT_FALSE(ScratchDir::Exists(path));
    }
    {
        // The inner scope destroys the stream, and with it closes the file, before the append
        // opens the same path.
        FileStream s;
        ASSERT_EQ(0, s.OpenWriteReplace(path.c_str()));
        s.WriteLong(1);
    }
    FileStream s;
    ASSERT_EQ(0, s.OpenWriteAppend(path.c_str()));
    s.WriteLong(2);
    s.Close();
    // The explicit length of 8 is needed because the zero bytes would otherwise end the literal
    // after its first byte.
    EXPECT_EQ(std::string("\x01\0\0\0\x02\0\0\0", 8), ScratchDir::ReadAll(path));
    EXPECT_EQ(path, s.GetFileName());
}

}  // namespace
