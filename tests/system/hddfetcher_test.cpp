/*
 * Checks how CHddFetcher turns raw drive replies into serial, model and revision texts. Two
 * helpers build the input: IdentifyFixture lays out ATA identify data, which the SMART and
 * miniport tests wrap in reply headers, and Descriptor assembles a storage descriptor field by
 * field. The parsers get a pointer and a byte count, so most cases vary the count or an offset to
 * find the exact point of refusal. Texts preset to a marker show that a refused reply leaves the
 * caller's strings alone. The last test asks the real devices and accepts either outcome of the
 * search.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "hddfetcher.h"

namespace {

// IDENTIFY data as a drive returns it: 256 little-endian words whose text
// fields hold two characters per word, the first in the high byte.
std::vector<unsigned char> IdentifyFixture(const char* serial20, const char* revision8, const char* model40) {
    std::vector<unsigned char> data(512, 0);
    // Writes a text with each pair of characters swapped, starting at byte firstWord * 2. Serial
    // "WD" at word 10 puts 'D' in byte 20 and 'W' in byte 21. The text must hold at least chars
    // bytes, counting its terminator, since nothing here stops at a shorter end.
    auto put = [&](int firstWord, const char* text, size_t chars) {
        for (size_t i = 0; i < chars; i += 2) {
            data[(firstWord * 2) + i] = (unsigned char)text[i + 1];  // low byte: second character
            data[(firstWord * 2) + i + 1] = (unsigned char)text[i];  // high byte: first character
        }
    };
    data[0] = 0x40;  // general configuration: fixed ATA device
    data[2] = 0x3F;
    data[3] = 0xFF;  // cylinders
    put(10, serial20, 20);
    put(23, revision8, 8);
    // The model fills words 27 to 46, which are bytes 54 to 93. Data therefore has to be at least
    // 94 bytes long to hold all three texts, and the length limits tested below follow from that.
    put(27, model40, 40);
    return data;
}

// A storage device descriptor as IOCTL_STORAGE_QUERY_PROPERTY returns it: the
// 36-byte fixed header, then the texts the offsets point to.
struct Descriptor {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(36, 0);
    // Returns the offset at which the text starts, ready to be stored in a header field with Set.
    // The added zero byte ends the text, so several texts can follow each other.
    DWORD Add(const std::string& text) {
        DWORD at = (DWORD)bytes.size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    // Overwrites four bytes inside the existing buffer and does not grow it, so field must be an
    // offset within the fixed header. Nested calls such as Set(16, Add(...)) work because the
    // argument is computed, and the buffer grown, before Set takes an address in it.
    void Set(int field, DWORD value) { memcpy(&bytes[field], &value, 4); }
    // Call this after the last Add, because the size stored at offset 4 is the length the buffer
    // has now.
    void Finish(DWORD busType) {
        Set(0, 1);
        Set(4, (DWORD)bytes.size());
        Set(28, busType);
    }
};

}  // namespace

TEST(HddIdentify, FieldsAreUnswappedAndRightTrimmed) {
    // The serial has blanks at both ends and the model only at its end, so one fixture shows that
    // trimming is done on the right side alone.
    auto data = IdentifyFixture("  WD-WCC4N7PKL2X5   ", "82.00A82", "WDC WD10EZEX-08WN4A0                    ");
    std::string serial = "old", model = "old", revision = "old";
    ASSERT_TRUE(CHddFetcher::ParseIdentifyData(data.data(), (unsigned long)data.size(), serial, model, revision));
    EXPECT_EQ(serial, "  WD-WCC4N7PKL2X5");  // leading blanks stay
    EXPECT_EQ(model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(revision, "82.00A82");
}

TEST(HddIdentify, ShortDataIsRefusedAndTextsStay) {
    auto data = IdentifyFixture("S1234567890ABCDEFGHI", "RVT01B6Q", "Samsung SSD 860 EVO 500GB               ");
    std::string serial = "keep", model = "keep", revision = "keep";
    // 93 bytes lack just the last byte of the model (54 + 40 = 94), so the whole block is refused.
    // The same data passes with 94 further down.
    EXPECT_FALSE(CHddFetcher::ParseIdentifyData(data.data(), 93, serial, model, revision));
    EXPECT_EQ(serial, "keep");
    EXPECT_FALSE(CHddFetcher::ParseIdentifyData(nullptr, 512, serial, model, revision));
    // Words past the bytes given are not read.
    EXPECT_EQ(CHddFetcher::IdentifyWordsToText(data.data(), 24, 10, 19), "S123");
    EXPECT_TRUE(CHddFetcher::ParseIdentifyData(data.data(), 94, serial, model, revision));
    EXPECT_EQ(model, "Samsung SSD 860 EVO 500GB");
}

TEST(HddIdentify, SmartAndMiniportRepliesAreCheckedBeforeUse) {
    auto identify = IdentifyFixture("WD-WMC4N0H5KXYZ    ", "01.01A01", "WDC WD20EFRX-68EUZN0                    ");
    // The SMART reply has 16 bytes in front of the identify data and the miniport reply has 28 +
    // 16. The zeros are enough here, as the accepted cases set nothing in the headers except the
    // SMART size field.
    std::vector<unsigned char> smart(16, 0);
    smart.insert(smart.end(), identify.begin(), identify.end());
    std::vector<unsigned char> scsi(28 + 16, 0);
    scsi.insert(scsi.end(), identify.begin(), identify.end());
    scsi.push_back(0);

    struct Case {
        const char* name;
        DWORD bufferSize;        // the reply's own size field (SMART)
        unsigned long returned;  // bytes the driver said it returned
        bool accepted;
    };
    // The first two columns are varied one at a time. A size field of 47 passes and 46 does not,
    // and 47 is also the number of words up to the end of the model (27 + 20). On the returned
    // side, 16 + 93 bytes is one short of that end.
    const Case cases[] = {
        {"whole reply", 512, 528, true},
        {"size field 47", 47, 528, true},
        {"size field 46", 46, 528, false},
        {"header only", 512, 16, false},
        {"cut before the model ends", 512, 16 + 93, false},
    };
    for (const Case& c : cases) {
        // The size field is the first four bytes of the reply, so each case can reuse the same
        // buffer and change only that.
        memcpy(smart.data(), &c.bufferSize, 4);
        std::string serial = "keep", model = "keep", revision = "keep";
        EXPECT_EQ(CHddFetcher::ParseSmartReply(smart.data(), c.returned, serial, model, revision), c.accepted)
            << c.name;
        if (c.accepted) {
            EXPECT_EQ(serial, "WD-WMC4N0H5KXYZ");
            EXPECT_EQ(model, "WDC WD20EFRX-68EUZN0");
            EXPECT_EQ(revision, "01.01A01");
        } else {
            EXPECT_EQ(model, "keep");
        }
    }

    std::string serial, model, revision;
    EXPECT_TRUE(CHddFetcher::ParseScsiMiniportReply(scsi.data(), (unsigned long)scsi.size(), serial, model, revision));
    EXPECT_EQ(model, "WDC WD20EFRX-68EUZN0");
    // This count stops after 54 identify bytes, just before the model begins, while the serial and
    // revision are still complete. The reply is refused all the same.
    EXPECT_FALSE(CHddFetcher::ParseScsiMiniportReply(scsi.data(), 28 + 16 + 54, serial, model, revision));
    // Byte 54 is the low byte of word 27 and so holds the model's second character, the 'D' of
    // "WDC". Clearing this one byte is enough to have the reply refused, although its length is
    // right.
    scsi[28 + 16 + 54] = 0;  // no model: the target did not answer
    EXPECT_FALSE(CHddFetcher::ParseScsiMiniportReply(scsi.data(), (unsigned long)scsi.size(), serial, model, revision));
}

TEST(HddDescriptor, TextCases) {
    struct Case {
        const char* name;
        std::string text;
        bool swap;
        const char* result;
    };
    // A text made only of hex digits and blanks is read as byte pairs first, then swapped if
    // asked. "315a33444b354530" gives "1Z3DK5E0", and swapping each pair gives "Z1D35K0E". In "4
    // 414" the pair "4 " counts as 0x40, "41" is 'A' and the last 4 has no partner, so the result
    // is "@A". Trimming applies to plain texts: "202020" keeps its three blanks.
    const Case cases[] = {
        {"plain", "ST1000DM003-1CH162", false, "ST1000DM003-1CH162"},
        {"plain swapped", "WD-WCAV12345678", true, "DWW-AC1V325476"},  // odd length: the last one drops off
        {"hex pairs then swapped", "315a33444b354530", true, "Z1D35K0E"},
        {"hex upper case", "4D4f44454C", false, "MODEL"},
        {"hex with a blank as zero, odd digit dropped", "4 414", false, "@A"},
        {"hex with a zero byte", "41004243", false, "A"},
        {"unprintable byte in hex falls back to text", "4101", false, "4101"},
        {"trimmed both ends", "   model x   ", false, "model x"},
        {"blank text reads as hex zeros", "   ", false, ""},
        {"hex blanks stay", "202020", false, "   "},
        {"unprintable text is dropped", "bad\x01text", false, ""},
        {"high bytes are unprintable", "caf\xe9", false, ""},
    };
    for (const Case& c : cases) {
        Descriptor d;
        DWORD at = d.Add(c.text);
        d.Set(24, at);
        d.Finish(3);
        char out[256];
        // The filler makes a missing terminator visible: without one, the comparison would run on
        // into the x characters.
        memset(out, 'x', sizeof(out));
        int n = CHddFetcher::DecodeDescriptorText(d.bytes.data(), (unsigned long)d.bytes.size(), at, c.swap, out);
        EXPECT_STREQ(out, c.result) << c.name;
        // The return value is the text length without the terminator, and 0 when there is no
        // usable text.
        EXPECT_EQ(n, (int)strlen(c.result)) << c.name;
    }
}

TEST(HddDescriptor, OffsetsAndLengthsFromTheDriverAreChecked) {
    Descriptor d;
    DWORD at = d.Add("SERIAL0123456789ABCD");
    d.Finish(11);
    const unsigned long size = (unsigned long)d.bytes.size();
    char out[256];
    // Offset 0 means the drive gave no such text. Offset 8 would point into the 36-byte header and
    // the offset equal to size is the first one past the data, so both edges of the valid range
    // are covered.
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(d.bytes.data(), size, 0, false, out), 0);     // absent
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(d.bytes.data(), size, 8, false, out), 0);     // inside the header
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(d.bytes.data(), size, size, false, out), 0);  // past the end
    // With the largest 32-bit offset, a check that adds to it in 32 bits could wrap round to a
    // small number.
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(d.bytes.data(), size, 0xFFFFFFFF, false, out), 0);
    EXPECT_STREQ(out, "");
    // A text cut off by the end of the returned bytes stops there.
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(d.bytes.data(), at + 6, at, false, out), 6);
    EXPECT_STREQ(out, "SERIAL");

    // A text longer than the output is cut at 255 characters.
    Descriptor big;
    DWORD bigAt = big.Add(std::string(1000, 'M'));
    big.Finish(11);
    // The array is larger than the 256 bytes the decoder may fill. 255 characters and the
    // terminator use indexes 0 to 255, so index 256 must still hold the filler.
    char guard[300];
    memset(guard, 0x55, sizeof(guard));
    EXPECT_EQ(CHddFetcher::DecodeDescriptorText(big.bytes.data(), (unsigned long)big.bytes.size(), bigAt, false, guard),
              255);
    EXPECT_EQ((unsigned char)guard[256], 0x55);  // nothing written past the 256 bytes
}

TEST(HddDescriptor, DeviceDescriptorGivesTheThreeTexts) {
    Descriptor d;
    // The header fields used are 16 for the model, 20 for the revision and 24 for the serial.
    d.Set(16, d.Add("Samsung SSD 860"));
    d.Set(20, d.Add("RVT01B6Q"));
    // The pairs decode to "3S2ZBNK02143 5", and swapping gives "S3Z2NB0K12345" with a blank behind
    // it. The expected serial no longer has that blank.
    d.Set(24, d.Add("3353325a424e4b30323134332035"));  // hex, byte-swapped serial
    d.Finish(11);
    std::string serial, model, revision;
    ASSERT_TRUE(CHddFetcher::ParseDeviceDescriptor(d.bytes.data(), (unsigned long)d.bytes.size(), serial, model,
                                                   revision));
    EXPECT_EQ(serial, "S3Z2NB0K12345");
    EXPECT_EQ(model, "Samsung SSD 860");
    EXPECT_EQ(revision, "RVT01B6Q");
    EXPECT_FALSE(CHddFetcher::DescriptorIsUsb(d.bytes.data(), (unsigned long)d.bytes.size()));
}

TEST(HddDescriptor, SerialMustStartWithALetterOrDigit) {
    struct Case {
        std::string serial;  // before the swap
        bool accepted;
    };
    // The rule is checked on the swapped text, and a letter or digit is enough in either the first
    // or the 20th place. "1A" is also valid hex, but 0x1A is unprintable, so it stays text and
    // becomes "A1". A final pair of "-9" turns into "9-" and fails, while "9-" turns into "-9" and
    // passes.
    const Case cases[] = {
        {"1A", true},
        {"--", false},
        {"-------------------", false},    // 19 characters: there is no 20th
        {"-------------------9", false},   // the 20th after swapping is '-'
        {"------------------9-", true},    // swapped: the 20th is '9'
        {"", false},
    };
    for (const Case& c : cases) {
        Descriptor d;
        d.Set(16, d.Add("Model"));
        d.Set(24, d.Add(c.serial));
        d.Finish(11);
        std::string serial = "keep", model = "keep", revision = "keep";
        EXPECT_EQ(CHddFetcher::ParseDeviceDescriptor(d.bytes.data(), (unsigned long)d.bytes.size(), serial, model,
                                                     revision),
                  c.accepted)
            << c.serial;
        if (!c.accepted) {
            EXPECT_EQ(serial, "keep");
        }
    }
}

TEST(HddDescriptor, UsbBusTypeAndShortDescriptors) {
    Descriptor usb;
    usb.Set(16, usb.Add("USB Flash Disk"));
    // 7 is the USB value of the Windows storage bus type enumeration.
    usb.Finish(7);
    EXPECT_TRUE(CHddFetcher::DescriptorIsUsb(usb.bytes.data(), (unsigned long)usb.bytes.size()));
    // The bus type occupies bytes 28 to 31, so 32 bytes are needed. With 31 the answer is false
    // even though the buffer really holds a USB type.
    EXPECT_FALSE(CHddFetcher::DescriptorIsUsb(usb.bytes.data(), 31));
    std::string s, m, r;
    // 20 bytes end before the revision and serial offset fields at 20 and 24, so they cannot be
    // read.
    EXPECT_FALSE(CHddFetcher::ParseDeviceDescriptor(usb.bytes.data(), 20, s, m, r));
}

TEST(HddDevices, FailedSearchLeavesTheTexts) {
    std::string serial = "s", model = "m", revision = "r";
    // Whether a drive answers depends on the machine and the rights of the process. The test
    // therefore checks only what must hold in each case: a model on success, untouched texts on
    // failure.
    if (CHddFetcher::GetPhysicsDriveIdentify(serial, model, revision)) {
        EXPECT_FALSE(model.empty());
    } else {
        EXPECT_EQ(serial, "s");
        EXPECT_EQ(model, "m");
        EXPECT_EQ(revision, "r");
    }
    std::wstring ws = L"s", wm = L"m", wr = L"r";
    if (!CHddFetcher::GetPhysicsDriveIdentify(ws, wm, wr)) {
        EXPECT_EQ(ws, L"s");
        EXPECT_EQ(wr, L"r");
    }
    // Both of these are expected to report failure on whatever system runs the test.
    EXPECT_FALSE(CHddFetcher::ReadPhysicalDriveByRegister(serial, model, revision));
    EXPECT_FALSE(CHddFetcher::ReadDrivePortsInWin9X(serial, model, revision));
    EXPECT_EQ(CHddFetcher::IsUsbDriver(L'Q'), 0);  // no such volume
    // This expects the system volume not to be on a USB disk; on a system started from one the
    // check would fail.
    EXPECT_EQ(CHddFetcher::IsUsbDriver(L'C'), 0);
}
