/*
 * Checks the layout of song records and ties each guarded member to the mask bit that lets an
 * assignment change it. Two tables, kSongRows and kTagRows, pair a bit with a way to set and to
 * compare its member; EachBitTakesItsMembersOnly runs through a table, turning on one bit at a
 * time in a fresh destination and comparing the members of all rows. Further tests use Filled to
 * cover what the tables leave out: members copied under any mask, the extension cache, nested
 * lists, sources inside the destination, and copy construction. To add a guarded member, add its
 * row, and the table tests pick it up.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "songitem.h"

namespace {

// Leaves m_nFieldMask as the constructor set it. That default lets the song id through, which the
// tests that assign into an untouched SongItem rely on.
SongItem Filled(unsigned __int64 id) {
    SongItem s;
    s.m_u64SongId = id;
    s.m_nSongType = 3;
    s.m_nValue4 = 44;
    s.m_nValue6 = 66;
    s.m_strText1 = L"title";
    s.m_strFilePath = L"D:\\music\\a.mp3";
    s.m_strExtension = L"SA=1&localSongMatchSong=99";
    s.m_strText33 = L"last text";
    s.m_sValue1 = 7;
    s.m_u64Value2 = 0x100000001ULL;
    s.m_nValue22 = 22;
    s.m_bExtensionParsed = 1;
    // Put in by hand to go with the parsed flag. The text above has two keys and the map one, so
    // the entry count tells whether the map was copied or rebuilt.
    s.m_mapExtension[L"SA"] = L"1";
    SongItemSubRecord sub;
    sub.m_nValue1 = 5;
    sub.m_str9 = L"sub";
    s.m_vecSubRecords.push_back(sub);
    return s;
}

}  // namespace

// The record crosses the exported interface: its members sit where the
// client's modules expect them.
TEST(SongItemLayout, MembersSitWhereTheInterfaceExpects) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // These numbers are a binary contract, so a failure here means a member was added, removed,
    // resized or reordered. A change in one place moves what follows: m_u64Value2 of the tag at 48
    // takes 8 bytes, which puts m_strText at 56.
    EXPECT_EQ(alignof(SongItem), 8u);
    EXPECT_EQ(offsetof(SongItem, m_u64SongId), 0u);
    EXPECT_EQ(offsetof(SongItem, m_nSongType), 12u);
    EXPECT_EQ(offsetof(SongItem, m_byValue1), 52u);
    EXPECT_EQ(offsetof(SongItem, m_nValue11), 56u);
    EXPECT_EQ(offsetof(SongItem, m_strText1), 64u);
    EXPECT_EQ(offsetof(SongItem, m_strFilePath), 80u);
    EXPECT_EQ(offsetof(SongItem, m_strExtension), 124u);
    EXPECT_EQ(offsetof(SongItem, m_strText33), 192u);
    EXPECT_EQ(offsetof(SongItem, m_sValue1), 200u);
    EXPECT_EQ(offsetof(SongItem, m_nFieldMask), 216u);
    EXPECT_EQ(offsetof(SongItem, m_u64Value1), 240u);
    EXPECT_EQ(offsetof(SongItem, m_bExtensionParsed), 268u);
    EXPECT_EQ(offsetof(SongItem, m_mapExtension), 272u);
    EXPECT_EQ(offsetof(UserSongActiontag, m_u64Value), 8u);
    EXPECT_EQ(offsetof(UserSongActiontag, m_u64Value2), 48u);
    EXPECT_EQ(offsetof(UserSongActiontag, m_strText), 56u);
    EXPECT_EQ(offsetof(SongItemSubRecord, m_nValue2), 40u);
    EXPECT_EQ(sizeof(SongItemSubRecord), 52u);
#pragma GCC diagnostic pop
}

TEST(SongItemAssign, DestinationMaskDecidesWhatIsTaken) {
    SongItem src = Filled(1234);
    SongItem dst;
    dst.m_u64SongId = 1;
    dst.m_strFilePath = L"C:\\keep.mp3";
    dst.m_strExtension = L"mine=1";
    // Set after the three members above, so that each holds a value of its own which a wrongly
    // allowed copy would overwrite.
    dst.m_nFieldMask = SONGFIELD_SONGTYPE;
    dst = src;
    EXPECT_EQ(dst.m_nSongType, 3);         // guarded and allowed
    EXPECT_EQ(dst.m_u64SongId, 1u);        // guarded, not allowed
    EXPECT_EQ(dst.m_strFilePath, L"C:\\keep.mp3");
    EXPECT_EQ(dst.m_strExtension, L"mine=1");
    EXPECT_EQ(dst.m_nValue6, 0);           // 0x1 not allowed
    EXPECT_EQ(dst.m_sValue1, 0);
    EXPECT_EQ(dst.m_strText1, L"");
    EXPECT_EQ(dst.m_nValue4, 44);          // always copied
    EXPECT_EQ(dst.m_strText33, L"last text");
    EXPECT_EQ(dst.m_u64Value2, 0x100000001ULL);
    EXPECT_EQ(dst.m_nValue22, 22);
    // If the mask were copied too, the next assignment into dst would follow the rules of src
    // instead of its own.
    EXPECT_EQ(dst.m_nFieldMask, (unsigned)SONGFIELD_SONGTYPE);  // never copied
    // The sub-record list has no guard: it arrives although the mask allows only the type.
    ASSERT_EQ(dst.m_vecSubRecords.size(), 1u);
    EXPECT_EQ(dst.m_vecSubRecords[0].m_str9, L"sub");
}

// Each guarded member with the mask bit that guards it, as the record's
// interface gives them.
template <class Record>
struct MaskRow {
    // One bit per row. Two rows may share a bit; both members are then expected to arrive
    // together.
    unsigned bit;
    // Used only in the failure message, to tell which row of the loop went wrong.
    const char* member;
    // Must write a value that differs from the one in a fresh record; otherwise a member that was
    // not taken would still compare equal and the test would fail. A plain function pointer, so
    // the lambdas in the tables cannot capture anything.
    void (*set)(Record&);
    // Compares this one member and no other, so a result can be laid to a single bit.
    bool (*same)(const Record&, const Record&);
};

// The 27 rows use 27 different bits, the low 28 without 0x200. The order follows the members, not
// the bits: the first row has 0x80000 and the second 0x4. Members copied under any mask, such as
// m_nValue4 and m_strText33, have no row, since they would arrive under each bit and break the
// expectation.
const MaskRow<SongItem> kSongRows[] = {
    {0x80000, "m_u64SongId", [](SongItem& r) { r.m_u64SongId = 12345ULL; }, [](const SongItem& a, const SongItem& b) { return a.m_u64SongId == b.m_u64SongId; }},
    {0x4, "m_nSongType", [](SongItem& r) { r.m_nSongType = 3; }, [](const SongItem& a, const SongItem& b) { return a.m_nSongType == b.m_nSongType; }},
    {0x80, "m_nValue2", [](SongItem& r) { r.m_nValue2 = 2; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue2 == b.m_nValue2; }},
    {0x800, "m_nValue3", [](SongItem& r) { r.m_nValue3 = 3; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue3 == b.m_nValue3; }},
    {0x1, "m_nValue6", [](SongItem& r) { r.m_nValue6 = 6; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue6 == b.m_nValue6; }},
    {0x2, "m_nValue7", [](SongItem& r) { r.m_nValue7 = 7; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue7 == b.m_nValue7; }},
    {0x400, "m_nValue8", [](SongItem& r) { r.m_nValue8 = 8; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue8 == b.m_nValue8; }},
    {0x100, "m_nValue9", [](SongItem& r) { r.m_nValue9 = 9; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue9 == b.m_nValue9; }},
    {0x2000000, "m_nValue10", [](SongItem& r) { r.m_nValue10 = 10; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue10 == b.m_nValue10; }},
    {0x8000000, "m_byValue1", [](SongItem& r) { r.m_byValue1 = 11; }, [](const SongItem& a, const SongItem& b) { return a.m_byValue1 == b.m_byValue1; }},
    {0x4000000, "m_byValue2", [](SongItem& r) { r.m_byValue2 = 12; }, [](const SongItem& a, const SongItem& b) { return a.m_byValue2 == b.m_byValue2; }},
    {0x4000, "m_byValue3", [](SongItem& r) { r.m_byValue3 = 13; }, [](const SongItem& a, const SongItem& b) { return a.m_byValue3 == b.m_byValue3; }},
    {0x8000, "m_nValue11", [](SongItem& r) { r.m_nValue11 = 14; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue11 == b.m_nValue11; }},
    {0x10, "m_strText1", [](SongItem& r) { r.m_strText1 = L"text 1"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText1 == b.m_strText1; }},
    {0x20, "m_strText2", [](SongItem& r) { r.m_strText2 = L"text 2"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText2 == b.m_strText2; }},
    {0x40, "m_strText3", [](SongItem& r) { r.m_strText3 = L"text 3"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText3 == b.m_strText3; }},
    {0x10000, "m_strFilePath", [](SongItem& r) { r.m_strFilePath = L"D:\\a.mp3"; }, [](const SongItem& a, const SongItem& b) { return a.m_strFilePath == b.m_strFilePath; }},
    {0x20000, "m_strText7", [](SongItem& r) { r.m_strText7 = L"text 7"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText7 == b.m_strText7; }},
    {0x40000, "m_strText8", [](SongItem& r) { r.m_strText8 = L"text 8"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText8 == b.m_strText8; }},
    {0x1000000, "m_strText9", [](SongItem& r) { r.m_strText9 = L"text 9"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText9 == b.m_strText9; }},
    {0x400000, "m_strText15", [](SongItem& r) { r.m_strText15 = L"text 15"; }, [](const SongItem& a, const SongItem& b) { return a.m_strText15 == b.m_strText15; }},
    {0x800000, "m_strExtension", [](SongItem& r) { r.m_strExtension = L"SA=1"; }, [](const SongItem& a, const SongItem& b) { return a.m_strExtension == b.m_strExtension; }},
    {0x2000, "m_sValue1", [](SongItem& r) { r.m_sValue1 = 15; }, [](const SongItem& a, const SongItem& b) { return a.m_sValue1 == b.m_sValue1; }},
    {0x1000, "m_sValue2", [](SongItem& r) { r.m_sValue2 = 16; }, [](const SongItem& a, const SongItem& b) { return a.m_sValue2 == b.m_sValue2; }},
    {0x200000, "m_nValue14", [](SongItem& r) { r.m_nValue14 = 17; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue14 == b.m_nValue14; }},
    {0x100000, "m_nValue15", [](SongItem& r) { r.m_nValue15 = 18; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue15 == b.m_nValue15; }},
    {0x8, "m_nValue16", [](SongItem& r) { r.m_nValue16 = 19; }, [](const SongItem& a, const SongItem& b) { return a.m_nValue16 == b.m_nValue16; }},
};

// Seven rows for bits 0x1 to 0x40. Bit and member number do not run in step: 0x1 guards m_nValue2
// and 0x2 guards m_u64Value. m_strText is left out because it is copied under any mask.
const MaskRow<UserSongActiontag> kTagRows[] = {
    {0x2, "m_u64Value", [](UserSongActiontag& r) { r.m_u64Value = 0x1234ULL; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_u64Value == b.m_u64Value; }},
    {0x4, "m_nValue1", [](UserSongActiontag& r) { r.m_nValue1 = 1; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue1 == b.m_nValue1; }},
    {0x1, "m_nValue2", [](UserSongActiontag& r) { r.m_nValue2 = 2; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue2 == b.m_nValue2; }},
    {0x8, "m_nValue3", [](UserSongActiontag& r) { r.m_nValue3 = 3; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue3 == b.m_nValue3; }},
    {0x10, "m_nValue4", [](UserSongActiontag& r) { r.m_nValue4 = 4; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue4 == b.m_nValue4; }},
    {0x20, "m_nValue5", [](UserSongActiontag& r) { r.m_nValue5 = 5; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue5 == b.m_nValue5; }},
    {0x40, "m_nValue6", [](UserSongActiontag& r) { r.m_nValue6 = 6; }, [](const UserSongActiontag& a, const UserSongActiontag& b) { return a.m_nValue6 == b.m_nValue6; }},
};

// An assignment into a record whose mask holds one bit takes exactly the
// members of that bit, and none of the other guarded ones.
template <class Record, size_t N>
void EachBitTakesItsMembersOnly(const MaskRow<Record> (&rows)[N]) {
    // Filled in completely before the first assignment, so a member that stays behind was held
    // back by the mask and not missing in the source. Its own mask is left at the default.
    Record source;
    for (const auto& row : rows) row.set(source);
    for (const auto& bitRow : rows) {
        // A new target for each bit. If one were reused, members taken under an earlier bit would
        // still match the source and look as if the present bit had let them in.
        Record target;
        target.m_nFieldMask = bitRow.bit;
        target = source;
        // Checks both directions at once. With mask 0x4, same must be true for m_nSongType and
        // false for the other 26 song rows; over the whole table that makes 27 times 27
        // comparisons.
        for (const auto& row : rows)
            EXPECT_EQ(row.same(target, source), row.bit == bitRow.bit)
                << "mask 0x" << std::hex << bitRow.bit << ", member " << row.member;
    }
}

TEST(SongItemAssign, EachMaskBitTakesItsMembersAndNoOther) { EachBitTakesItsMembersOnly(kSongRows); }

// The tag rows run through the same template; N is deduced from the array, so a table must be
// passed as an array and not as a pointer.
TEST(SongItemAssign, EachActionTagMaskBitTakesItsMemberAndNoOther) { EachBitTakesItsMembersOnly(kTagRows); }

TEST(SongItemAssign, KeptExtensionTextStillTakesTheSourceCache) {
    SongItem src = Filled(5);
    SongItem dst;
    dst.m_strExtension = L"own=1";
    // Takes away just the bit of the text. The id still arrives, which shows that the other bits
    // work as usual.
    dst.m_nFieldMask = SONGFIELD_ALL & ~SONGFIELD_EXTENSION;
    dst = src;
    EXPECT_EQ(dst.m_strExtension, L"own=1");
    EXPECT_EQ(dst.m_bExtensionParsed, 1);
    // Counted before the lookup on the next line, because operator[] adds a missing key and would
    // hide an empty map. Key SA shows that the entry came from the source and not from parsing
    // own=1.
    EXPECT_EQ(dst.m_mapExtension.size(), 1u);
    EXPECT_EQ(dst.m_mapExtension[L"SA"], L"1");
    EXPECT_EQ(dst.m_u64SongId, 5u);
}

TEST(SongItemAssign, UnusedBitsTakeNoGuardedMember) {
    SongItem source;
    for (const auto& row : kSongRows) row.set(source);
    // The five bits that no row of kSongRows uses; with the 27 used there they make up all 32 bits
    // of the mask. Giving one of them a meaning calls for a new row and for its removal from this
    // list.
    for (unsigned mask : {0x200u, 0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u}) {
        SongItem target;
        target.m_nFieldMask = mask;
        target = source;
        for (const auto& row : kSongRows)
            EXPECT_FALSE(row.same(target, source)) << "mask 0x" << std::hex << mask << ", member " << row.member;
    }
}

TEST(SongItemAssign, NestedSongsDecideTheActionTags) {
    SongItem src = Filled(1);
    // Three tags but no nested songs. The expected result is an empty tag list, not three tags:
    // without songs the tags of the source are not taken.
    src.m_vecActionTags.resize(3);
    SongItem dst;
    dst.m_vecSongs.push_back(Filled(2));
    dst.m_vecActionTags.resize(1);
    dst = src;  // no nested songs in the source: both lists emptied
    EXPECT_TRUE(dst.m_vecSongs.empty());
    EXPECT_TRUE(dst.m_vecActionTags.empty());

    src.m_vecSongs.push_back(Filled(10));
    src.m_vecSongs.push_back(Filled(11));
    // Marks the middle tag, to show that contents and positions arrive and not just the count.
    // Three tags go with two songs, so the two lists need not be equally long.
    src.m_vecActionTags[1].m_nValue7 = 17;
    dst = src;
    ASSERT_EQ(dst.m_vecSongs.size(), 2u);
    EXPECT_EQ(dst.m_vecSongs[1].m_u64SongId, 11u);
    ASSERT_EQ(dst.m_vecActionTags.size(), 3u);
    EXPECT_EQ(dst.m_vecActionTags[1].m_nValue7, 17);

    SongItem noSubs;
    dst = noSubs;
    EXPECT_TRUE(dst.m_vecSubRecords.empty());
}

TEST(SongItemAssign, ExistingNestedElementsAssignWithTheirOwnMask) {
    SongItem src;
    src.m_vecSongs.push_back(Filled(50));
    SongItem dst;
    // Spare room, so the assignment has no need for new storage and can assign to the element that
    // is there, with the mask set on it below.
    dst.m_vecSongs.reserve(4);
    dst.m_vecSongs.push_back(SongItem());
    dst.m_vecSongs[0].m_nFieldMask = SONGFIELD_SONGTYPE;  // takes only the type
    dst = src;
    ASSERT_EQ(dst.m_vecSongs.size(), 1u);
    EXPECT_EQ(dst.m_vecSongs[0].m_u64SongId, 0u);
    EXPECT_EQ(dst.m_vecSongs[0].m_nSongType, 3);
}

TEST(SongItemAssign, SelfAndNestedSourcesAreSafe) {
    SongItem s = Filled(9);
    s.m_vecSongs.push_back(Filled(90));
    s.m_vecSongs[0].m_vecSongs.push_back(Filled(900));
    SongItem& self = s;
    // An assignment that cleared its lists before reading the source would lose the nested song
    // here, as both sides are the same record.
    s = self;
    EXPECT_EQ(s.m_u64SongId, 9u);
    ASSERT_EQ(s.m_vecSongs.size(), 1u);

    // Taking a record from its own nested song replaces the list that holds it.
    s = s.m_vecSongs[0];
    EXPECT_EQ(s.m_u64SongId, 90u);
    ASSERT_EQ(s.m_vecSongs.size(), 1u);
    EXPECT_EQ(s.m_vecSongs[0].m_u64SongId, 900u);
    // Second step down the chain 9, 90, 900. The source again lives in the list being replaced, so
    // its contents must be secured before that list is released. Record 900 has no nested songs,
    // hence the empty list at the end.
    s = s.m_vecSongs[0];
    EXPECT_EQ(s.m_u64SongId, 900u);
    EXPECT_TRUE(s.m_vecSongs.empty());
}

TEST(SongItemCopy, CopyKeepsTheSourceMaskButTagCopiesDoNot) {
    SongItem s = Filled(3);
    s.m_nFieldMask = SONGFIELD_TEXT1;
    // Copy construction differs from assignment on two points: the mask does not filter, and it is
    // copied along.
    SongItem c(s);
    EXPECT_EQ(c.m_nFieldMask, (unsigned)SONGFIELD_TEXT1);
    EXPECT_EQ(c.m_u64SongId, 3u);  // the copy took everything
    EXPECT_EQ(c.m_strFilePath, L"D:\\music\\a.mp3");

    UserSongActiontag t;
    EXPECT_EQ(t.m_nFieldMask, 0xFFFFFFFFu);
    t.m_nFieldMask = ACTIONFIELD_INT4;
    t.m_u64Value = 8;
    t.m_nValue2 = 2;
    t.m_strText = L"tag";
    // A copied tag starts with all bits on, whatever the mask of its source, so later assignments
    // into it are not limited.
    UserSongActiontag tc(t);
    EXPECT_EQ(tc.m_nFieldMask, 0xFFFFFFFFu);
    EXPECT_EQ(tc.m_u64Value, 8u);
    EXPECT_EQ(tc.m_strText, L"tag");

    UserSongActiontag masked;
    masked.m_nFieldMask = ACTIONFIELD_INT2;
    // Here the mask of the destination does filter: m_u64Value stays 0 although t holds 8.
    masked = t;
    EXPECT_EQ(masked.m_nValue2, 2);
    EXPECT_EQ(masked.m_u64Value, 0u);
    EXPECT_EQ(masked.m_strText, L"tag");  // always copied
    EXPECT_EQ(masked.m_nFieldMask, (unsigned)ACTIONFIELD_INT2);
}
