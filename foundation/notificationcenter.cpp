// The notification centre.
#include "notificationcenter.h"

#include <windows.h>

#include <list>
#include <mutex>
#include <unordered_map>

#include "loger.h"

namespace vorello {

// Names map to ids, and ids to ordered lists of raw handler pointers that the centre does not own.
// Ids and handlers have a mutex each, and no method holds both at once. Each handler keeps a
// shared reference to the centre, so the centre outlives every handler that must still remove
// itself.
class NotificationCenter {
public:
    int GetNotificationId(const std::wstring& name, bool create);
    void AddHandler(ObserverHandler* handler);
    void RemoveHandler(ObserverHandler* handler);
    void DispatchNotification(Notification& notification);
    size_t CellCount(int id);

private:
    // A cell is null once its handler left while the id was being delivered;
    // cells are unlinked only while no delivery runs, so a delivery's cursor
    // always stays in the list.
    struct HandlerList {
        std::list<ObserverHandler*> cells;
        // Walks in progress on this id, nested ones and those of other threads included; above
        // zero, neither the cells nor the table entry may be unlinked.
        int deliveries = 0;
    };
    typedef std::unordered_map<int, HandlerList> HandlerTable;

    void EndDelivery(HandlerTable::iterator entry);

    std::mutex m_idLock;
    std::unordered_map<std::wstring, int> m_ids;
    std::mutex m_handlerLock;
    HandlerTable m_handlers;
};

namespace {

// The library's reference to the centre, made on first use. Constant-
// initialised, so it can be asked before and after the file's dynamic
// initialisation; after its destruction at unload nothing new is made.
struct CentreHolder {
    SRWLOCK lock = SRWLOCK_INIT;
    std::shared_ptr<NotificationCenter> centre;
    bool gone = false;
    ~CentreHolder() {
        // Declared before the lock is taken, so it is destroyed after the release; a centre that
        // dies here does so outside the lock.
        std::shared_ptr<NotificationCenter> last;
        AcquireSRWLockExclusive(&lock);
        gone = true;
        last.swap(centre);
        ReleaseSRWLockExclusive(&lock);
    }
};
CentreHolder g_holder;

// Tries the shared lock first, so calls that find a centre do not exclude one another. Null means
// none yet, unloading or a failed creation, and callers have to check for it.
std::shared_ptr<NotificationCenter> Centre(bool create) {
    AcquireSRWLockShared(&g_holder.lock);
    std::shared_ptr<NotificationCenter> centre = g_holder.centre;
    bool gone = g_holder.gone;
    ReleaseSRWLockShared(&g_holder.lock);
    if (centre || gone || !create) return centre;
    AcquireSRWLockExclusive(&g_holder.lock);
    // Tested again because another thread may have made the centre, or the holder been destroyed,
    // between the two locks.
    if (!g_holder.centre && !g_holder.gone) {
        try {
            g_holder.centre = std::make_shared<NotificationCenter>();
        } catch (...) {
        }
    }
    centre = g_holder.centre;
    ReleaseSRWLockExclusive(&g_holder.lock);
    return centre;
}

}  // namespace

int NotificationCenter::GetNotificationId(const std::wstring& name, bool create) {
    std::lock_guard<std::mutex> hold(m_idLock);
    auto it = m_ids.find(name);
    if (it != m_ids.end()) return it->second;
    if (!create) return 0;
    // Names are never erased, so size + 1 is unused: the first name gets 1, the second 2, and 0
    // stays free to mean unknown.
    int id = static_cast<int>(m_ids.size()) + 1;
    m_ids.emplace(name, id);
    return id;
}

void NotificationCenter::AddHandler(ObserverHandler* handler) {
    // Always at the end: an emptied cell earlier in the list would let a new
    // subscriber run before older ones.
    std::lock_guard<std::mutex> hold(m_handlerLock);
    m_handlers[handler->m_nId].cells.push_back(handler);
}

void NotificationCenter::RemoveHandler(ObserverHandler* handler) {
    std::lock_guard<std::mutex> hold(m_handlerLock);
    auto entry = m_handlers.find(handler->m_nId);
    if (entry == m_handlers.end()) return;
    HandlerList& list = entry->second;
    for (auto cell = list.cells.begin(); cell != list.cells.end(); ++cell) {
        if (*cell != handler) continue;
        // Erasing would invalidate a cursor resting on this cell, so under delivery it is only
        // emptied. A callback that destroys its own handler takes that path.
        if (list.deliveries == 0) list.cells.erase(cell);
        else *cell = nullptr;
        break;
    }
    // A list under delivery stays; its last delivery tidies it.
    if (list.deliveries == 0 && list.cells.empty()) m_handlers.erase(entry);
}

void NotificationCenter::EndDelivery(HandlerTable::iterator entry) {
    HandlerList& list = entry->second;
    // With two nested deliveries the count goes 2, 1, 0: the end of the inner one returns here,
    // and only the end of the outer one unlinks the empty cells.
    if (--list.deliveries > 0) return;
    list.cells.remove(nullptr);
    if (list.cells.empty()) m_handlers.erase(entry);
}

// Serves one cell per round, taking the lock to move on and releasing it for the callback, so
// callbacks may themselves add, remove or post. Handlers run in order of subscription on the
// posting thread; one appended during the walk is reached too.
void NotificationCenter::DispatchNotification(Notification& notification) {
    const int id = GetNotificationId(notification.name, false);
    if (id == 0) return;

    // Counted from the first look at the list to the end of the walk, on
    // every way out.
    struct Delivery {
        NotificationCenter* centre;
        int id;
        bool counted = false;
        ~Delivery() {
            if (!counted) return;
            // The mutex is not recursive: the returns inside the loop leave the inner block and
            // release their guard before this destructor runs.
            std::lock_guard<std::mutex> hold(centre->m_handlerLock);
            auto entry = centre->m_handlers.find(id);
            if (entry != centre->m_handlers.end()) centre->EndDelivery(entry);
        }
    } delivery{this, id};

    std::list<ObserverHandler*>::iterator cursor;
    for (;;) {
        std::function<void(Notification&)> callback;
        {
            std::lock_guard<std::mutex> hold(m_handlerLock);
            auto entry = m_handlers.find(id);
            if (entry == m_handlers.end()) return;
            HandlerList& list = entry->second;
            if (!delivery.counted) {
                ++list.deliveries;
                delivery.counted = true;
                cursor = list.cells.begin();
            } else {
                // The cursor stayed on the cell just served, which cannot be unlinked while this
                // delivery is counted, so stepping from it is valid even if that handler has left.
                ++cursor;
            }
            while (cursor != list.cells.end() && !*cursor) ++cursor;
            if (cursor == list.cells.end()) return;
            // Copied under the lock, since the handler may be destroyed while its callback runs.
            callback = (*cursor)->m_callback;
        }
        try {
            callback(notification);
        } catch (...) {
            // The rest of the subscribers still get the notification.
            WriteLog(1, 4, L"PostNotification: a callback of %s threw", notification.name.c_str());
        }
    }
}

size_t NotificationCenter::CellCount(int id) {
    std::lock_guard<std::mutex> hold(m_handlerLock);
    auto entry = m_handlers.find(id);
    return entry == m_handlers.end() ? 0 : entry->second.cells.size();
}

// ---------------------------------------------------------------- handles

Observer::~Observer() {}

ObserverHandler::ObserverHandler(std::shared_ptr<NotificationCenter> centre, int id,
                                 std::function<void(Notification&)> callback)
    : m_callback(std::move(callback)), m_nId(id), m_centre(std::move(centre)) {}

ObserverHandler::~ObserverHandler() {
    if (m_centre) m_centre->RemoveHandler(this);
}

// ---------------------------------------------------------------- exports

std::unique_ptr<Observer> AddObserver(const std::wstring& name, std::function<void(Notification&)> callback) {
    if (!ZVP_CHECK(static_cast<bool>(callback))) return nullptr;
    try {
        std::shared_ptr<NotificationCenter> centre = Centre(true);
        if (!centre) return nullptr;
        const int id = centre->GetNotificationId(name, true);
        // Owned here until the release: if AddHandler throws, the handler's destructor calls
        // RemoveHandler, which also drops a list left empty.
        std::unique_ptr<ObserverHandler> handler(new ObserverHandler(centre, id, std::move(callback)));
        centre->AddHandler(handler.get());
        return std::unique_ptr<Observer>(handler.release());
    } catch (...) {
        return nullptr;
    }
}

void PostNotification(Notification& notification) {
    // Posting does not create a centre; without one nobody has subscribed.
    std::shared_ptr<NotificationCenter> centre = Centre(false);
    if (!centre) return;
    try {
        centre->DispatchNotification(notification);
    } catch (...) {
    }
}

void PostNotification(const std::wstring& name, void* data) {
    // Can live on the stack because delivery is synchronous: the callbacks have returned by the
    // end of the call.
    Notification notification(name, data);
    PostNotification(notification);
}

int GetNotificationId(const std::wstring& name) {
    std::shared_ptr<NotificationCenter> centre = Centre(false);
    return centre ? centre->GetNotificationId(name, false) : 0;
}

size_t GetNotificationCellCount(const std::wstring& name) {
    std::shared_ptr<NotificationCenter> centre = Centre(false);
    if (!centre) return 0;
    const int id = centre->GetNotificationId(name, false);
    return id ? centre->CellCount(id) : 0;
}

}  // namespace vorello
