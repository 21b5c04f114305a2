// What waits for the log worker is capped by the memory it holds: past
// 64 MiB lines are dropped, and the number dropped is logged once the queue
// has drained.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "loger.h"
#include "syncpoints.h"

namespace {

// Holds the worker on the line "cap test hold" until the gate opens, and
// counts the test's lines and the dropped-lines line that follow.
class HoldingSink : public LogProvider {
public:
    HoldingSink(unsigned char key) : LogProvider(2), key_(key) {}
    int Write(const wchar_t* text, unsigned long length) override {
        std::wstring line(text, length);
        const wchar_t k = static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(key_)));
        for (size_t i = 0; i < line.size(); ++i) line[i] ^= k;
        if (line.find(L"\tcap test hold\n") != std::wstring::npos) {
            held.Open();
            gate.WaitOpen(60000);
        } else if (line.find(L"\tcap test line ") != std::wstring::npos) {
            ++lines;
        } else if (line.find(L"lines were dropped") != std::wstring::npos) {
            droppedLine = line;
            reported.Open();
        } else if (line.find(L"\tcap test end\n") != std::wstring::npos) {
            ended.Open();
        }
        return 1;
    }

    testsync::Gate held, gate, reported, ended;
    long lines = 0;  // only the worker writes it
    std::wstring droppedLine;

private:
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

}  // namespace
