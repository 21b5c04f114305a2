// Demo step of the notification centre: one post delivered to two
// subscribers, in the order they subscribed, on the posting thread.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "notificationcenter.h"

extern "C" __declspec(dllexport) int __cdecl vorello_demo_notify(int, wchar_t**) {
    int failures = 0;
    const std::wstring name = L"Notify_DemoGreeting";
    std::wstring order;
    const DWORD poster = GetCurrentThreadId();
    bool sameThread = true;
    // The tag is captured by value because the parameter is gone when the callback runs. The rest
    // is captured by reference, so those locals must outlive the observers; they are declared
    // earlier and so destroyed later.
    auto subscriber = [&](wchar_t tag) {
        return vorello::AddObserver(name, [&, tag](vorello::Notification& n) {
            std::printf("notify: subscriber %lc got \"%ls\" with \"%s\" on thread %lu\n", tag, n.name.c_str(),
                        static_cast<const char*>(n.data), GetCurrentThreadId());
            // Each delivery adds one letter, so the string records both the count and the order: A
            // then B gives "AB".
            order += tag;
            if (GetCurrentThreadId() != poster) sameThread = false;
        });
    };
    std::unique_ptr<vorello::Observer> first = subscriber(L'A');
    std::unique_ptr<vorello::Observer> second = subscriber(L'B');
    char text[] = "hello, subscribers";
    vorello::PostNotification(name, text);
    std::printf("notify: delivered to %u subscriber(s) in the order %ls\n", static_cast<unsigned>(order.size()),
                order.c_str());
    if (order != L"AB" || !sameThread) ++failures;

    // Gone subscribers get nothing.
    first.reset();
    second.reset();
    order.clear();
    vorello::PostNotification(name, text);
    std::printf("notify: after both unsubscribed, %u delivery(ies)\n", static_cast<unsigned>(order.size()));
    if (!order.empty()) ++failures;
    return failures;
}
