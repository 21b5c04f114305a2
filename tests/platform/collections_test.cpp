#include <gtest/gtest.h>
#include <windows.h>

#include <atlcoll.h>
#include <atlstr.h>

#include <set>
#include <unordered_map>
#include <string>

TEST(AtlArray, GrowsInsertsAndRemoves) {
    CAtlArray<CString> a;
    EXPECT_TRUE(a.IsEmpty());
    for (int i = 0; i < 100; ++i) {
        CString s;
        s.Format(L"%d", i);
        EXPECT_EQ(a.Add(s), (size_t)i);
    }
    a.Add(a[0]);  // an element of itself while the buffer moves
    EXPECT_EQ(a[100], L"0");
    a.RemoveAt(10, 80);
    EXPECT_EQ(a.GetCount(), 21u);
    EXPECT_EQ(a[10], L"90");
    a.RemoveAt(500);  // out of range: nothing changes
    a.RemoveAt(20, 50);
    EXPECT_EQ(a.GetCount(), 20u);
    a.InsertAt(0, L"head", 2);
    EXPECT_EQ(a[0], L"head");
    EXPECT_EQ(a[1], L"head");
    EXPECT_EQ(a[2], L"0");
    a.SetAtGrow(30, L"far");
    EXPECT_EQ(a.GetCount(), 31u);
    EXPECT_TRUE(a[29].IsEmpty());
    EXPECT_TRUE(a.SetCount(3));
    EXPECT_EQ(a[2], L"0");

    CAtlArray<CString> b;
    b.Copy(a);
    b.Append(b);
    EXPECT_EQ(b.GetCount(), 6u);
    EXPECT_EQ(b[5], L"0");
    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0u);
}

TEST(AtlList, PositionsWalkBothWaysAndSurviveOtherRemovals) {
    CAtlList<int> list;
    for (int i = 1; i <= 5; ++i) list.AddTail(i);
    list.AddHead(0);
    std::string forward, backward;
    for (POSITION p = list.GetHeadPosition(); p;) forward += char('0' + list.GetNext(p));
    for (POSITION p = list.GetTailPosition(); p;) backward += char('0' + list.GetPrev(p));
    EXPECT_EQ(forward, "012345");
    EXPECT_EQ(backward, "543210");

    // Remove the even ones while walking.
    for (POSITION p = list.GetHeadPosition(); p;) {
        POSITION here = p;
        if (list.GetNext(p) % 2 == 0) list.RemoveAt(here);
    }
    forward.clear();
    for (POSITION p = list.GetHeadPosition(); p;) forward += char('0' + list.GetNext(p));
    EXPECT_EQ(forward, "135");
    EXPECT_EQ(list.GetCount(), 3u);

    POSITION three = list.Find(3);
    ASSERT_NE(three, nullptr);
    list.InsertBefore(three, 2);
    list.InsertAfter(three, 4);
    EXPECT_EQ(list.Find(9), nullptr);
    EXPECT_EQ(list.GetAt(list.FindIndex(1)), 2);
    EXPECT_EQ(list.FindIndex(99), nullptr);
    list.MoveToHead(list.Find(5));
    EXPECT_EQ(list.RemoveHead(), 5);
    EXPECT_EQ(list.RemoveTail(), 4);
    EXPECT_EQ(list.GetHead(), 1);
    EXPECT_EQ(list.GetTail(), 3);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    list.RemoveHeadNoReturn();  // on an empty list: nothing
}

TEST(AtlMap, LookupSetRemoveAndFullIteration) {
    CAtlMap<CString, int> map;
    for (int i = 0; i < 200; ++i) {
        CString k;
        k.Format(L"key%d", i);
        map.SetAt(k, i);
    }
    map.SetAt(L"key7", 700);  // replaces
    EXPECT_EQ(map.GetCount(), 200u);
    int v = 0;
    EXPECT_TRUE(map.Lookup(L"key7", v));
    EXPECT_EQ(v, 700);
    EXPECT_FALSE(map.Lookup(L"KEY7", v));
    EXPECT_EQ(map.Lookup(L"nothing"), nullptr);
    map[L"fresh"] += 5;
    EXPECT_EQ(map[L"fresh"], 5);
    EXPECT_TRUE(map.RemoveKey(L"fresh"));
    EXPECT_FALSE(map.RemoveKey(L"fresh"));

    // Every pair once, also while removing the one just visited.
    std::set<int> seen;
    for (POSITION p = map.GetStartPosition(); p;) {
        POSITION here = p;
        CAtlMap<CString, int>::CPair* pair = map.GetNext(p);
        seen.insert(pair->m_value);
        if (pair->m_value % 2) map.RemoveAtPos(here);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(map.GetCount(), 101u);  // the even values, 700 among them
    CString key;
    int value = -1;
    POSITION p = map.GetStartPosition();
    map.GetNextAssoc(p, key, value);
    EXPECT_EQ(value % 2, 0);
    map.RemoveAll();
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(AtlMap, IntegerAndCaseInsensitiveKeys) {
    CAtlMap<int, int> ints;
    ints.InitHashTable(7);
    for (int i = -50; i < 50; ++i) ints[i] = i * 2;
    EXPECT_EQ(ints.GetCount(), 100u);
    EXPECT_EQ(ints[-50], -100);
    EXPECT_FALSE(ints.InitHashTable(31));  // not while it holds pairs

    CAtlMap<CString, int, CStringElementTraitsI<CString>> names;
    names.SetAt(L"Vorello", 1);
    int v = 0;
    EXPECT_TRUE(names.Lookup(L"VORELLO", v));
    names.SetAt(L"vorello", 2);
    EXPECT_EQ(names.GetCount(), 1u);

    CAtlMap<std::wstring, int> std_keys;
    std_keys[L"a"] = 1;
    EXPECT_TRUE(std_keys.Lookup(L"a", v));
}

TEST(StringKeys, StandardUnorderedMapTakesStrings) {
    std::unordered_map<CString, int> m;
    m[L"one"] = 1;
    m[CString(L"o") + L"ne"] += 1;
    m[L"One"] = 5;
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m[L"one"], 2);
}
