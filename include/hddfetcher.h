// Identity of the first physical disk that answers: serial number, model and
// firmware revision, as the drive reports them (ATA IDENTIFY) or as the
// storage driver describes it. The parsing functions take the bytes a driver
// returned and never read past them.
#pragma once
#include "vcexport.h"

#include <string>

class VC_API CHddFetcher {
public:
    CHddFetcher() {}
    CHddFetcher(const CHddFetcher&) {}
    CHddFetcher& operator=(const CHddFetcher&) { return *this; }
    virtual ~CHddFetcher();

    // Tries the four NT methods, from the one that needs administrator
    // rights to the one that needs none; the first success ends the search.
    static bool GetPhysicsDriveIdentify(std::string& serial, std::string& model, std::string& revision);
    // The same, converted from the ANSI code page; an empty text fails.
    static bool GetPhysicsDriveIdentify(std::wstring& serial, std::wstring& model, std::wstring& revision);

    // Each walks devices 0 to 15 and stops at the first that answers. A
    // method that fails leaves the texts as they were.
    static bool ReadPhysicalDriveInNTWithAdminRights(std::string& serial, std::string& model, std::string& revision);
    static bool ReadIdeDriveAsScsiDriveInNT(std::string& serial, std::string& model, std::string& revision);
    static bool ReadPhysicalDriveInNTWithZeroRights(std::string& serial, std::string& model, std::string& revision);
    static bool ReadPhysicalDriveInNTUsingSmart(std::string& serial, std::string& model, std::string& revision);
    // Kept for callers of older builds: these never answer on NT.
    static bool ReadPhysicalDriveByRegister(std::string& serial, std::string& model, std::string& revision);
    static bool ReadDrivePortsInWin9X(std::string& serial, std::string& model, std::string& revision);

    // 1 when the volume of the drive letter sits on a USB bus, else 0.
    static int IsUsbDriver(wchar_t letter);

    // ---- parsing of what the drivers return
    // Words first..last of IDENTIFY data (little-endian words, each holding two
    // characters high byte first), cut at a NUL, trailing blanks removed.
    // Words beyond `bytes` are not read.
    static std::string IdentifyWordsToText(const unsigned char* identify, unsigned long bytes, int firstWord, int lastWord);
    // Serial (words 10-19), revision (23-26) and model (27-46); false when the
    // data does not reach the model's last word.
    static bool ParseIdentifyData(const unsigned char* identify, unsigned long bytes, std::string& serial,
                                  std::string& model, std::string& revision);
    // One text of a storage device descriptor of `bytes` bytes into out (256
    // bytes): hexadecimal pairs when the whole text is such, else the text as
    // it is (empty when it holds an unprintable character); pairs swapped on
    // request; blanks trimmed. An offset inside the descriptor's fixed header
    // or past its end gives an empty text. Returns the text's length.
    static int DecodeDescriptorText(const unsigned char* descriptor, unsigned long bytes, unsigned long offset,
                                    bool swap, char* out);
    // A SMART_RCV_DRIVE_DATA reply (16-byte header, then IDENTIFY data) of
    // `returned` bytes; false unless its buffer-size field is at least 47.
    static bool ParseSmartReply(const unsigned char* reply, unsigned long returned, std::string& serial,
                                std::string& model, std::string& revision);
    // An IOCTL_SCSI_MINIPORT identify reply (28-byte control header, 16-byte
    // output header, IDENTIFY data); false when the model's first byte is 0.
    static bool ParseScsiMiniportReply(const unsigned char* reply, unsigned long returned, std::string& serial,
                                       std::string& model, std::string& revision);
    // Serial, model and revision from a storage device descriptor; false when
    // the serial begins with no letter or digit at its 1st or 20th character.
    static bool ParseDeviceDescriptor(const unsigned char* descriptor, unsigned long bytes, std::string& serial,
                                      std::string& model, std::string& revision);
    // Bus type USB (7) in a storage device descriptor of `bytes` bytes.
    static bool DescriptorIsUsb(const unsigned char* descriptor, unsigned long bytes);
};
