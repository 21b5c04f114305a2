// The process-wide notification centre: callbacks subscribed by name, posts
// delivered synchronously on the posting thread in subscription order.
//
//   std::unique_ptr<vorello::Observer> sub =
//       vorello::AddObserver(L"Notify_Something", [](vorello::Notification& n) { ... });
//   vorello::PostNotification(L"Notify_Something", &data);
//   sub.reset();  // unsubscribes
//
// Callbacks run with no lock held: they may post, subscribe and unsubscribe,
// also for the name being delivered. A callback must not throw: exceptions
// do not cross between this library and its callers. A subscriber added during a post of its
// name is reached in that post; one removed before it was reached is not.
// A subscription may outlive the library's own reference to the centre (a
// static destroyed at unload after it): the centre stays until the last one
// goes.
#pragma once
#include "vcexport.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vorello {

class NotificationCenter;

struct VC_API Notification {
    Notification() : data(nullptr) {}
    Notification(const std::wstring& name_, void* data_) : name(name_), data(data_) {}
    std::wstring name;
    void* data;  // the poster's; neither copied nor synchronised
};

class VC_API Observer {
public:
    virtual ~Observer();
};

class VC_API ObserverHandler : public Observer {
public:
    ObserverHandler(std::shared_ptr<NotificationCenter> centre, int id,
                    std::function<void(Notification&)> callback);
    ~ObserverHandler() override;
    ObserverHandler(const ObserverHandler&) = delete;
    ObserverHandler& operator=(const ObserverHandler&) = delete;

    std::function<void(Notification&)> m_callback;
    int m_nId;

private:
    std::shared_ptr<NotificationCenter> m_centre;
};

// Null (with an assertion line) for an empty callback.
VC_API std::unique_ptr<Observer> AddObserver(const std::wstring& name, std::function<void(Notification&)> callback);
VC_API void PostNotification(Notification& notification);
VC_API void PostNotification(const std::wstring& name, void* data);

// Diagnostics: the id of a name (0 when nobody ever subscribed to it), and
// the cells its list holds, emptied ones included (0 when it has no list).
VC_API int GetNotificationId(const std::wstring& name);
VC_API size_t GetNotificationCellCount(const std::wstring& name);

}  // namespace vorello
