/*
 * Checks how song records are laid out in memory and what reaches them when they are assigned or
 * copied. Filled builds a record with known values in guarded and unguarded members, and the tests
 * assign or copy it and look at what arrived. Assignment is steered by m_nFieldMask of the
 * destination, so a test sets that mask before it assigns; copy construction takes the members
 * whatever the mask says. Nested songs, action tags and sub-records go through the same
 * assignment, also when the source lies inside the destination.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "songitem.h"

namespace {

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
    // Needs more than 32 bits: cut to its low half it would read 1, so a narrowed copy shows up.
    s.m_u64Value2 = 0x100000001ULL;
    s.m_nValue22 = 22;
    s.m_bExtensionParsed = 1;
    // One cached entry, although m_strExtension names two keys. A cache that was copied can thus
    // be told from one parsed again out of the text, which would hold two.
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
    // Sub-records lie one after another in m_vecSubRecords, so element 1 starts 52 bytes in.
    // Another size would shift each element after the first for a module that counts on 52.
    EXPECT_EQ(sizeof(SongItemSubRecord), 52u);
#pragma GCC diagnostic pop
}

TEST(SongItemAssign, DestinationMaskDecidesWhatIsTaken) {
    SongItem src = Filled(1234);
    SongItem dst;
    dst.m_u64SongId = 1;
    dst.m_strFilePath = L"C:\\keep.mp3";
    dst.m_strExtension = L"mine=1";
    // Has to be set before the assignment, which reads the mask of its left side. With this one
    // bit on, m_nSongType is the only guarded member checked here that may change.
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
    EXPECT_EQ(dst.m_nFieldMask, (unsigned)SONGFIELD_SONGTYPE);  // never copied
    ASSERT_EQ(dst.m_vecSubRecords.size(), 1u);
    EXPECT_EQ(dst.m_vecSubRecords[0].m_str9, L"sub");
}

TEST(SongItemAssign, KeptExtensionTextStillTakesTheSourceCache) {
    SongItem src = Filled(5);
    SongItem dst;
    dst.m_strExtension = L"own=1";
    // All bits but one. The bit guards the text alone: the parsed flag and the map still come from
    // the source, so afterwards the text says own=1 while the map holds SA.
    dst.m_nFieldMask = SONGFIELD_ALL & ~SONGFIELD_EXTENSION;
    dst = src;
    EXPECT_EQ(dst.m_strExtension, L"own=1");
    EXPECT_EQ(dst.m_bExtensionParsed, 1);
    EXPECT_EQ(dst.m_mapExtension.size(), 1u);
    EXPECT_EQ(dst.m_mapExtension[L"SA"], L"1");
    EXPECT_EQ(dst.m_u64SongId, 5u);
}

TEST(SongItemAssign, UnusedBitMakesNoDifference) {
    SongItem src = Filled(77);
    SongItem with, without;
    // Both masks allow m_strText1 and differ only in 0x200, so the two records must end up alike.
    with.m_nFieldMask = 0x200 | SONGFIELD_TEXT1;
    without.m_nFieldMask = SONGFIELD_TEXT1;
    with = src;
    without = src;
    without.m_nFieldMask = with.m_nFieldMask;
    SongItem a(with), b(without);
    EXPECT_EQ(with.m_strText1, without.m_strText1);
    EXPECT_EQ(with.m_u64SongId, without.m_u64SongId);
    EXPECT_EQ(with.m_nSongType, without.m_nSongType);
    EXPECT_EQ(with.m_strFilePath, without.m_strFilePath);
}

TEST(SongItemAssign, NestedSongsDecideTheActionTags) {
    SongItem src = Filled(1);
    src.m_vecActionTags.resize(3);
    SongItem dst;
    // The destination starts with one song and one tag, so a list that is emptied differs from one
    // that was never filled.
    dst.m_vecSongs.push_back(Filled(2));
    dst.m_vecActionTags.resize(1);
    dst = src;  // no nested songs in the source: both lists emptied
    EXPECT_TRUE(dst.m_vecSongs.empty());
    EXPECT_TRUE(dst.m_vecActionTags.empty());

    src.m_vecSongs.push_back(Filled(10));
    src.m_vecSongs.push_back(Filled(11));
    src.m_vecActionTags[1].m_nValue7 = 17;
    dst = src;
    ASSERT_EQ(dst.m_vecSongs.size(), 2u);
    EXPECT_EQ(dst.m_vecSongs[1].m_u64SongId, 11u);
    ASSERT_EQ(dst.m_vecActionTags.size(), 3u);
    EXPECT_EQ(dst.m_vecActionTags[1].m_nValue7, 17);

    SongItem noSubs;
    // dst holds the sub-record it took from src; an empty source list must remove it, not leave it
    // standing.
    dst = noSubs;
    EXPECT_TRUE(dst.m_vecSubRecords.empty());
}

TEST(SongItemAssign, ExistingNestedElementsAssignWithTheirOwnMask) {
    SongItem src;
    src.m_vecSongs.push_back(Filled(50));
    SongItem dst;
    dst.m_vecSongs.reserve(4);
    dst.m_vecSongs.push_back(SongItem());
    // The element already in the list is assigned to, not built anew, so its own mask applies: the
    // type becomes 3 but the id stays 0. A copy-constructed element would have id 50.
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
    s = self;
    EXPECT_EQ(s.m_u64SongId, 9u);
    ASSERT_EQ(s.m_vecSongs.size(), 1u);

    // Taking a record from its own nested song replaces the list that holds it.
    s = s.m_vecSongs[0];
    EXPECT_EQ(s.m_u64SongId, 90u);
    ASSERT_EQ(s.m_vecSongs.size(), 1u);
    EXPECT_EQ(s.m_vecSongs[0].m_u64SongId, 900u);
    s = s.m_vecSongs[0];
    EXPECT_EQ(s.m_u64SongId, 900u);
    EXPECT_TRUE(s.m_vecSongs.empty());
}

TEST(SongItemCopy, CopyKeepsTheSourceMaskButTagCopiesDoNot) {
    SongItem s = Filled(3);
    s.m_nFieldMask = SONGFIELD_TEXT1;
    // The copy takes id and path although the mask allows only m_strText1, and then carries that
    // narrow mask, which will limit later assignments to it.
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
    UserSongActiontag tc(t);
    EXPECT_EQ(tc.m_nFieldMask, 0xFFFFFFFFu);
    EXPECT_EQ(tc.m_u64Value, 8u);
    EXPECT_EQ(tc.m_strText, L"tag");

    UserSongActiontag masked;
    masked.m_nFieldMask = ACTIONFIELD_INT2;
    // t has a different mask, yet m_nValue2 arrives: the mask of the source plays no part.
    masked = t;
    EXPECT_EQ(masked.m_nValue2, 2);
    EXPECT_EQ(masked.m_u64Value, 0u);
    EXPECT_EQ(masked.m_strText, L"tag");  // always copied
    EXPECT_EQ(masked.m_nFieldMask, (unsigned)ACTIONFIELD_INT2);
}
