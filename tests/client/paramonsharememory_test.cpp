// Parameter blocks in named shared memory, within one process and between
// two, with a peer that rewrites the header as a hostile writer would.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "childprocess.h"
#include "loglines.h"
#include "paramonsharememory.h"

namespace {

// Process id and counter keep blocks apart between test runs side by side and within one run, for
// example vc-param-1234-1-header. With a shared name, a mapping still open elsewhere would be
// found instead of a new one.
std::wstring BlockName(const wchar_t* tag) {
    static LONG counter = 0;
    return L"vc-param-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(InterlockedIncrement(&counter)) +
           L"-" + tag;
}

// Reads what a block holds, as a receiver derived from the class does.
class Probe : public CParamOnShareMemory {
public:
    // Offsets are in bytes. The marker value stands for a word outside the view, so a failed
    // lookup shows up in a comparison instead of as a crash.
    unsigned long Word(unsigned long offset) {
        unsigned long* p = GetMemoryPtr(offset);
        return p ? *p : 0xDEADBEEFu;
    }
    const unsigned char* Bytes(unsigned long offset, unsigned long n) { return GetMemoryRange(offset, n); }
    bool InView(unsigned long offset) { return GetMemoryPtr(offset) != nullptr; }
    unsigned long ViewSize() const { return GetViewSize(); }
};

}  // namespace

TEST(ParamOnShareMemory, CreatingWritesTheHeaderAndAWideTextTakesItsNul) {
    Probe block;
    std::wstring name = BlockName(L"header");
    ASSERT_EQ(1, block.Attach(name.c_str(), 4096, CParamOnShareMemory::OpenOrCreate));
    EXPECT_EQ(1, block.IsValid());
    EXPECT_EQ(4096u, block.Word(0));
    // The header is 19 words: four at offsets 0 to 12, then 15 parameter offsets from 16 on, so
    // data starts at 16 + 15 * 4 = 76. The word at 0 is the block's size, the one at 4 the next
    // free offset.
    EXPECT_EQ(76u, block.Word(4));
    EXPECT_EQ(0u, block.Word(8));
    EXPECT_EQ(0u, block.Word(12));
    ASSERT_EQ(1, block.PushParam(L"ab"));
    EXPECT_EQ(76u, block.Word(16));
    // Three wide characters with the NUL take 6 bytes, 76 + 6 = 82; the narrow xyz takes 4, up to
    // 86, and the CString another 4, up to 90.
    EXPECT_EQ(82u, block.Word(4));
    EXPECT_EQ(0, std::memcmp(block.Bytes(76, 6), L"ab", 6));
    ASSERT_EQ(1, block.PushParam("xyz"));
    EXPECT_EQ(82u, block.Word(20));
    EXPECT_EQ(86u, block.Word(4));
    ASSERT_EQ(1, block.PushParam(CString(L"c")));
    EXPECT_EQ(90u, block.Word(4));
    ASSERT_EQ(1, block.PushNullParam());
    ASSERT_EQ(1, block.PushParam(static_cast<const char*>(nullptr)));
    // Offset 0 marks an empty parameter; real data can never start there, because the header does.
    // A null string counts as a parameter too, which makes five.
    EXPECT_EQ(0u, block.Word(28));
    EXPECT_EQ(5u, block.GetParamNum());
    ASSERT_EQ(1, block.ClearParams());
    EXPECT_EQ(0u, block.GetParamNum());
    ASSERT_EQ(1, block.PushParam(L"z"));
    EXPECT_EQ(76u, block.Word(16));
}

TEST(ParamOnShareMemory, ModesAndTheCreatorsSizeOnOpening) {
    std::wstring name = BlockName(L"modes");
    CParamOnShareMemory creator;
    EXPECT_EQ(0, creator.Attach(name.c_str(), 1024, CParamOnShareMemory::OpenOnly));
    EXPECT_EQ(0, creator.IsValid());
    ASSERT_EQ(1, creator.Attach(name.c_str(), 1024, CParamOnShareMemory::CreateOnly));
    ASSERT_EQ(1, creator.PushParam("kept"));

    CParamOnShareMemory again;
    EXPECT_EQ(0, again.Attach(name.c_str(), 1024, CParamOnShareMemory::CreateOnly));
    Probe opener;
    // The 64 asked for has no effect, since the block exists: the creator's 1024 stays in the
    // header. The view may be larger than that, because mappings are rounded up to whole pages.
    ASSERT_EQ(1, opener.Attach(name.c_str(), 64, CParamOnShareMemory::OpenOrCreate));
    EXPECT_EQ(1024u, opener.Word(0));
    EXPECT_EQ(1u, opener.GetParamNum());
    EXPECT_EQ(0, std::memcmp(opener.Bytes(76, 5), "kept", 5));
    EXPECT_GE(opener.ViewSize(), 1024u);
    // Detaching one side leaves the block to the other.
    opener.Detach();
    EXPECT_EQ(0, opener.IsValid());
    EXPECT_EQ(1u, creator.GetParamNum());
}

TEST(ParamOnShareMemory, ASmallBlockTakesOnlyEmptyParametersAndAt15Stops) {
    LogLines lines;
    CParamOnShareMemory block;
    std::wstring name = BlockName(L"small");
    // 76 bytes is the header alone. Data has no room, while an empty parameter needs only its slot
    // in the header.
    ASSERT_EQ(1, block.Attach(name.c_str(), 76, CParamOnShareMemory::OpenOrCreate));
    EXPECT_EQ(0, block.PushParam("x"));
    EXPECT_TRUE(lines.Has(L"Not Enough memory for pushparam.")) << lines.All();
    EXPECT_EQ(0u, block.GetParamNum());
    for (int i = 0; i < 15; ++i) ASSERT_EQ(1, block.PushNullParam()) << i;
    EXPECT_EQ(0, block.PushNullParam());
    EXPECT_TRUE(lines.Has(L"operation:*GetMemoryPtr(m_OffsetOfParamNums) < (15)")) << lines.All();

    CParamOnShareMemory roomy;
    std::wstring other = BlockName(L"roomy");
    ASSERT_EQ(1, roomy.Attach(other.c_str(), 4096, CParamOnShareMemory::OpenOrCreate));
    for (int i = 0; i < 15; ++i) ASSERT_EQ(1, roomy.PushParam("p")) << i;
    EXPECT_EQ(0, roomy.PushParam("sixteenth"));
    EXPECT_EQ(15u, roomy.GetParamNum());
}

TEST(ParamOnShareMemory, RefusedPushesLeaveTheBlockAlone) {
    LogLines lines;
    Probe block;
    std::wstring name = BlockName(L"refused");
    ASSERT_EQ(1, block.Attach(name.c_str(), 256, CParamOnShareMemory::OpenOrCreate));
    char data[4] = {1, 2, 3, 4};
    // A negative length would read about 4 GiB.
    EXPECT_EQ(0, block.PushParam(data, -4));
    EXPECT_TRUE(lines.Has(L"operation:pParam && dwBytes > 0")) << lines.All();
    // Null or zero-length data is an empty parameter.
    EXPECT_EQ(1, block.PushParam(static_cast<void*>(nullptr), 4));
    EXPECT_EQ(1, block.PushParam(data, 0));
    EXPECT_EQ(2u, block.GetParamNum());
    EXPECT_EQ(76u, block.Word(4));
    // The block's bytes past its end are never handed out.
    EXPECT_FALSE(block.InView(block.ViewSize() - 3));
    // A four-byte word at this offset would end at 2 after wrapping at 2^32, so a plain test of
    // offset + 4 against the size would accept it. The offset above fails by a single byte.
    EXPECT_FALSE(block.InView(0xFFFFFFFEu));

    CParamOnShareMemory unattached;
    EXPECT_EQ(0, unattached.PushParam("x"));
    EXPECT_EQ(0, unattached.PushNullParam());
    EXPECT_EQ(0, unattached.ClearParams());
    EXPECT_EQ(0u, unattached.GetParamNum());
    EXPECT_EQ(0u, unattached.GetMemPostRet());
    EXPECT_EQ(0, unattached.SetMemPostRet(5));
    EXPECT_TRUE(lines.Has(L"operation:m_lpMapViewPtr")) << lines.All();
}

TEST(ParamOnShareMemory, ACopyHasItsOwnViewAndBothDetach) {
    std::wstring name = BlockName(L"copy");
    CParamOnShareMemory original;
    ASSERT_EQ(1, original.Attach(name.c_str(), 512, CParamOnShareMemory::OpenOrCreate));
    {
        CParamOnShareMemory copy(original);
        ASSERT_EQ(1, copy.IsValid());
        // Separate handles and separate addresses, yet the same memory: what the copy pushes is
        // counted by the assigned object and by the original.
        EXPECT_NE(copy.m_hFileMapping.get(), original.m_hFileMapping.get());
        EXPECT_NE(copy.m_lpMapViewPtr.get(), original.m_lpMapViewPtr.get());
        ASSERT_EQ(1, copy.PushParam("shared"));
        CParamOnShareMemory assigned;
        assigned = copy;
        EXPECT_EQ(1u, assigned.GetParamNum());
    }
    // The copies' detaches left the original's view mapped.
    EXPECT_EQ(1u, original.GetParamNum());
    ASSERT_EQ(1, original.PushParam("more"));
    EXPECT_EQ(2u, original.GetParamNum());
}

TEST(ParamOnShareMemory, PostOnExitAnswersOneThroughTheResultWord) {
    std::wstring name = BlockName(L"post");
    CParamOnShareMemory keeper;
    ASSERT_EQ(1, keeper.Attach(name.c_str(), 128, CParamOnShareMemory::OpenOrCreate));
    {
        CParamOnShareMemory answering;
        // keeper holds the block open meanwhile, since a named mapping vanishes with its last
        // handle and view. The size of 1 does not matter when opening only.
        ASSERT_EQ(1, answering.Attach(name.c_str(), 1, CParamOnShareMemory::OpenOnly));
        // The flag makes the destructor at the end of this scope write 1 to the result word.
        answering.m_bPostOnExit = 1;
    }
    EXPECT_EQ(1u, keeper.GetMemPostRet());
    ASSERT_EQ(1, keeper.SetMemPostRet(0xABCDu));
    EXPECT_EQ(0xABCDu, keeper.GetMemPostRet());
}

TEST(ParamOnShareMemory, ABlockPassesToAnotherProcessAndItsAnswerComesBack) {
    std::wstring name = BlockName(L"peer");
    CParamOnShareMemory block;
    ASSERT_EQ(1, block.Attach(name.c_str(), 4096, CParamOnShareMemory::OpenOrCreate));
    ASSERT_EQ(1, block.PushParam("hello"));
    ASSERT_EQ(1, block.PushParam(L"wide"));
    unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(1, block.PushParam(bytes, 3));
    ASSERT_EQ(1, block.PushNullParam());
    // This process keeps the block open across both runs. Each run leaves its answer in the result
    // word, and after the second the count has gone from four to five.
    EXPECT_EQ(0, vctest::RunChild(L"vc-param-peer.exe", L"read " + name));
    EXPECT_EQ(0x1234u, block.GetMemPostRet());
    EXPECT_EQ(0, vctest::RunChild(L"vc-param-peer.exe", L"push " + name));
    EXPECT_EQ(5u, block.GetParamNum());
    EXPECT_EQ(7u, block.GetMemPostRet());
}

TEST(ParamOnShareMemory, AHostileWriterCannotMakeAPushWriteOutsideTheView) {
    const wchar_t* cases[] = {L"nextfree-wraps", L"nextfree-low", L"count-huge", L"total-huge"};
    for (const wchar_t* which : cases) {
        std::wstring name = BlockName(which);
        Probe block;
        ASSERT_EQ(1, block.Attach(name.c_str(), 256, CParamOnShareMemory::OpenOrCreate));
        ASSERT_EQ(1, block.PushParam("first"));
        ASSERT_EQ(0, vctest::RunChild(L"vc-param-peer.exe", std::wstring(L"hostile ") + name + L" " + which)) << which;
        // The 19 words are the whole 76-byte header, copied after the peer has changed it, so the
        // comparison is with the changed values and not the honest ones.
        unsigned long before[19];
        for (int i = 0; i < 19; ++i) before[i] = block.Word(4 * i);
        // A big push would land past the view if the header were believed.
        char big[200];
        std::memset(big, 'x', sizeof(big) - 1);
        big[sizeof(big) - 1] = 0;
        EXPECT_EQ(0, block.PushParam(big)) << which;
        for (int i = 1; i < 4; ++i) EXPECT_EQ(before[i], block.Word(4 * i)) << which << " word " << i;
        // An empty parameter needs no data space, so the count is what has to stop this push.
        if (std::wstring(which) == L"count-huge") EXPECT_EQ(0, block.PushNullParam());
    }
}

TEST(ParamOnShareMemory, OpeningABlockWhoseHeaderLiesAboutItsSizeFails) {
    for (const wchar_t* which : {L"total-huge", L"total-tiny"}) {
        std::wstring name = BlockName(which);
        // creator stays attached so that the block outlives the peer's run. The opener reads the
        // size from the header and must refuse both a too large and a too small one.
        CParamOnShareMemory creator;
        ASSERT_EQ(1, creator.Attach(name.c_str(), 256, CParamOnShareMemory::OpenOrCreate));
        ASSERT_EQ(0, vctest::RunChild(L"vc-param-peer.exe", std::wstring(L"hostile ") + name + L" " + which));
        CParamOnShareMemory opener;
        EXPECT_EQ(0, opener.Attach(name.c_str(), 1, CParamOnShareMemory::OpenOnly)) << which;
        EXPECT_EQ(0, opener.IsValid()) << which;
    }
}

TEST(MapFileMem, AllocReleaseAndTheRegistry) {
    // Made with new because RemoveMap deletes the object it finds; the local one further down must
    // not be registered.
    MapFileMem* mem = new MapFileMem();
    void* view = mem->Alloc(8192);
    ASSERT_NE(nullptr, view);
    std::memset(view, 0x5A, 8192);
    MapFileMem::AddMap(mem);
    MapFileMem::RemoveMap(reinterpret_cast<char*>(view) + 1);  // unknown: nothing
    MapFileMem::RemoveMap(nullptr);
    MapFileMem::AddMap(nullptr);
    MapFileMem::AddMap(mem);  // the same object twice stays one entry
    MapFileMem::RemoveMap(view);  // releases and frees it
    MEMORY_BASIC_INFORMATION info = {};
    // mem is gone by now, so only the address is examined. VirtualQuery can describe a freed
    // address without reading it, and 0 would mean that the query itself failed.
    ASSERT_NE(0u, VirtualQuery(view, &info, sizeof(info)));
    EXPECT_NE(static_cast<DWORD>(MEM_COMMIT), info.State);

    MapFileMem local;
    void* first = local.Alloc(4096);
    ASSERT_NE(nullptr, first);
    void* second = local.Alloc(4096);  // releases the first view
    ASSERT_NE(nullptr, second);
    local.Release();
    EXPECT_EQ(nullptr, local.m_lpView.get());
}
