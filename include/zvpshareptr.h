// CZVPSharePtr: the library's reference-counted owning pointer.
// Only the counter is ever atomic (with bThreadSafe = 1): one pointer object
// must not be changed by two threads at once, but separate copies may live
// and die on different threads.
#pragma once
#include <windows.h>

// Compile-time tag that picks an overload from an int template argument.
template <int N>
struct Int2Tp {
    enum { value = N };
};

template <class T, int bArray = 0, int bThreadSafe = 0>
class CZVPSharePtr {
public:
    // The shared reference count, allocated apart from the object.
    class XCount {
    public:
        explicit XCount(long value) : m_nCount(value) {}
        long AddRef() { return Inc(Int2Tp<bThreadSafe>()); }
        long Release() { return Dec(Int2Tp<bThreadSafe>()); }
        long Inc(Int2Tp<0>) { return ++m_nCount; }
        long Inc(Int2Tp<1>) { return InterlockedIncrement(&m_nCount); }
        long Dec(Int2Tp<0>) { return --m_nCount; }
        long Dec(Int2Tp<1>) { return InterlockedDecrement(&m_nCount); }
        long Get() const { return m_nCount; }

    private:
        volatile long m_nCount;
    };

    // Object and counter; the counter exists exactly while the object does.
    class XData {
    public:
        XData() : m_pObj(nullptr), m_pCount(nullptr) {}
        explicit XData(T* p) : m_pObj(p), m_pCount(p ? new XCount(1) : nullptr) {}

        // Drops this reference; frees the object on the last one when bFree.
        // Returns the new count, or -1 when nothing was held.
        long Release(bool bFree) {
            if (!m_pCount) return -1;
            long left = m_pCount->Release();
            if (left == 0) {
                if (bFree && m_pObj) Free(Int2Tp<bArray>());
                delete m_pCount;
            }
            m_pObj = nullptr;
            m_pCount = nullptr;
            return left;
        }
        void Free(Int2Tp<0>) {
            if (m_pObj) delete m_pObj;
            m_pObj = nullptr;
        }
        void Free(Int2Tp<1>) {
            if (m_pObj) delete[] m_pObj;
            m_pObj = nullptr;
        }

        T* m_pObj;
        XCount* m_pCount;
    };

    CZVPSharePtr() {}
    explicit CZVPSharePtr(T* p) : m_data(p) {}
    CZVPSharePtr(const CZVPSharePtr& other) : m_data(other.m_data) {
        if (m_data.m_pObj) m_data.m_pCount->AddRef();
    }
    ~CZVPSharePtr() { m_data.Release(true); }

    CZVPSharePtr& operator=(T* p) {
        if (p == m_data.m_pObj) return *this;
        m_data.Release(true);
        m_data = XData(p);
        return *this;
    }
    CZVPSharePtr& operator=(const CZVPSharePtr& other) {
        if (this == &other || m_data.m_pObj == other.m_data.m_pObj) return *this;
        m_data.Release(true);
        m_data = other.m_data;
        if (m_data.m_pObj) m_data.m_pCount->AddRef();
        return *this;
    }

    T* operator->() const { return m_data.m_pObj; }
    T& operator*() const { return *m_data.m_pObj; }
    T* Get() const { return m_data.m_pObj; }
    bool IsValid() const { return m_data.m_pObj != nullptr; }

    // Drops this reference without freeing the object and returns it; the
    // caller owns the object when this was the last reference.
    T* Release() {
        T* p = m_data.m_pObj;
        m_data.Release(false);
        return p;
    }

    // Current count (0 when empty); for diagnostics and tests.
    long UseCount() const { return m_data.m_pCount ? m_data.m_pCount->Get() : 0; }

private:
    XData m_data;
};
