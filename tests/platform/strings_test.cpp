/*
 * Pins down how CString and CStringA behave, from their memory layout up to the editing, searching
 * and formatting of text. The layout tests read the header in front of the characters to check
 * owner, capacity and reference count, then stress sharing and block reuse, partly across threads.
 * The later tests compare results with literal texts, several of them by looping over a table of
 * cases. The tests share no fixture, but the conversion tests depend on the ANSI code page of the
 * process, and one test sets an environment variable.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atlstr.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "syncpoints.h"

namespace {

// Mirrors the fields of CStringData in order, so the tests can read them from raw memory. It must
// keep the same 16-byte layout, since HeaderOf steps back by exactly one Header.
struct Header {
    void* manager;
    int length;
    int allocated;
    long refs;
};

// Reads the object's own bytes as a pointer, which works only while a string is exactly one
// pointer wide. The result points into the current block, so call it again after a write that may
// have moved the string to another block.
const Header* HeaderOf(const CString& s) {
    // The object itself is the character pointer; the header sits before it.
    const wchar_t* text = *reinterpret_cast<const wchar_t* const*>(&s);
    EXPECT_EQ(text, s.GetString());
    return reinterpret_cast<const Header*>(text) - 1;
}

// A manager of the kind another module brings along, counting its blocks.
class CountingManager : public IAtlStringMgr {
public:
    // Allocate adds one and Free takes one away, while Reallocate leaves it alone because the
    // block count is unchanged. Zero at the end means that each block came back here.
    long live = 0;
    // The count starts at 2 so that the block looks shared even at rest: a writer then forks
    // instead of writing into it, and releases do not bring it down to Free.
    CStringData nil{this, 0, 0, 2};
    // Must directly follow nil, because the text of a CStringData is looked for right behind its
    // header. These zeros are the empty string's terminator, for either character width.
    wchar_t nilText[2] = {0, 0};

    // n counts characters without the terminator, hence n + 1. With n = 5 and size = 2 the block
    // takes 16 + 12 = 28 bytes. The caller starts as the only owner, with one reference.
    CStringData* __thiscall Allocate(int n, int size) override {
        CStringData* d = static_cast<CStringData*>(malloc(sizeof(CStringData) + (n + 1) * size));
        d->pStringMgr = this;
        d->nDataLength = 0;
        d->nAllocLength = n;
        d->nRefs = 1;
        ++live;
        return d;
    }
    void __thiscall Free(CStringData* d) override {
        --live;
        free(d);
    }
    // realloc may move the block, so the caller has to go on with the returned pointer. The
    // header's contents, the reference count among them, move along with it.
    CStringData* __thiscall Reallocate(CStringData* d, int n, int size) override {
        d = static_cast<CStringData*>(realloc(d, sizeof(CStringData) + (n + 1) * size));
        d->nAllocLength = n;
        return d;
    }
    // The added reference balances the release made by the string that receives the block. Without
    // it the count would sink until Free was called on a member of this object.
    CStringData* __thiscall GetNilString() override {
        nil.AddRef();
        return &nil;
    }
    // Returning the same object keeps copied strings on this manager, so their blocks are counted
    // here as well.
    IAtlStringMgr* __thiscall Clone() override { return this; }
};

}  // namespace

TEST(StringLayout, ObjectIsOnePointerWithTheHeaderBeforeTheText) {
    static_assert(sizeof(CString) == sizeof(void*), "one pointer");
    static_assert(sizeof(CStringA) == sizeof(void*), "one pointer");
    static_assert(sizeof(CStringData) == 16, "four 32-bit fields");
    CString s(L"hello");
    const Header* h = HeaderOf(s);
    EXPECT_EQ(h->manager, GetVcStringManager());
    EXPECT_EQ(h->length, 5);
    // Only a lower bound, as the capacity may be rounded up above the length.
    EXPECT_GE(h->allocated, 5);
    EXPECT_EQ(h->refs, 1);
    EXPECT_EQ(s.GetString()[5], L'\0');
}

TEST(StringLayout, CopiesShareUntilOneIsWritten) {
    CString a(L"shared text");
    CString b = a;
    EXPECT_EQ(a.GetString(), b.GetString());
    EXPECT_EQ(HeaderOf(a)->refs, 2);
    // With two references the write must first give b a block of its own. Both counts are then 1,
    // and a still has its old text.
    b.SetAt(0, L'S');
    EXPECT_NE(a.GetString(), b.GetString());
    EXPECT_STREQ(a, L"shared text");
    EXPECT_STREQ(b, L"Shared text");
    EXPECT_EQ(HeaderOf(a)->refs, 1);
    EXPECT_EQ(HeaderOf(b)->refs, 1);

    CString c = a;
    c += L"!";  // appending forks too
    EXPECT_STREQ(a, L"shared text");
    EXPECT_STREQ(c, L"shared text!");

    CString empty1, empty2;
    EXPECT_EQ(empty1.GetString(), empty2.GetString());  // one shared empty text
    EXPECT_EQ(empty1.GetLength(), 0);
}

// Each round adds two references to the source and drops both, so four threads make 160000
// additions in total. A single lost update would leave the final count different from 1.
TEST(StringLayout, CopiesOnManyThreadsKeepTheCountRight) {
    CString source(L"counted across threads");
    testsync::Gate go;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            go.WaitOpen(5000);
            for (int i = 0; i < 20000; ++i) {
                CString copy = source;
                CString second(copy);
                if (second.GetLength() != source.GetLength()) std::abort();
            }
        });
    go.Open();
    for (auto& t : threads) t.join();
    // Read after the joins, when only source itself still holds the block.
    EXPECT_EQ(HeaderOf(source)->refs, 1);
}

TEST(StringLayout, ForeignManagerAllocatesAndFreesItsOwnBlocks) {
    CountingManager mgr;
    {
        // The inner scope makes the strings die before live is checked. The manager has to outlive
        // them, since their headers point back to it for freeing.
        CString s(&mgr);
        s = L"from another module";
        EXPECT_EQ(HeaderOf(s)->manager, &mgr);
        CString copy = s;
        copy.MakeUpper();  // the fork asks the data's own manager
        EXPECT_EQ(HeaderOf(copy)->manager, &mgr);
        // The text grows from 19 to 20 characters, so this also covers a replacement that needs
        // more room.
        s.Replace(L"another", L"a second");
        EXPECT_STREQ(s, L"from a second module");
        EXPECT_GT(mgr.live, 0);
    }
    EXPECT_EQ(mgr.live, 0);
}

TEST(StringLayout, FreedBlocksServeNarrowAndWideStringsOfOneCapacity) {
    // A short string's block is kept for the next string of its capacity,
    // narrow or wide: the wide one must get the whole room its capacity says.
    std::vector<CString> kept;
    // Capacities from 0 to 139 are tried in turn. The narrow string is freed at the end of its
    // scope, just before a wide string asks for the same n. A block handed over by byte size would
    // then be only half as large as needed.
    for (int n = 0; n < 140; ++n) {
        {
            CStringA narrow;
            memset(narrow.GetBuffer(n), 'a', n);
            narrow.ReleaseBuffer(n);
        }
        CString wide;
        wchar_t* p = wide.GetBuffer(n);
        // The room may exceed n, and the test fills what is reported, not just what was asked for.
        const int room = wide.GetAllocLength();
        ASSERT_GE(room, n);
        for (int i = 0; i <= room; ++i) p[i] = L'w';  // the terminator's place too
        // Puts back the terminator that the loop overwrote at p[room].
        wide.ReleaseBuffer(room);
        // The copy shares the block and keeps it in use, so later rounds cannot get it again and
        // its contents can be checked at the end.
        kept.push_back(wide);
        CString after(static_cast<wchar_t>(L'A' + n % 26), n);
        kept.push_back(after);
    }
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    // Entries come in pairs, the filled string and then the lettered one, so k / 2 gives back n.
    // For k = 6, n is 3 and the second text is DDD. An overrun by a neighbour would show as a
    // changed character.
    for (size_t k = 0; k < kept.size(); k += 2) {
        const int n = static_cast<int>(k / 2);
        EXPECT_EQ(kept[k], CString(L'w', kept[k].GetAllocLength())) << n;
        EXPECT_EQ(kept[k + 1], CString(static_cast<wchar_t>(L'A' + n % 26), n)) << n;
    }
}

TEST(StringLayout, BlocksFreedOnAnotherThreadComeBackWhole) {
    // Strings made on one thread are dropped on another, whose next strings
    // reuse their blocks.
    std::atomic<CString*> slot{nullptr};
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // 7 and 130 have no common factor, so each thread goes through all lengths from 0
                // to 129 in every 130 rounds, in an order shifted by t.
                const int n = (i * 7 + t) % 130;
                const wchar_t c = static_cast<wchar_t>(L'a' + t);
                CString* mine = new CString(c, n);
                if (mine->GetLength() != n) bad = true;
                // The exchange is atomic, so a pointer is handed to exactly one taker, who then
                // deletes it. A thread may also get back a string it made itself.
                CString* theirs = slot.exchange(mine);  // from here on another thread's
                if (theirs) {
                    const int len = theirs->GetLength();
                    const wchar_t* p = theirs->GetString();
                    // The maker is unknown, so the characters are compared with the first one and
                    // not with a fixed letter.
                    for (int k = 1; k < len; ++k)
                        if (p[k] != p[0]) bad = true;
                    if (p[len] != 0) bad = true;
                    delete theirs;
                }
            }
        });
    for (auto& th : threads) th.join();
    // The last string put into the slot has no taker, so it is deleted here, after the joins.
    delete slot.exchange(nullptr);
    EXPECT_FALSE(bad.load());
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// While a is locked, p must stay the address of its text. Copying, move construction and move
// assignment therefore have to duplicate the characters and leave a untouched. After UnlockBuffer
// a copy shares the block again.
TEST(StringLayout, LockedBufferIsNeverShared) {
    CString a(L"locked");
    wchar_t* p = a.LockBuffer();
    CString b = a;
    EXPECT_NE(b.GetString(), p);
    p[0] = L'L';
    EXPECT_STREQ(a, L"Locked");
    EXPECT_STREQ(b, L"locked");
    CString moved(std::move(a));  // a locked buffer stays with its owner
    EXPECT_EQ(a.GetString(), p);
    EXPECT_STREQ(moved, L"Locked");
    CString assigned;
    assigned = std::move(a);
    EXPECT_EQ(a.GetString(), p);
    a.UnlockBuffer();
    CString c = a;
    EXPECT_EQ(c.GetString(), a.GetString());

    CString e;
    e.LockBuffer();  // locking the empty text gives the string its own block
    CString f = e;
    EXPECT_NE(f.GetString(), e.GetString());
    e.UnlockBuffer();
}

TEST(StringConstruction, FromTextLengthAndCharacters) {
    EXPECT_STREQ(CString(L"abcdef", 3), L"abc");
    EXPECT_STREQ(CString(L'x', 4), L"xxxx");
    EXPECT_STREQ(CString('y'), L"y");
    EXPECT_STREQ(CString(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_STREQ(CString(L"abc", 0), L"");
    EXPECT_STREQ(CString(L"abc", -4), L"");
    EXPECT_STREQ(CStringA("narrow", 3), "nar");
    EXPECT_STREQ(CStringA('z', 2), "zz");
    CString s;
    s = L'q';
    EXPECT_STREQ(s, L"q");
    s = s.GetString() + 0;  // self assignment through a pointer
    EXPECT_STREQ(s, L"q");
    s.SetString(L"self");
    // Source and target overlap in one buffer: two characters from offset 1 of "self" give "el".
    s.SetString(s.GetString() + 1, 2);
    EXPECT_STREQ(s, L"el");
}

TEST(StringFormat, FollowsTheWindowsRunTimeRules) {
    CString s;
    // In a wide format %s takes wide text and %S narrow text; in the narrow format further down
    // the roles are swapped. 1 shifted by 40 is 1099511627776, which needs the 64-bit %I64d.
    s.Format(L"%s=%d %I64d %S %c", L"wide", 42, (__int64)1 << 40, "narrow", L'z');
    EXPECT_STREQ(s, L"wide=42 1099511627776 narrow z");
    // %05.1f rounds to 3.1 and pads with zeros to five characters, giving 003.1.
    s.AppendFormat(L" %05.1f|%x", 3.14159, 255u);
    EXPECT_STREQ(s, L"wide=42 1099511627776 narrow z 003.1|ff");

    CStringA a;
    a.Format("%s/%d/%I64u/%S", "n", -7, (unsigned __int64)18446744073709551615ULL, L"w");
    EXPECT_STREQ(a, "n/-7/18446744073709551615/w");

    s.Format(L"%d%%", 50);
    EXPECT_STREQ(s, L"50%");
    s.Format(L"");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(StringFormat, StringObjectsGoInAsTheirText) {
    CString wide(L"wide");
    CStringA narrow("narrow");
    CString s;
    // The string objects are passed as they are, without GetString, and must arrive as pointers to
    // their characters.
    s.Format(L"%s|%S|%d|%s", wide, narrow, 3, L"literal");
    EXPECT_STREQ(s, L"wide|narrow|3|literal");
    CStringA a;
    a.Format("%s|%S", narrow, wide);
    EXPECT_STREQ(a, "narrow|wide");
    s.AppendFormat(L"+%s", s);  // its own text, taken before it changes
    EXPECT_STREQ(s, L"wide|narrow|3|literal+wide|narrow|3|literal");
#pragma pack(push, 1)
    // With packing, value sits at the odd offset 1, and bits is a bit-field, to which a non-const
    // reference cannot be bound. Such arguments have to be taken by value.
    struct Packed {
        char tag;
        DWORD value;
        unsigned bits : 3;
    } packed = {'p', 0xABCD, 5};
#pragma pack(pop)
    s.Format(L"%c%lx/%u", packed.tag, packed.value, packed.bits);
    EXPECT_STREQ(s, L"pabcd/5");
    BSTR b = SysAllocString(L"bstr");
    s.Format(L"%s", b);
    EXPECT_STREQ(s, L"bstr");
    SysFreeString(b);
}

TEST(StringFormat, LongOutputIsWhole) {
    CString big(L'a', 70000);
    CString s;
    s.Format(L"<%s>%d", big.GetString(), 7);
    // One bracket, 70000 letters, one bracket and one digit make 70003, so the letters occupy
    // indexes 1 to 70000.
    EXPECT_EQ(s.GetLength(), 70003);
    EXPECT_EQ(s[0], L'<');
    EXPECT_EQ(s[70000], L'a');
    EXPECT_EQ(s.Right(2), L">7");

    s.Format(L"%s", s.GetString());  // formatting from its own text
    EXPECT_EQ(s.GetLength(), 70003);
    EXPECT_EQ(s.Right(2), L">7");
}

TEST(AnsiCodePageStringConversion, WideAndNarrowThroughTheAnsiCodePage) {
    struct Case {
        UINT acp;
        const char* narrow;
        const wchar_t* wide;
    };
    // Only the rows for the active code page are run. In the last row the literal is split because
    // b is a hex digit and would otherwise be read as part of the escape before it.
    const Case cases[] = {
        {1252, "caf\xE9", L"caf\u00E9"},
        {1252, "\x80 5", L"\u20AC 5"},
        {936, "\xD6\xD0\xCE\xC4", L"\u4E2D\u6587"},
        {936, "a\xB1\xED" "b", L"a\u8868b"},
    };
    // Lets the environment state which code page the run is meant to have, so that a run under a
    // different one fails. If the variable is unset, the check is left out.
    const char* expected = getenv("VC_EXPECT_ACP");
    if (expected) {
        EXPECT_EQ(GetACP(), (UINT)atoi(expected));
    }
    int checked = 0;
    for (const Case& c : cases) {
        if (c.acp != GetACP()) continue;
        ++checked;
        CStringW w(c.narrow);
        EXPECT_STREQ(w, c.wide);
        CStringA a(c.wide);
        EXPECT_STREQ(a, c.narrow);
        // The length counts bytes, not characters: the two characters of the third row give 4.
        EXPECT_EQ(a.GetLength(), (int)strlen(c.narrow));
        CStringA back(w);
        EXPECT_STREQ(back, c.narrow);
        CString appended(L"<");
        appended += c.narrow;
        EXPECT_EQ(appended, CString(L"<") + c.wide);
        BSTR b = a.AllocSysString();
        EXPECT_STREQ(b, c.wide);
        SysFreeString(b);
    }
    // Without this the test would pass on a code page that has no row, having compared nothing.
    EXPECT_GT(checked, 0) << "no case for code page " << GetACP();
    // What the code page cannot hold does not vanish silently.
    EXPECT_EQ(CStringA(L"\u0416").GetLength(), GetACP() == 936 ? 2 : 1);
}

TEST(AnsiCodePageStringConversion, NarrowSearchesStepOverDoubleByteCharacters) {
    if (GetACP() != 936) GTEST_SKIP() << "needs a double-byte ANSI code page";
    // \x5C is '\\' and the trail byte of this character.
    CStringA a("\xD5\x5C\\x");
    // The bytes are D5 5C 5C 78. The 5C at index 1 belongs to the first character, so the real
    // backslash is at 2, and a search by single bytes would stop too early.
    EXPECT_EQ(a.Find('\\'), 2);
    EXPECT_EQ(a.ReverseFind('\\'), 2);
    EXPECT_EQ(a.FindOneOf("\\"), 2);
    CStringA r("\xD5\x5C" "b");
    // The two bytes of the character must keep their order while the characters change places.
    r.MakeReverse();
    EXPECT_STREQ(r, "b\xD5\x5C");
}

TEST(StringBuffer, GetBufferAndReleaseBuffer) {
    CString s(L"abc");
    CString shared = s;
    wchar_t* p = s.GetBuffer(100);
    EXPECT_NE(p, shared.GetString());  // never writes into a shared text
    EXPECT_GE(s.GetAllocLength(), 100);
    wcscpy(p, L"written by the system");
    // Without an argument the length is found by looking for the terminator, here after 21
    // characters. Until this call the string does not know its new length.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 21);
    EXPECT_STREQ(shared, L"abc");

    p = s.GetBuffer();
    p[3] = 0;
    s.ReleaseBuffer(-1);
    EXPECT_STREQ(s, L"wri");
    s.GetBuffer(10);
    // An explicit length cuts the text without a search for a terminator.
    s.ReleaseBuffer(2);
    EXPECT_STREQ(s, L"wr");

    CString t;
    // The system call returns the length without the terminator, which is just what ReleaseBuffer
    // takes.
    DWORD n = GetCurrentDirectoryW(MAX_PATH, t.GetBufferSetLength(MAX_PATH));
    t.ReleaseBuffer(n);
    EXPECT_EQ(t.GetLength(), (int)n);

    CString u;
    u.Preallocate(500);
    const wchar_t* before = u.GetString();
    // 50 times 10 characters fill the 500 exactly, so none of the appends may move the text.
    for (int i = 0; i < 50; ++i) u += L"0123456789";
    EXPECT_EQ(u.GetString(), before);
    EXPECT_EQ(u.GetLength(), 500);

    CString v(L"unterminated");
    p = v.GetBuffer();
    // Overwrites the terminator's place as well, leaving no zero in the buffer for ReleaseBuffer
    // to find.
    for (int i = 0; i <= v.GetAllocLength(); ++i) p[i] = L'x';
    v.ReleaseBuffer();  // stops at the buffer's end
    EXPECT_EQ(v.GetLength(), v.GetAllocLength());
}

TEST(StringSearch, FindReverseFindAndFindOneOf) {
    // The commas are at 1 and 5, the semicolon at 3. A start that is negative or past the end
    // finds nothing, and FindOneOf returns the earliest position in the text, whatever the order
    // of the set.
    CString s(L"a,b;c,d");
    EXPECT_EQ(s.Find(L','), 1);
    EXPECT_EQ(s.Find(L',', 2), 5);
    EXPECT_EQ(s.Find(L',', 6), -1);
    EXPECT_EQ(s.Find(L',', 99), -1);
    EXPECT_EQ(s.Find(L',', -1), -1);
    EXPECT_EQ(s.Find(L"c,"), 4);
    EXPECT_EQ(s.Find(L"zz"), -1);
    EXPECT_EQ(s.Find(L"b", 3), -1);
    EXPECT_EQ(s.ReverseFind(L','), 5);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    EXPECT_EQ(s.FindOneOf(L";d"), 3);
    EXPECT_EQ(s.FindOneOf(L"xyz"), -1);
    EXPECT_EQ(CString().Find(L"a"), -1);
}

TEST(StringPieces, MidLeftRightClampTheirArguments) {
    CString s(L"0123456789");
    EXPECT_EQ(s.Mid(3), L"3456789");
    EXPECT_EQ(s.Mid(3, 2), L"34");
    EXPECT_EQ(s.Mid(8, 50), L"89");
    EXPECT_EQ(s.Mid(20), L"");
    // A negative start becomes 0 and the count stays 3, so the result is 012 and not just 0.
    EXPECT_EQ(s.Mid(-2, 3), L"012");
    EXPECT_EQ(s.Left(3), L"012");
    EXPECT_EQ(s.Left(30), s);
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Right(3), L"789");
    EXPECT_EQ(s.Right(30), s);
    EXPECT_EQ(s.SpanIncluding(L"0123"), L"0123");
    EXPECT_EQ(s.SpanIncluding(L"9"), L"");
    EXPECT_EQ(s.SpanExcluding(L"5"), L"01234");
    EXPECT_EQ(s.SpanExcluding(L"x"), s);
}

TEST(StringEdit, ReplaceCases) {
    struct Case {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        int count;
        const wchar_t* result;
    };
    // Matches do not overlap and replaced text is not searched again: "aaaa" holds two matches of
    // "aa", and the two new letters are not joined into a third. An empty search text matches
    // nothing, and a null replacement deletes.
    const Case cases[] = {
        {L"a.b.c", L".", L"::", 2, L"a::b::c"},
        {L"aaaa", L"aa", L"a", 2, L"aa"},
        {L"abc", L"x", L"y", 0, L"abc"},
        {L"abc", L"", L"y", 0, L"abc"},
        {L"abc", L"b", L"", 1, L"ac"},
        {L"abc", L"b", nullptr, 1, L"ac"},
        {L"", L"a", L"b", 0, L""},
        {L"abab", L"ab", L"abab", 2, L"abababab"},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_STREQ(s, c.result) << c.text;
    }
    CString own(L"xyab");
    // The argument points into the buffer being edited, at "ab", so its characters must be secured
    // before the edit moves or overwrites them.
    EXPECT_EQ(own.Replace(L"xy", own.GetString() + 2), 1);  // the new text is a piece of the old
    EXPECT_STREQ(own, L"abab");
    EXPECT_EQ(own.Replace(own.GetString() + 2, L"Q"), 2);  // and so is the text looked for
    EXPECT_STREQ(own, L"QQ");

    CString s(L"a/b/c");
    // Shares the block with s, so the replacement by character must fork before it writes.
    CString keep = s;
    EXPECT_EQ(s.Replace(L'/', L'\\'), 2);
    EXPECT_STREQ(s, L"a\\b\\c");
    EXPECT_STREQ(keep, L"a/b/c");
    EXPECT_EQ(s.Replace(L'x', L'y'), 0);
    EXPECT_EQ(s.Remove(L'\\'), 2);
    EXPECT_STREQ(s, L"abc");
    EXPECT_EQ(s.Remove(L'q'), 0);
}

TEST(StringEdit, InsertDeleteAndCase) {
    CString s(L"ace");
    EXPECT_EQ(s.Insert(1, L'b'), 4);
    EXPECT_EQ(s.Insert(3, L"d"), 5);
    // Positions are clamped: 99 appends at the end and -5 inserts at the front. The return value
    // is the new length.
    EXPECT_EQ(s.Insert(99, L"f"), 6);
    EXPECT_EQ(s.Insert(-5, L">"), 7);
    EXPECT_STREQ(s, L">abcdef");
    s.Insert(0, s.GetString() + 5);  // inserting a piece of itself
    EXPECT_STREQ(s, L"ef>abcdef");
    EXPECT_EQ(s.Delete(0, 3), 6);
    // The count is cut to what is left, so only "ef" goes. A start past the end, as in the next
    // call, removes nothing.
    EXPECT_EQ(s.Delete(4, 50), 4);
    EXPECT_EQ(s.Delete(10), 4);
    EXPECT_STREQ(s, L"abcd");
    EXPECT_STREQ(s.MakeUpper(), L"ABCD");
    EXPECT_STREQ(CString(L"\u00C4Bc").MakeLower(), L"\u00E4bc");
    EXPECT_STREQ(CString(L"abc").MakeReverse(), L"cba");
    // This emoji takes two UTF-16 units, which must not be swapped, or the pair would no longer
    // form a character.
    EXPECT_STREQ(CString(L"a\U0001F600b").MakeReverse(), L"b\U0001F600a");
}

TEST(StringEdit, TrimCases) {
    struct Case {
        const wchar_t* text;
        const wchar_t* set;  // null: whitespace
        const wchar_t* both;
        const wchar_t* left;
        const wchar_t* right;
    };
    const Case cases[] = {
        {L"  a b \t\r\n", nullptr, L"a b", L"a b \t\r\n", L"  a b"},
        {L"   ", nullptr, L"", L"", L""},
        {L"", nullptr, L"", L"", L""},
        {L"xxaxbxx", L"x", L"axb", L"axbxx", L"xxaxb"},
        {L"<[a]>", L"<>[]", L"a", L"a]>", L"<[a"},
        {L"abc", L"xyz", L"abc", L"abc", L"abc"},
        {L"abc", L"", L"abc", L"abc", L"abc"},
    };
    for (const Case& c : cases) {
        // Trimming changes the string in place, so each variant needs a fresh copy of the text.
        CString both(c.text), left(c.text), right(c.text);
        if (c.set) {
            both.Trim(c.set);
            left.TrimLeft(c.set);
            right.TrimRight(c.set);
        } else {
            both.Trim();
            left.TrimLeft();
            right.TrimRight();
        }
        EXPECT_STREQ(both, c.both) << c.text;
        EXPECT_STREQ(left, c.left) << c.text;
        EXPECT_STREQ(right, c.right) << c.text;
    }
    CString one(L"--a--");
    EXPECT_STREQ(one.Trim(L'-'), L"a");
}

TEST(StringEdit, TokenizeWalksEveryToken) {
    struct Case {
        const wchar_t* text;
        const wchar_t* delims;
        const wchar_t* tokens;  // joined with '|'
    };
    const Case cases[] = {
        {L"a,b,,c", L",", L"a|b|c"},
        {L",,lead;trail;", L",;", L"lead|trail"},
        {L"", L",", L""},
        {L",,,", L",", L""},
        {L"single", L",", L"single"},
        {L"no delims", L"", L"no delims"},
    };
    for (const Case& c : cases) {
        CString s(c.text), joined;
        int pos = 0;
        int rounds = 0;
        // pos carries the place between calls and turns -1 only when a call finds no further
        // token, so the last token is still handled. For "a,b,,c" three calls give a, b and c,
        // skipping the empty piece, and the fourth ends the loop. The limit of 10 rounds stops a
        // pos that never becomes -1.
        for (CString tok = s.Tokenize(c.delims, pos); pos != -1 && rounds < 10; tok = s.Tokenize(c.delims, pos), ++rounds) {
            if (!joined.IsEmpty()) joined += L'|';
            joined += tok;
        }
        EXPECT_STREQ(joined, c.tokens) << c.text;
        EXPECT_LT(rounds, 10) << c.text;
    }
    int bad = -1;
    EXPECT_TRUE(CString(L"a").Tokenize(L",", bad).IsEmpty());
}

TEST(StringCompare, OperatorsWithStringsPointersAndCharacters) {
    CString a(L"apple"), b(L"Banana");
    EXPECT_TRUE(a == L"apple");
    EXPECT_TRUE(L"apple" == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != L"Apple");
    // Capital B is 0x42 and small a is 0x61, so Banana sorts first here. CompareNoCase below gives
    // the opposite order.
    EXPECT_TRUE(b < a);  // ordinal
    EXPECT_TRUE(a > L"Apple");
    EXPECT_TRUE(a <= L"apple");
    EXPECT_TRUE(a >= a);
    EXPECT_LT(a.CompareNoCase(L"BANANA"), 0);
    EXPECT_EQ(a.CompareNoCase(L"APPLE"), 0);
    // Null compares like an empty text, so a is greater.
    EXPECT_GT(a.Compare(nullptr), 0);
    EXPECT_TRUE(CString(L"x") == L'x');
    EXPECT_TRUE(CString(L"x") == "x");
    EXPECT_TRUE(CStringA("x") == "x");
    EXPECT_EQ(a + L"-" + b, L"apple-Banana");
    EXPECT_EQ(L'>' + a + L'<', L">apple<");
    EXPECT_EQ(L"<" + a, L"<apple");
    EXPECT_TRUE(CString().IsEmpty());
    CString e(L"x");
    e.Empty();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.GetAt(5), L'\0');
}

TEST(StringSys, AllocSysStringAndSetSysString) {
    CString s(L"bstr text");
    BSTR b = s.AllocSysString();
    EXPECT_EQ(SysStringLen(b), 9u);
    EXPECT_STREQ(b, L"bstr text");
    CString t(L"other");
    // Takes the address because the BSTR is replaced and b may change. The old string is dealt
    // with by the call, so one SysFreeString at the end is enough.
    t.SetSysString(&b);
    EXPECT_STREQ(b, L"other");
    SysFreeString(b);
    CString env;
    SetEnvironmentVariableW(L"VC_TEST_VALUE", L"from env");
    EXPECT_TRUE(env.GetEnvironmentVariable(L"VC_TEST_VALUE"));
    EXPECT_STREQ(env, L"from env");
    EXPECT_FALSE(env.GetEnvironmentVariable(L"VC_TEST_VALUE_MISSING"));
}
