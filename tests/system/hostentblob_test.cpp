// The stored host-entry value: round trip, and damaged values refused whole.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "asyncgethostbyname.h"

namespace {

using namespace sysapi_gethostbyname;

// The lists and the hostent point into the object itself, so a copied Sample would still refer to
// the first one. Member order matters too: h comes last because its initialiser uses the two lists
// above it.
struct Sample {
    char a1[4] = {10, 0, 0, 1}, a2[4] = {10, 0, 0, 2};
    char* addresses[3] = {a1, a2, nullptr};
    char* aliases[3] = {const_cast<char*>("www.example.test"), const_cast<char*>("e.test"), nullptr};
    hostent h = {const_cast<char*>("example.test"), aliases, AF_INET, 4, addresses};
};

// Patches four bytes in place in the machine's byte order and does not extend the string, so at +
// 4 must not exceed its size.
void PutU32(std::string& s, size_t at, unsigned int v) { memcpy(&s[at], &v, 4); }

TEST(HostentBlob, RoundTripKeepsEveryPart) {
    Sample s;
    std::string blob = BuildHostentBlob({{"example.test", &s.h}, {"b.test", &s.h}});
    HostentMap entries;
    ASSERT_TRUE(ParseHostentBlob((const unsigned char*)blob.data(), blob.size(), entries));
    ASSERT_EQ(entries.size(), 2u);
    const hostent* h = entries["example.test"].get();
    EXPECT_STREQ(h->h_name, "example.test");
    EXPECT_STREQ(h->h_aliases[0], "www.example.test");
    EXPECT_STREQ(h->h_aliases[1], "e.test");
    EXPECT_EQ(h->h_aliases[2], nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(0, memcmp(h->h_addr_list[1], s.a2, 4));
    EXPECT_EQ(h->h_addr_list[2], nullptr);
    // Layout: count 2, then "b.test" first (name order) with its 6 bytes and a
    // block of 16 + 16 (name) + 12 + 20 + 8 (aliases) + 12 + 8 (addresses).
    unsigned int count, nameLength, blockLength;
    // The first entry's fields are read by position: the count at 0, the name length at 4, the 6
    // name bytes at 8 and the block length at 14. Texts are padded to a multiple of 4, so the 13
    // bytes of "example.test" with its NUL take 16.
    memcpy(&count, blob.data(), 4);
    memcpy(&nameLength, blob.data() + 4, 4);
    memcpy(&blockLength, blob.data() + 14, 4);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(blob.data() + 8, nameLength), "b.test");
    EXPECT_EQ(blockLength, 92u);
    // An empty map gives an empty string, not a stored count of 0.
    EXPECT_EQ(BuildHostentBlob({}), "");
}

TEST(HostentBlob, DamagedValuesAreRefusedWhole) {
    Sample s;
    const std::string good = BuildHostentBlob({{"a.test", &s.h}, {"example.test", &s.h}});
    const size_t block = 4 + 4 + 6 + 4;  // first entry's block starts here
    struct Case {
        const char* what;
        // Gets a copy of the good value and the position of the first block. Within the block the
        // name offset is at 0, the alias list offset at 4, the family at 8, the address length at
        // 10 and the address list offset at 12.
        void (*damage)(std::string&, size_t);
    } cases[] = {
        {"count beyond the entries", [](std::string& b, size_t) { PutU32(b, 0, 3); }},
        {"name length beyond the end", [](std::string& b, size_t) { PutU32(b, 4, 1000); }},
        {"block shorter than a header", [](std::string& b, size_t at) { PutU32(b, at - 4, 12); }},
        {"name offset outside", [](std::string& b, size_t at) { PutU32(b, at, 5000); }},
        {"alias list outside", [](std::string& b, size_t at) { PutU32(b, at + 4, 0xFFFFFFF0u); }},
        {"address list outside", [](std::string& b, size_t at) { PutU32(b, at + 12, 91); }},
        {"negative address length", [](std::string& b, size_t at) { b[at + 10] = (char)0xFF, b[at + 11] = (char)0xFF; }},
        {"length not of the family", [](std::string& b, size_t at) { b[at + 10] = 16; }},
        {"unknown family", [](std::string& b, size_t at) { b[at + 8] = 99; }},
        {"alias without terminator", [](std::string& b, size_t at) {
             // The block's last alias text runs to its end with no NUL.
             unsigned int len;
             memcpy(&len, &b[at - 4], 4);
             // The alias list follows the 16-byte header and the 16-byte name, so at + 32 + 4 is
             // its second entry. Pointing that at the last byte, which becomes 'x', leaves a text
             // with no NUL inside the block.
             PutU32(b, at + 32 + 4, len - 1);
             b[at + len - 1] = 'x';
         }},
        {"truncated", [](std::string& b, size_t) { b.resize(b.size() - 3); }},
    };
    for (const Case& c : cases) {
        std::string damaged = good;
        c.damage(damaged, block);
        HostentMap entries;
        EXPECT_FALSE(ParseHostentBlob((const unsigned char*)damaged.data(), damaged.size(), entries)) << c.what;
        // Some damage, such as the truncated end, lies behind a first entry that is intact. The
        // map must be empty even then, so no partial result gets out.
        EXPECT_TRUE(entries.empty()) << c.what;
    }
    HostentMap entries;
    EXPECT_FALSE(ParseHostentBlob(nullptr, 0, entries));
    // The unpatched value still parses, which ties the refusals above to the damage and not to the
    // sample.
    EXPECT_TRUE(ParseHostentBlob((const unsigned char*)good.data(), good.size(), entries));
}

}  // namespace
