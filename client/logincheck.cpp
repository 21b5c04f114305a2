// The login check and the one-time answer to a token refresh.
#include "logincheck.h"

#include <cstddef>
#include <memory>
#include <mutex>

#include "client/comslot.h"
#include "commoninterface.h"
#include "loger.h"
#include "notificationcenter.h"

namespace {

const wchar_t kRefreshNotification[] = L"Notify_OnRefreshToen";
const int kYVMessageBox = 10009;
const int kYVCommandSlot = 3;

// Fields of the main module's records, at their byte offsets.
struct LoginRecordView {
    // Borrowed memory: the view is usable only while the record behind it lives, and p must not be
    // null.
    const unsigned char* p;
    int LoginType() const { return *reinterpret_cast<const int*>(p + 4); }
    // An ATL string is one pointer to its characters.
    bool HasText(size_t offset) const {
        const wchar_t* text = *reinterpret_cast<const wchar_t* const*>(p + offset);
        return text && text[0];
    }
    unsigned long long Uin() const { return *reinterpret_cast<const unsigned long long*>(p + 112); }
};

struct RefreshRecordView {
    const unsigned char* p;
    int LoginType() const { return *reinterpret_cast<const int*>(p + 4); }
    int Result() const { return *reinterpret_cast<const int*>(p + 16); }
};

// The one pending subscription to the refresh notification. CheckLogined
// fills it on the caller's thread and the handler clears it on the posting
// thread, so it is locked; each subscription has its own number, and a
// handler clears only its own.
struct PendingRefresh {
    std::mutex lock;
    std::unique_ptr<vorello::Observer> observer;
    unsigned long long number = 0;
};
PendingRefresh& Pending() {
    static PendingRefresh pending;
    return pending;
}

// Types 1 and 2 map crosswise to dialog modes 2 and 1. For other types the caller chooses: 3 after
// a failed refresh, 0 in CheckLogined.
int ModeForLoginType(int loginType, int otherwise) {
    if (loginType == 2) return 1;
    if (loginType == 1) return 2;
    return otherwise;
}

void OnRefreshTokenHandler(unsigned long long number, vorello::Notification& notification) {
    // Declared outside the locked block so that the observer outlives the lock and is destroyed
    // without it.
    std::unique_ptr<vorello::Observer> ended;
    {
        PendingRefresh& pending = Pending();
        std::lock_guard<std::mutex> hold(pending.lock);
        // A later check replaced this subscription, or a post already ended it.
        if (!pending.observer || pending.number != number) return;
        // Returns before the subscription is taken, so a post without a record leaves it pending
        // for the next one.
        if (!notification.data) {
            vorello::WriteLog(1, 4, L"OnRefreshToken, the notification carries no record");
            return;
        }
        // Emptying the pending slot is what makes the answer one-time: a second post finds no
        // observer and returns above.
        ended = std::move(pending.observer);
    }
    ended.reset();  // no lock of ours held while the centre lets it go

    const RefreshRecordView record{static_cast<const unsigned char*>(notification.data)};
    // 0 means the token was renewed and the user is asked to reopen the payment page; any other
    // result leads to the login dialog.
    if (record.Result() == 0) {
        MessageBoxOptions options(L"登录状态已经更新，请重新打开支付页面", 0, 0, 50, 1, 1000, 0);
        IYVHost* host = nullptr;
        if (SUCCEEDED(GetIYVHost(&host)) && host) {
            // options is passed by address and stays alive until this handler returns.
            vorello::CallComSlot(host, kYVCommandSlot, 0, kYVMessageBox, &options);
        }
        if (host) host->Release();
        return;
    }
    ILoginHost* login = nullptr;
    HRESULT hr = GetILoginHost(&login);
    vorello::WriteLog(1, 2, L"OnRefreshToken error, logintype:%d", record.LoginType());
    if (FAILED(hr) || !login) {
        vorello::WriteLog(1, 4, L"OnRefreshToken, 创建LoginHost失败");
        return;
    }
    login->ShowLoginDialog(1, ModeForLoginType(record.LoginType(), 3));
}

void Subscribe() {
    PendingRefresh& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    const unsigned long long number = ++pending.number;
    // The earlier subscription goes first: at most one is ever pending.
    pending.observer.reset();
    // The number is captured by value. If subscription 5 is replaced by 6, a late call of the old
    // handler still carries 5, fails the comparison and leaves 6 untouched.
    pending.observer = vorello::AddObserver(
        kRefreshNotification, [number](vorello::Notification& n) { OnRefreshTokenHandler(number, n); });
}

}  // namespace

// The box type overrides some arguments: types 3 and 4 force nOptionC to 0, and type 3 alone gets
// a check box text. The refresh message uses type 0, so its optionC of 1 is kept and the check box
// text is empty.
MessageBoxOptions::MessageBoxOptions(const CString& message, int boxType, int optionA, int optionB, int optionC,
                                     int optionD, int optionE)
    : strMessage(message),
      nBoxType(boxType),
      nOptionA(optionA),
      nOptionB(optionB),
      nOptionC(boxType == 3 || boxType == 4 ? 0 : optionC),
      nOptionD(optionD),
      nReserved1(),
      strCheckBox(boxType == 3 ? L"不再提醒" : L""),
      strButton(L"关闭"),
      nReserved2(),
      nOptionE(optionE),
      nMargins{20, 20, 20, 90},
      nLast(0) {}

// Returns 1 only if the caller can go on at once. 0 covers both failures and a login dialog or
// token refresh just started, so the caller has to stop and try again later. errcode matters only
// when needAuthorize is set.
int CheckLogined(int needAuthorize, int errcode) {
    try {
        // Without authorization a non-zero uin is enough, and no login host or account interface
        // is needed.
        if (!needAuthorize && GetPexiUin() != 0) return 1;
        ILoginHost* login = nullptr;
        if (FAILED(GetILoginHost(&login)) || !login) {
            vorello::WriteLog(1, 4, L"CheckLogined, 创建LoginHost失败");
            return 0;
        }
        if (!needAuthorize) {
            login->ShowLoginDialog(1, 0);
            return 0;
        }
        IZVLPAccount* account = nullptr;
        HRESULT hr = GetIZVLPAccount(&account);
        if (FAILED(hr) || !account) {
            if (account) account->Release();
            vorello::WriteLog(1, 4, L"CheckLogined, no account interface, hr = 0x%08x", (unsigned)hr);
            return 0;
        }
        void* data = nullptr;
        hr = account->GetLoginInfo(&data);
        if (FAILED(hr) || !data) {
            account->Release();
            vorello::WriteLog(1, 4, L"CheckLogined, no login record, hr = 0x%08x", (unsigned)hr);
            return 0;
        }
        const LoginRecordView record{static_cast<const unsigned char*>(data)};
        int result = 0;
        // Authorization needs the uin and both texts. A uin without them falls to the next branch,
        // which opens the dialog for the record's login type; no uin at all opens it in mode 3.
        if (record.Uin() != 0 && record.HasText(96) && record.HasText(100)) {
            vorello::WriteLog(1, 2, L"CheckLogined, needAuthorize, 符合要求, errcode:%d", errcode);
            // A non-zero errcode forces a refresh even though the record is complete. The result
            // stays 0, and the outcome reaches the user through OnRefreshTokenHandler.
            if (errcode == 0) {
                result = 1;
            } else {
                // Subscribing comes first: an answer posted during RefreshToken would otherwise
                // find no observer.
                Subscribe();
                account->RefreshToken();
            }
        } else if (record.Uin() != 0) {
            vorello::WriteLog(1, 2, L"CheckLogined, needAuthorize, logintype:%d", record.LoginType());
            login->ShowLoginDialog(1, ModeForLoginType(record.LoginType(), 0));
        } else {
            vorello::WriteLog(1, 2, L"未登录，需要强制Pexi/Yamo登录");
            login->ShowLoginDialog(1, 3);
        }
        // Released only after the last read through record, whose memory came from this interface.
        account->Release();
        return result;
    } catch (...) {
        // Exceptions stop here and count as not logged in, so callers need to handle only 0 and 1.
        vorello::WriteLog(1, 4, L"CheckLogined, an exception ended the check");
        return 0;
    }
}
