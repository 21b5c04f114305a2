// Device sequence id from scripted readers, and its stability in a run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "seqidgenerator.h"

namespace {

// Feeds ComputeSequenceID scripted readers and compares the 16-byte id, written as hex, with fixed
// digests. A case supplies three address readers and one disk reader as plain function pointers,
// so a failing or zero-filled source can be staged without touching the hardware. The disk readers
// share one call counter, which the table test resets before each case. The last test leaves the
// scripts aside: it races GetSequenceID from two threads and checks the result against a direct
// computation from the system's own readers.
std::string Hex(const unsigned char* id) {
    std::string out;
    char b[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(b, sizeof(b), "%02x", id[i]);
        out += b;
    }
    return out;
}

const unsigned char kBest[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const unsigned char kNetbios[6] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};
// Shared by Disk and NoDisk, so a failed disk query counts as well as a successful one.
int g_diskCalls = 0;

// The comma expression copies the address first and then yields true as the result.
bool BestFound(unsigned char mac[6]) { return memcpy(mac, kBest, 6), true; }
bool NotFound(unsigned char*) { return false; }
bool ZeroTransport(unsigned char*) { return true; }  // read the list, every address zero
bool NetbiosFound(unsigned char mac[6]) { return memcpy(mac, kNetbios, 6), true; }
bool Disk(std::string& s, std::string& m, std::string& r) {
    ++g_diskCalls;
    s = "S", m = "M", r = "R";
    return true;
}
bool NoDisk(std::string&, std::string&, std::string&) { return ++g_diskCalls, false; }

TEST(SeqID, FollowsTheFormulaOverItsSources) {
    struct Case {
        const char* what;
        CSeqIDGenerator::Sources sources;
        const char* md5;
    } cases[] = {
        {"adapter and disk", {&BestFound, &NotFound, &NotFound, &Disk}, "8d8c526269f041ace8b50925a2be435d"},
        {"no disk", {&BestFound, &NotFound, &NotFound, &NoDisk}, "66efb1a45c262d043508813dc97c1d0b"},
        {"transport of zeros", {&NotFound, &ZeroTransport, &NetbiosFound, &Disk}, "b67e4dbd64856043c27e2ab1567e7e91"},
        {"NetBIOS last", {&NotFound, &NotFound, &NetbiosFound, &NoDisk}, "11f166143d2df23de2312e9273e2582b"},
        {"no address", {&NotFound, &NotFound, &NotFound, &Disk}, "00000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        g_diskCalls = 0;
        unsigned char id[16];
        // The expected id for "no address" is all zeros, so the buffer starts as 0xCC: zeros found
        // afterwards must have been written by the call.
        memset(id, 0xCC, sizeof(id));
        CSeqIDGenerator::ComputeSequenceID(c.sources, id);
        EXPECT_EQ(Hex(id), c.md5) << c.what;
        EXPECT_EQ(g_diskCalls, 1) << c.what;  // the disk is asked with or without an address
    }
}

TEST(SeqID, MacTextIsLowerCaseHex) {
    const unsigned char mac[6] = {0x0A, 0xFF, 0x00, 0x10, 0xBC, 0x09};
    EXPECT_EQ(FormatMacHex(mac), "0aff0010bc09");
}

TEST(SeqID, StableWithinTheRunAndComputedOnce) {
    unsigned char first[16], second[16], raced[2][16];
    // Both threads start before this test's other GetSequenceID calls, so they can meet in the
    // first computation. The joins must come before the comparisons, which read what the threads
    // wrote.
    std::thread a([&] { CSeqIDGenerator::GetSequenceID(raced[0]); });
    std::thread b([&] { CSeqIDGenerator::GetSequenceID(raced[1]); });
    a.join();
    b.join();
    CSeqIDGenerator::GetSequenceID(first);
    CSeqIDGenerator::GetSequenceID(second);
    EXPECT_EQ(Hex(first), Hex(second));
    EXPECT_EQ(Hex(first), Hex(raced[0]));
    EXPECT_EQ(Hex(first), Hex(raced[1]));
    // The same as one computation from the system's readers (the machine does
    // not change during the test).
    unsigned char direct[16];
    CSeqIDGenerator::ComputeSequenceID(CSeqIDGenerator::SystemSources(), direct);
    EXPECT_EQ(Hex(first), Hex(direct));
}

}  // namespace
