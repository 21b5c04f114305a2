// The login check against the stand-in main module: its login host (slot
// layout of the client's compiler), account and UI framework host.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "logincheck.h"
#include "loglines.h"
#include "notificationcenter.h"
#include "standinmodule.h"
#include "vorellointerface_common.h"

namespace {

struct YVRecordSeen {
    int zero;
    int command;
    int hasRecord;
    UINT32 fields[6];
};

struct Standin : vctest::MainStandin {
    void(__cdecl* SetAccountResult)(int, HRESULT);
    long(__cdecl* AccountCallCount)(int);
    void(__cdecl* SetAccount)(unsigned long long, const wchar_t*, const wchar_t*, int, long);
    void(__cdecl* SetLoginRecord)(int, const wchar_t*, const wchar_t*, unsigned long long);
    long(__cdecl* LoginSlotCalls)(int);
    long(__cdecl* LoginArg)(int);
    long(__cdecl* YVCalls)();
    void(__cdecl* YVLast)(YVRecordSeen*, wchar_t*, int);

    // The base part loads first, then each pointer is bound by name. A new entry point needs both
    // a member above and a line here.
    void Load() {
        MainStandin::Load();
        Bind(SetAccountResult, "StandinSetAccountResult");
        Bind(AccountCallCount, "StandinAccountCallCount");
        Bind(SetAccount, "StandinSetAccount");
        Bind(SetLoginRecord, "StandinSetLoginRecord");
        Bind(LoginSlotCalls, "StandinLoginSlotCalls");
        Bind(LoginArg, "StandinLoginArg");
        Bind(YVCalls, "StandinYVCalls");
        Bind(YVLast, "StandinYVLast");
    }
};

// The record posted with the refresh notification: login type at byte 4,
// result at byte 16.
struct RefreshRecord {
    // The unknown fields keep the two known ones at their offsets, with 4 bytes per int. A default
    // record has result 0, which the tests post as a successful refresh.
    int unknown0 = 0;
    int loginType = 0;
    int unknown8 = 0;
    int unknown12 = 0;
    int result = 0;
};

// Posting and counting subscriptions both go by this text, so it must stay letter for letter what
// the login check subscribes to.
const wchar_t kRefresh[] = L"Notify_OnRefreshToen";
const int kLoginHostSlot = 9;  // core operation that hands out the login host

// A pending refresh lives in the library under test, not in the fixture object, so it would carry
// over from one test to the next. It is therefore cleared on both sides of each test.
class LoginCheckTest : public vctest::BridgeFixture<Standin> {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        if (!HasFatalFailure()) EndPending();
    }
    void TearDown() override {
        EndPending();
        BridgeFixture::TearDown();
    }
    // A refresh outcome nobody asked for ends whatever is pending.
    void EndPending() {
        // A nonzero result means failure, and a failure with a refresh pending opens the login
        // dialog. Reset therefore comes after the post, to wipe the counts that this leaves
        // behind.
        RefreshRecord failed;
        failed.result = 1;
        vorello::PostNotification(kRefresh, &failed);
        s.Reset();
    }
    // Counts calls of login host slot 2, the one that shows the dialog. Of its recorded arguments,
    // 0 is the show flag and 1 the mode.
    int Dialogs() { return s.LoginSlotCalls(2); }
    int LastMode() { return s.LoginArg(1); }
};

}  // namespace

TEST_F(LoginCheckTest, NoAuthorizationNeededWithALoggedInAccount) {
    // With the first argument of CheckLogined at 0, an account number is enough: 4242 passes
    // although no login record is set.
    s.SetAccount(4242, L"nick", L"guid", 0, 0);
    EXPECT_EQ(1, CheckLogined(0, 0));
    EXPECT_EQ(0, s.CallCount(kLoginHostSlot));  // the login host is not touched
    EXPECT_EQ(0, Dialogs());
}

TEST_F(LoginCheckTest, NobodyLoggedInAsksForTheLoginDialog) {
    EXPECT_EQ(0, CheckLogined(0, 0));
    EXPECT_EQ(1, Dialogs());
    EXPECT_EQ(1, s.LoginArg(0));  // show
    EXPECT_EQ(0, LastMode());
}

TEST_F(LoginCheckTest, DialogModeFollowsTheLoginRecord) {
    struct Case {
        int loginType;
        const wchar_t* text1;
        const wchar_t* text2;
        unsigned long long uin;
        int mode;
    };
    // The account number is tested first: type 2 with both texts but number 0 gives mode 3. With a
    // number and a text missing, type 2 gives 1, type 1 gives 2 and type 5 gives 0.
    const Case cases[] = {
        {2, L"a", L"b", 0, 3},   // no account number: forced login
        {2, L"", L"b", 7, 1},    // an empty text: by login type
        {1, L"a", L"", 7, 2},
        {5, L"", L"", 7, 0},
    };
    for (const Case& c : cases) {
        // Restarts the counts, so each case can expect exactly one dialog.
        s.Reset();
        s.SetLoginRecord(c.loginType, c.text1, c.text2, c.uin);
        EXPECT_EQ(0, CheckLogined(1, 0)) << c.loginType;
        EXPECT_EQ(1, Dialogs()) << c.loginType;
        EXPECT_EQ(c.mode, LastMode()) << c.loginType << " " << c.uin;
        // Account operation 9 requests a refresh; an incomplete record goes straight to the dialog
        // instead.
        EXPECT_EQ(0, s.AccountCallCount(9));
    }
}

TEST_F(LoginCheckTest, CompleteRecordWithoutErrorPassesAtOnce) {
    LogLines log;
    s.SetLoginRecord(2, L"token", L"key", 99);
    EXPECT_EQ(1, CheckLogined(1, 0));
    EXPECT_EQ(0, Dialogs());
    EXPECT_EQ(0u, vorello::GetNotificationCellCount(kRefresh));
    // The escaped characters read 符合要求, "meets the requirements".
    EXPECT_TRUE(log.Has(L"CheckLogined, needAuthorize, \x7B26\x5408\x8981\x6C42, errcode:0")) << log.All();
}

TEST_F(LoginCheckTest, ErrorStartsOneRefreshAndItsOutcomeShowsOneMessage) {
    s.SetLoginRecord(2, L"token", L"key", 99);
    // The record is complete, but error code 5 is not 0, so the check returns 0 and asks for a
    // refresh. The second check asks again yet adds no second subscription: two requests, one
    // cell.
    EXPECT_EQ(0, CheckLogined(1, 5));
    EXPECT_EQ(0, CheckLogined(1, 5));
    EXPECT_EQ(2, s.AccountCallCount(9));
    EXPECT_EQ(1u, vorello::GetNotificationCellCount(kRefresh));  // one pending subscription

    RefreshRecord done;
    done.loginType = 2;
    vorello::PostNotification(kRefresh, &done);
    EXPECT_EQ(1, s.YVCalls());
    YVRecordSeen seen = {};
    wchar_t text[128] = {};
    s.YVLast(&seen, text, 128);
    EXPECT_EQ(0, seen.zero);
    EXPECT_EQ(10009, seen.command);
    EXPECT_STREQ(L"\x767B\x5F55\x72B6\x6001\x5DF2\x7ECF\x66F4\x65B0\xFF0C\x8BF7\x91CD\x65B0\x6253\x5F00\x652F\x4ED8\x9875\x9762",
                 text);  // "登录状态已经更新，请重新打开支付页面"
    EXPECT_EQ(0u, seen.fields[2]);   // box type
    EXPECT_EQ(0u, seen.fields[3]);   // option a
    EXPECT_EQ(50u, seen.fields[4]);  // option b
    EXPECT_EQ(1u, seen.fields[5]);   // option c

    // The first outcome used up the subscription, so this post finds no receiver and the message
    // count stays at 1.
    vorello::PostNotification(kRefresh, &done);  // the same outcome again does nothing
    EXPECT_EQ(1, s.YVCalls());
    EXPECT_EQ(0, Dialogs());
}

// The mode follows the type in the posted outcome, not the login record, which has type 2 in every
// round. Type 5 gives mode 3 here, whereas an incomplete record of that type gives 0.
TEST_F(LoginCheckTest, FailedRefreshAsksForTheLoginByType) {
    LogLines log;
    struct Case {
        int loginType;
        int mode;
    };
    for (const Case& c : {Case{2, 1}, Case{1, 2}, Case{5, 3}}) {
        s.Reset();
        s.SetLoginRecord(2, L"token", L"key", 99);
        ASSERT_EQ(0, CheckLogined(1, 1));
        RefreshRecord failed;
        failed.loginType = c.loginType;
        failed.result = 3;
        vorello::PostNotification(kRefresh, &failed);
        EXPECT_EQ(1, Dialogs()) << c.loginType;
        EXPECT_EQ(c.mode, LastMode()) << c.loginType;
        EXPECT_EQ(0, s.YVCalls());
    }
    EXPECT_TRUE(log.Has(L"OnRefreshToken error, logintype:5")) << log.All();

    // Without a login host the failed refresh only writes its lines.
    s.Reset();
    s.SetLoginRecord(2, L"token", L"key", 99);
    ASSERT_EQ(0, CheckLogined(1, 1));
    // Set only after the check has run: a missing login host would end the check itself before any
    // refresh was requested.
    s.SetResult(kLoginHostSlot, E_FAIL);
    RefreshRecord failed;
    failed.loginType = 2;
    failed.result = 3;
    vorello::PostNotification(kRefresh, &failed);
    EXPECT_EQ(0, Dialogs());
    EXPECT_TRUE(log.Has(L"OnRefreshToken, \x521B\x5EFALoginHost\x5931\x8D25")) << log.All();
    // The subscription is gone even though no dialog could be shown.
    EXPECT_EQ(0u, vorello::GetNotificationCellCount(kRefresh));
}

TEST_F(LoginCheckTest, MissingPartsOfTheMainModuleEndTheCheckWithoutADialog) {
    LogLines log;
    // SetResult addresses operations of the core object, here 9 and below 12, while
    // SetAccountResult addresses those of the account interface. Each round makes a different part
    // fail and is told apart by its log line.
    s.SetResult(kLoginHostSlot, E_FAIL);
    EXPECT_EQ(0, CheckLogined(1, 0));
    EXPECT_TRUE(log.Has(L"CheckLogined, \x521B\x5EFALoginHost\x5931\x8D25")) << log.All();  // 创建LoginHost失败

    s.Reset();
    s.SetLoginRecord(2, L"token", L"key", 99);
    s.SetResult(12, E_NOINTERFACE);  // the account interface
    EXPECT_EQ(0, CheckLogined(1, 0));
    EXPECT_TRUE(log.Has(L"CheckLogined, no account interface")) << log.All();

    s.Reset();
    s.SetAccountResult(8, E_FAIL);  // the login record
    EXPECT_EQ(0, CheckLogined(1, 0));
    EXPECT_TRUE(log.Has(L"CheckLogined, no login record")) << log.All();
    EXPECT_EQ(0, Dialogs());
}

// Three odd-numbered threads run checks and three even-numbered ones post outcomes, 600 times
// each, so subscribing and unsubscribing overlap.
TEST_F(LoginCheckTest, ChecksAndOutcomesOnManyThreadsLeaveAtMostOneSubscription) {
    s.SetLoginRecord(2, L"token", L"key", 99);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it; the other captures are references,
        // valid because the threads are joined before the test returns. The wait on go lets them
        // start together.
        threads.emplace_back([&, t] {
            while (!go) Sleep(0);
            RefreshRecord done;
            for (int i = 0; i < 600; ++i) {
                if (t % 2) CheckLogined(1, 1);
                else vorello::PostNotification(kRefresh, &done);
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    // Either 0 or 1 is right, depending on whether an outcome or a check came last.
    EXPECT_LE(vorello::GetNotificationCellCount(kRefresh), 1u);
    // Every message shown answered a refresh that was asked for.
    EXPECT_LE(s.YVCalls(), s.AccountCallCount(9));
}

TEST(MessageBoxOptionsRecord, FieldsAndDefaults) {
    // After the text come the box type and options a to e, so 3 is option c. Box types 3 and 4
    // force that option to 0, and only type 3 fills in the check box text.
    MessageBoxOptions plain(L"text", 0, 1, 2, 3, 4, 5);
    EXPECT_STREQ(L"text", plain.strMessage);
    EXPECT_STREQ(L"", plain.strSecond);
    EXPECT_EQ(3, plain.nOptionC);
    EXPECT_STREQ(L"", plain.strCheckBox);
    EXPECT_STREQ(L"\x5173\x95ED", plain.strButton);  // 关闭
    EXPECT_EQ(5, plain.nOptionE);
    EXPECT_EQ(20, plain.nMargins[0]);
    EXPECT_EQ(90, plain.nMargins[3]);
    EXPECT_EQ(0, plain.nLast);
    MessageBoxOptions three(L"t", 3, 1, 2, 3, 4, 5);
    EXPECT_EQ(0, three.nOptionC);
    EXPECT_STREQ(L"\x4E0D\x518D\x63D0\x9192", three.strCheckBox);  // 不再提醒
    MessageBoxOptions four(L"t", 4, 1, 2, 3, 4, 5);
    EXPECT_EQ(0, four.nOptionC);
    EXPECT_STREQ(L"", four.strCheckBox);
    // The layout the main module reads: texts are one pointer each.
    EXPECT_EQ(124u, sizeof(MessageBoxOptions));
    // These offsets hold for 4-byte pointers, so they tie the test to a 32-bit build. Adding,
    // removing or reordering a member shifts what the main module reads.
    EXPECT_EQ(8u, offsetof(MessageBoxOptions, nBoxType));
    EXPECT_EQ(28u, offsetof(MessageBoxOptions, strThird));
    EXPECT_EQ(56u, offsetof(MessageBoxOptions, strCheckBox));
    EXPECT_EQ(100u, offsetof(MessageBoxOptions, nOptionE));
}

// Runs in a child process, so that a crash while unloading shows as a nonzero result here instead
// of taking the test program down.
TEST(LoginCheckUnload, FreeingTheLibraryWithARefreshPendingEndsCleanly) {
    // The pending subscription goes with the library, after or before the
    // notification centre, without a crash.
    EXPECT_EQ(0, vctest::RunChild(L"vc-login-probe.exe", L""));
}
