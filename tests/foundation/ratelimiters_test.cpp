// Rate limiters over a tick count the test drives (the library's import of
// GetTickCount is patched), and the command queue with commands laid out as
// another compiler's objects.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "commandqueue.h"
#include "importpatch.h"
#include "loglines.h"
#include "ratelimiters.h"

namespace {

// Global because the replacement for GetTickCount takes no arguments and has nowhere else to get
// the time from.
DWORD g_now = 0;
DWORD WINAPI FakeTick() { return g_now; }

class FakeClock {
public:
    // Create the clock before the limiter, so that any tick the limiter reads from its
    // construction on is the test's. The tests assert patched() first, as the real clock would
    // make their timings meaningless.
    explicit FakeClock(DWORD start) : m_patch("GetTickCount", reinterpret_cast<void*>(&FakeTick)) { g_now = start; }
    bool patched() const { return m_patch.patched(); }

private:
    ImportPatch m_patch;
};

// Results of calls 10 ms apart, starting at now.
template <typename Call>
std::vector<int> Every10Ms(int n, Call call) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(call());
        // The clock also moves after the last call, so eight calls leave it 80 ms past the start.
        g_now += 10;
    }
    return out;
}

}  // namespace

TEST(RateLimiters, IsFrequenceOKPassesEveryMaximumthCallInAWindow) {
    FakeClock clock(500000);
    ASSERT_TRUE(clock.patched());
    CFrequenceControl control(1000, 3);
    // With a maximum of 3, calls 1, 4 and 7 pass and the two after each are held back.
    EXPECT_EQ((std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0}), Every10Ms(8, [&] { return control.IsFrequenceOK(); }));
    g_now += 2000;
    EXPECT_EQ(1, control.IsFrequenceOK());
    EXPECT_EQ(0, control.IsFrequenceOK());
}

TEST(RateLimiters, IsFrequenceOK2PassesTheFirstMaximumCallsOfAWindow) {
    FakeClock clock(500000);
    ASSERT_TRUE(clock.patched());
    CFrequenceControl control(1000, 3);
    // The window runs from the first call, so the edges below are set from this tick: at 999 ms it
    // is still full, and at 1000 ms a new one opens.
    DWORD opened = g_now;
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 0, 0}), Every10Ms(6, [&] { return control.IsFrequenceOK2(); }));
    g_now = opened + 999;
    EXPECT_EQ(0, control.IsFrequenceOK2());
    g_now = opened + 1000;
    EXPECT_EQ(1, control.IsFrequenceOK2());
    EXPECT_EQ(1, control.IsFrequenceOK2());
}

TEST(RateLimiters, TestFrequenceTellsWhenMoreThanTheMaximumFellIntoTheWindow) {
    FakeClock clock(500000);
    ASSERT_TRUE(clock.patched());
    CFrequenceControl control(1000, 2);
    // With a maximum of 2 the answer changes on the fourth call, at 30 ms; the third still gets 0.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1}), Every10Ms(5, [&] { return control.TestFrequence(); }));
    g_now += 1000;
    EXPECT_EQ(0, control.TestFrequence());
}

TEST(RateLimiters, TheWindowSurvivesTheTickCountWrapping) {
    FakeClock clock(0xFFFFFF00u);
    ASSERT_TRUE(clock.patched());
    CFrequenceControl control(1000, 3);
    EXPECT_EQ(1, control.IsFrequenceOK2());  // opens the window just before the wrap
    g_now = 0x00000010u;                      // 0x110 ms later, after the wrap
    EXPECT_EQ(1, control.IsFrequenceOK2());
    EXPECT_EQ(1, control.IsFrequenceOK2());
    // The three passes before this one share a window across the wrap. Had the wrap opened a new
    // window, this call would be only its third and would pass.
    EXPECT_EQ(0, control.IsFrequenceOK2());
}

TEST(RateLimiters, IsItTimeOnlyOnceMoreThanTheIntervalPassed) {
    FakeClock clock(100000);
    ASSERT_TRUE(clock.patched());
    CIntervalControl gate(500);
    EXPECT_EQ(0, gate.IsItTime());
    g_now += 500;
    // Exactly 500 ms is not enough. The refusal doesn't restart the interval either, or the call
    // one millisecond later would fail too.
    EXPECT_EQ(0, gate.IsItTime());
    g_now += 1;
    EXPECT_EQ(1, gate.IsItTime());
    EXPECT_EQ(0, gate.IsItTime());
    // The plain unsigned difference: a wrap in between still counts forward.
    g_now = 0xFFFFFFF0u;
    EXPECT_EQ(1, gate.IsItTime());
    g_now = 0x100u;
    // 0x100 minus 0xFFFFFFF0 is 0x110, or 272 ms, which is too short. At 0x300 the difference is
    // 0x310, or 784 ms, and the gate opens.
    EXPECT_EQ(0, gate.IsItTime());
    g_now = 0x300u;
    EXPECT_EQ(1, gate.IsItTime());
}

// ---------------------------------------------------------------- command queue

namespace {

// A command as the client's compiler lays it out: one pointer to a table of
// two thiscall slots, the deleting destructor (flags) and execute.
struct ForeignCommand;
typedef void(__attribute__((thiscall)) * DeletingDtor)(ForeignCommand*, unsigned int);
typedef void(__attribute__((thiscall)) * ExecuteSlot)(ForeignCommand*);
// Slots are called by position, so the destructor must stay first and execute second.
struct ForeignTable {
    DeletingDtor destroy;
    ExecuteSlot execute;
};
struct ForeignCommand {
    // Must remain the first member, as a virtual call reads the table pointer from the start of
    // the object.
    const ForeignTable* table;
    int id;
    std::vector<std::wstring>* journal;
};

void __attribute__((thiscall)) ForeignDestroy(ForeignCommand* self, unsigned int flags) {
    self->journal->push_back(L"delete " + std::to_wstring(self->id) + L" flags " + std::to_wstring(flags));
    // Bit 0 of the flags asks for the memory to be freed as well. The journal entry is written
    // first because it reads members of self.
    if (flags & 1) delete self;
}
void __attribute__((thiscall)) ForeignExecute(ForeignCommand* self) {
    self->journal->push_back(L"run " + std::to_wstring(self->id));
}
const ForeignTable kForeignTable = {&ForeignDestroy, &ForeignExecute};

CZVCommand* MakeForeign(int id, std::vector<std::wstring>* journal) {
    // The object is not really a CZVCommand; the cast works only as long as the queue reaches it
    // through its table.
    return reinterpret_cast<CZVCommand*>(new ForeignCommand{&kForeignTable, id, journal});
}

class OwnCommand : public CZVCommandBase {
public:
    OwnCommand(int id, std::vector<std::wstring>* journal) : m_id(id), m_journal(journal) {}
    ~OwnCommand() override { m_journal->push_back(L"gone " + std::to_wstring(m_id)); }
    void __thiscall Execute() override { m_journal->push_back(L"own " + std::to_wstring(m_id)); }

private:
    int m_id;
    std::vector<std::wstring>* m_journal;
};

}  // namespace

TEST(CommandQueue, RunsForeignAndOwnCommandsInOrderThenDestroysThem) {
    // Declared before the queue so that it outlives it: commands freed by the queue's destructor
    // still write here.
    std::vector<std::wstring> journal;
    CZVCommandQueue queue;
    queue.AddCommand(MakeForeign(1, &journal));
    queue.AddCommand(new OwnCommand(2, &journal));
    queue.AddCommand(MakeForeign(3, &journal));
    queue.ExecuteQueue();
    // The whole queue runs before anything is destroyed, and both passes keep the order of adding.
    EXPECT_EQ((std::vector<std::wstring>{L"run 1", L"own 2", L"run 3", L"delete 1 flags 1", L"gone 2",
                                         L"delete 3 flags 1"}),
              journal);
    // Emptied: a second pass runs and frees nothing.
    journal.clear();
    queue.ExecuteQueue();
    EXPECT_TRUE(journal.empty());
}

TEST(CommandQueue, ClearAndDestructionFreeWithoutRunning) {
    std::vector<std::wstring> journal;
    {
        CZVCommandQueue queue;
        queue.AddCommand(MakeForeign(7, &journal));
        queue.ClearAllCommand();
        EXPECT_EQ((std::vector<std::wstring>{L"delete 7 flags 1"}), journal);
        // The queue stays usable after a clear. This command is never run, and leaving the scope
        // frees it.
        queue.AddCommand(MakeForeign(8, &journal));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"delete 7 flags 1", L"delete 8 flags 1"}), journal);
}

TEST(CommandQueue, ANullCommandIsRefusedWithTheAssertionLine) {
    LogLines lines;
    CZVCommandQueue queue;
    queue.AddCommand(nullptr);
    EXPECT_TRUE(lines.Has(L"Assert failed!! File:commandqueue")) << lines.All();
    EXPECT_TRUE(lines.Has(L"operation:0 != cmd")) << lines.All();
    // A null that had been queued would be called through here and crash the test.
    queue.ExecuteQueue();  // nothing was queued
}
