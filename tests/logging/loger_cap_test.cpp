// What waits for the log worker is capped by the memory it holds: past
// 64 MiB lines are dropped, and the number dropped is logged once the queue
// has drained.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "loger.h"
#include "heapuse.h"
#include "syncpoints.h"

namespace {

// Holds the worker on the line "<tag> hold" until the gate opens, and
// counts the test's lines ("<tag> line ...") and the dropped-lines line that
// follow.
class HoldingSink : public LogProvider {
public:
    HoldingSink(unsigned char key, const wchar_t* tag = L"cap test")
        : LogProvider(2),
          hold_(std::wstring(L"\t") + tag + L" hold\n"),
          line_(std::wstring(L"\t") + tag + L" line "),
          end_(std::wstring(L"\t") + tag + L" end\n"),
          key_(key) {}
    int Write(const wchar_t* text, unsigned long length) override {
        std::wstring line(text, length);
        const wchar_t k = static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(key_)));
        for (size_t i = 0; i < line.size(); ++i) line[i] ^= k;
        if (line.find(hold_) != std::wstring::npos) {
            held.Open();
            gate.WaitOpen(60000);
        } else if (line.find(line_) != std::wstring::npos) {
            ++lines;
        } else if (line.find(L"lines were dropped") != std::wstring::npos) {
            droppedLine = line;
            reported.Open();
        } else if (line.find(end_) != std::wstring::npos) {
            ended.Open();
        }
        return 1;
    }

    testsync::Gate held, gate, reported, ended;
    long lines = 0;  // only the worker writes it
    std::wstring droppedLine;

private:
    std::wstring hold_, line_, end_;
    unsigned char key_;
};

TEST(LogQueueCap, LinesBeyond64MiBWaitingAreDroppedAndCounted) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    ASSERT_TRUE(loger.IsValid());
    HoldingSink* sink = new HoldingSink(loger->GetKeyByte());  // the logger owns it
    ASSERT_TRUE(loger->AddProvider(sink));
    vorello::WriteLog(0, 2, L"cap test hold");
    ASSERT_TRUE(sink->held.WaitOpen());
    // Each waiting line holds its text (some 2 KiB here): 80000 of them are
    // well past 64 MiB.
    const long kLines = 80000;
    const std::wstring pad(1000, L'.');
    for (long i = 0; i < kLines; ++i) vorello::WriteLog(0, 2, L"cap test line %ld %s", i, pad.c_str());
    sink->gate.Open();
    ASSERT_TRUE(sink->reported.WaitOpen(30000));
    vorello::WriteLog(0, 2, L"cap test end");
    ASSERT_TRUE(sink->ended.WaitOpen(30000));
    EXPECT_GT(sink->lines, 25000);
    EXPECT_LT(sink->lines, 40000);
    size_t at = sink->droppedLine.find(L"[E]\t");
    EXPECT_EQ(at, 0u) << std::string(sink->droppedLine.begin(), sink->droppedLine.end());
    size_t count = sink->droppedLine.find(L"full, ");
    ASSERT_NE(count, std::wstring::npos);
    EXPECT_EQ(_wtol(sink->droppedLine.c_str() + count + 6), kLines - sink->lines);
}

// Short lines from several threads at once, past the cap while the worker
// waits: the memory they take stays within the cap, counting the heap's
// bookkeeping of each block and the free room the heap keeps between them.
TEST(LogQueueHeap, ShortLinesFromThreadsStayWithinTheCap) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    ASSERT_TRUE(loger.IsValid());
    HoldingSink* sink = new HoldingSink(loger->GetKeyByte(), L"heap test");
    ASSERT_TRUE(loger->AddProvider(sink));
    vorello::WriteLog(0, 2, L"heap test hold");
    ASSERT_TRUE(sink->held.WaitOpen());
    const testheap::HeapUse start = testheap::MeasureHeaps();
    // Some 180 bytes a line: 480000 of them are past 64 MiB.
    const int kThreads = 4;
    const long kPerThread = 120000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (long i = 0; i < kPerThread; ++i) vorello::WriteLog(0, 2, L"heap test line %ld", t * kPerThread + i);
        });
    for (auto& t : threads) t.join();
    const testheap::HeapUse full = testheap::MeasureHeaps();
    sink->gate.Open();
    ASSERT_TRUE(sink->reported.WaitOpen(30000));
    vorello::WriteLog(0, 2, L"heap test end");
    ASSERT_TRUE(sink->ended.WaitOpen(30000));
    const double kMiB = 1024.0 * 1024.0;
    // The cap, and a little for the threads of the test itself.
    EXPECT_LE((full.used - start.used) / kMiB, 64.0 + 0.5);
    EXPECT_LE((full.free - start.free) / kMiB, 4.0);
    // The cap itself is not reached early.
    EXPECT_GT(sink->lines, 300000);
    EXPECT_LT(sink->lines, kThreads * kPerThread);
}

}  // namespace
