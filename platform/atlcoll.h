// Containers with the ATL shapes: CAtlArray (contiguous, index access),
// CAtlList (doubly linked, walked by POSITION) and CAtlMap (hashed, walked by
// POSITION). A POSITION stays valid until its own element is removed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "atlstr.h"

#ifndef VC_POSITION_DEFINED
#define VC_POSITION_DEFINED
// Provides the growable array, linked list and hash map, with a shared handle type for walking the
// last two. List nodes and map nodes derive from this empty struct, so a POSITION is simply a
// node's address, cast back by Node(). Nodes are not moved in memory once created, which keeps a
// POSITION usable while other elements come and go; array elements do move when the buffer grows.
// Hashing and comparing go through traits classes, whose two functions must agree: keys that
// compare equal must hash equal. There is no locking inside.
struct __POSITION {};
typedef __POSITION* POSITION;
#endif

namespace ATL {

// ---------------------------------------------------------------- element traits
template <typename T>
struct CElementTraits {
    static ULONG Hash(const T& v) { return HashOf(v, 0); }
    static bool CompareElements(const T& a, const T& b) { return a == b; }

private:
    // Chosen for types that cast to an integer, such as numbers and pointers: the literal 0 passed
    // by Hash prefers the int overload. If the cast does not compile, this overload drops out and
    // the long one uses std::hash.
    template <typename U>
    static auto HashOf(const U& v, int) -> decltype((ULONG)(ULONG_PTR)v) { return (ULONG)(ULONG_PTR)v; }
    template <typename U>
    static ULONG HashOf(const U& v, long) { return (ULONG)std::hash<U>()(v); }
};

template <typename C>
struct CElementTraits<CStringT<C>> {
    static ULONG Hash(const CStringT<C>& s) {
        ULONG h = 0;
        // Computes h * 33 + c for each character: "ab" gives 97, then 97 * 33 + 98 = 3299. The
        // unsigned cast keeps a char above 127 from being sign-extended, so 0xE9 adds 233.
        for (const C* p = s.GetString(); *p; ++p) h = (h << 5) + h + (ULONG)(typename std::make_unsigned<C>::type)*p;
        return h;
    }
    static bool CompareElements(const CStringT<C>& a, const CStringT<C>& b) { return a == b; }
};

// Case-insensitive keys.
template <typename S>
struct CStringElementTraitsI {
    // Lowercasing a copy first puts keys that differ in case alone into the same bin, where
    // CompareElements can then match them.
    static ULONG Hash(const S& s) {
        S lower(s);
        lower.MakeLower();
        return CElementTraits<S>::Hash(lower);
    }
    static bool CompareElements(const S& a, const S& b) { return a.CompareNoCase(b) == 0; }
};
template <typename S>
struct CStringElementTraits : CElementTraits<S> {};

// ---------------------------------------------------------------- array
template <typename E, class ETraits = CElementTraits<E>>
class CAtlArray {
public:
    CAtlArray() noexcept : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}
    CAtlArray(const CAtlArray&) = delete;
    CAtlArray& operator=(const CAtlArray&) = delete;
    ~CAtlArray() { RemoveAll(); }

    size_t GetCount() const noexcept { return m_nSize; }
    bool IsEmpty() const noexcept { return m_nSize == 0; }

    // Grows or shrinks to n elements (new ones value-initialised).
    bool SetCount(size_t n, int growBy = -1) {
        // The default of -1 leaves the growth step as it was; 0 returns to the automatic step used
        // by EnsureRoom.
        if (growBy >= 0) m_nGrowBy = growBy;
        if (n == 0) {
            RemoveAll();
            return true;
        }
        // Reserves exactly n with no spare room, and reports lack of memory by returning false
        // where Add throws.
        if (n > m_nMaxSize && !Reserve(n)) return false;
        while (m_nSize < n) new (m_pData + m_nSize++) E();
        while (m_nSize > n) m_pData[--m_nSize].~E();
        return true;
    }
    size_t Add() {
        EnsureRoom(m_nSize + 1);
        new (m_pData + m_nSize) E();
        return m_nSize++;
    }
    size_t Add(const E& e) {
        // Matters only when the buffer is full. The recursive call gets a local copy outside the
        // buffer, so this branch is not taken twice.
        if (m_nSize == m_nMaxSize && &e >= m_pData && &e < m_pData + m_nSize) {
            E copy(e);  // e lives in our buffer, which is about to move
            return Add(copy);
        }
        EnsureRoom(m_nSize + 1);
        new (m_pData + m_nSize) E(e);
        return m_nSize++;
    }
    // Returns the index of the first appended element, which is the old count.
    size_t Append(const CAtlArray& other) {
        size_t start = m_nSize;
        if (&other == this) {
            size_t n = m_nSize;
            // Room for both halves is made up front, so m_pData stays put while its own elements
            // are being copied; n is fixed because m_nSize grows in the loop.
            EnsureRoom(n * 2);
            for (size_t i = 0; i < n; ++i) new (m_pData + m_nSize++) E(m_pData[i]);
        } else {
            EnsureRoom(m_nSize + other.m_nSize);
            for (size_t i = 0; i < other.m_nSize; ++i) new (m_pData + m_nSize++) E(other.m_pData[i]);
        }
        return start;
    }
    void Copy(const CAtlArray& other) {
        // Copying from itself would otherwise lose the elements in RemoveAll before they could be
        // read.
        if (&other == this) return;
        RemoveAll();
        Append(other);
    }
    // Gives the buffer back as well, so the capacity drops to 0; m_nGrowBy is kept.
    void RemoveAll() noexcept {
        for (size_t i = 0; i < m_nSize; ++i) m_pData[i].~E();
        ::operator delete(m_pData);
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
    }
    // Out-of-range requests change nothing.
    void RemoveAt(size_t index, size_t count = 1) {
        if (index >= m_nSize || count == 0) return;
        // Written as a subtraction because index + count could overflow for a huge count; the
        // clamp then means "to the end".
        if (count > m_nSize - index) count = m_nSize - index;
        // Closes the gap from the left: removing 2 at index 1 of A B C D E moves D and E to slots
        // 1 and 2, and the two slots left at the end are destroyed. The capacity stays.
        for (size_t i = index; i + count < m_nSize; ++i) m_pData[i] = std::move(m_pData[i + count]);
        for (size_t i = m_nSize - count; i < m_nSize; ++i) m_pData[i].~E();
        m_nSize -= count;
    }
    void InsertAt(size_t index, const E& e, size_t count = 1) {
        if (count == 0) return;
        // e may be an element of this array, and the steps below can move or overwrite it.
        E copy(e);
        // An index past the end first fills the gap with default elements.
        if (index > m_nSize) SetCount(index);
        EnsureRoom(m_nSize + count);
        size_t old = m_nSize;
        for (size_t i = 0; i < count; ++i) new (m_pData + m_nSize++) E();
        // Runs from the back so that no element is overwritten before it has moved. Inserting 2 at
        // index 1 of A B C moves C to slot 4, then B to slot 3, leaving slots 1 and 2 for the
        // copies.
        for (size_t i = old; i-- > index;) m_pData[i + count] = std::move(m_pData[i]);
        for (size_t i = 0; i < count; ++i) m_pData[index + i] = copy;
    }
    void SetAtGrow(size_t index, const E& e) {
        E copy(e);
        if (index >= m_nSize) SetCount(index + 1);
        m_pData[index] = copy;
    }
    const E& GetAt(size_t i) const { return m_pData[i]; }
    E& GetAt(size_t i) { return m_pData[i]; }
    void SetAt(size_t i, const E& e) { m_pData[i] = e; }
    const E& operator[](size_t i) const { return m_pData[i]; }
    E& operator[](size_t i) { return m_pData[i]; }
    const E* GetData() const noexcept { return m_pData; }
    E* GetData() noexcept { return m_pData; }
    void FreeExtra() {
        if (m_nSize < m_nMaxSize) Reallocate(m_nSize);
    }

private:
    void EnsureRoom(size_t n) {
        if (n <= m_nMaxSize) return;
        // Without a set step the buffer grows by half, and by at least 4: the capacities run 4, 8,
        // 12, 18, 27 when elements are added one by one.
        size_t grow = m_nGrowBy > 0 ? (size_t)m_nGrowBy : (m_nMaxSize / 2 > 4 ? m_nMaxSize / 2 : 4);
        size_t want = m_nMaxSize + grow;
        if (want < n) want = n;
        if (!Reserve(want)) throw std::bad_alloc();
    }
    bool Reserve(size_t n) {
        if (n <= m_nMaxSize) return true;
        // Rejects counts whose size in bytes would overflow size_t and produce a buffer that is
        // too small.
        if (n > (size_t)-1 / sizeof(E)) return false;
        return Reallocate(n);
    }
    bool Reallocate(size_t n) {
        // Raw memory, obtained before the old buffer is touched, so a failed allocation leaves the
        // array unchanged. After success, pointers and references to elements are stale.
        E* fresh = n ? static_cast<E*>(::operator new(n * sizeof(E), std::nothrow)) : nullptr;
        if (n && !fresh) return false;
        for (size_t i = 0; i < m_nSize; ++i) {
            new (fresh + i) E(std::move(m_pData[i]));
            m_pData[i].~E();
        }
        ::operator delete(m_pData);
        m_pData = fresh;
        m_nMaxSize = n;
        return true;
    }

    E* m_pData;
    size_t m_nSize;
    // Capacity in elements. Slots from m_nSize up to here are raw memory without constructed
    // objects, hence the placement new on the way in.
    size_t m_nMaxSize;
    int m_nGrowBy;
};

// ---------------------------------------------------------------- list
template <typename E, class ETraits = CElementTraits<E>>
class CAtlList {
    struct CNode : __POSITION {
        CNode* m_pNext;
        CNode* m_pPrev;
        E m_element;
        explicit CNode(const E& e) : m_pNext(nullptr), m_pPrev(nullptr), m_element(e) {}
    };

public:
    CAtlList() noexcept : m_pHead(nullptr), m_pTail(nullptr), m_nElements(0) {}
    CAtlList(const CAtlList&) = delete;
    CAtlList& operator=(const CAtlList&) = delete;
    ~CAtlList() { RemoveAll(); }

    size_t GetCount() const noexcept { return m_nElements; }
    bool IsEmpty() const noexcept { return m_nElements == 0; }

    POSITION AddHead(const E& e) { return InsertNode(new CNode(e), nullptr, m_pHead); }
    POSITION AddHead() { return AddHead(E()); }
    POSITION AddTail(const E& e) { return InsertNode(new CNode(e), m_pTail, nullptr); }
    POSITION AddTail() { return AddTail(E()); }
    void AddHeadList(const CAtlList& other) {
        // Walks the other list backwards so that its order survives: adding 1 2 in front of 3 puts
        // in 2, then 1, and gives 1 2 3.
        for (POSITION p = other.GetTailPosition(); p;) AddHead(other.GetPrev(p));
    }
    void AddTailList(const CAtlList& other) {
        for (POSITION p = other.GetHeadPosition(); p;) AddTail(other.GetNext(p));
    }
    // A null position means the front of the list here, and the end in InsertAfter.
    POSITION InsertBefore(POSITION pos, const E& e) {
        if (!pos) return AddHead(e);
        CNode* n = Node(pos);
        return InsertNode(new CNode(e), n->m_pPrev, n);
    }
    POSITION InsertAfter(POSITION pos, const E& e) {
        if (!pos) return AddTail(e);
        CNode* n = Node(pos);
        return InsertNode(new CNode(e), n, n->m_pNext);
    }

    // The list must not be empty, as m_pHead is read unchecked; RemoveHeadNoReturn accepts an
    // empty list.
    E RemoveHead() {
        E e(m_pHead->m_element);
        RemoveAt(m_pHead);
        return e;
    }
    E RemoveTail() {
        E e(m_pTail->m_element);
        RemoveAt(m_pTail);
        return e;
    }
    void RemoveHeadNoReturn() { if (m_pHead) RemoveAt(m_pHead); }
    void RemoveTailNoReturn() { if (m_pTail) RemoveAt(m_pTail); }
    void RemoveAt(POSITION pos) {
        CNode* n = Node(pos);
        if (!n) return;
        (n->m_pPrev ? n->m_pPrev->m_pNext : m_pHead) = n->m_pNext;
        (n->m_pNext ? n->m_pNext->m_pPrev : m_pTail) = n->m_pPrev;
        --m_nElements;
        delete n;
    }
    void RemoveAll() {
        while (m_pHead) {
            // Read before the delete, because the link is gone together with the node.
            CNode* next = m_pHead->m_pNext;
            delete m_pHead;
            m_pHead = next;
        }
        m_pTail = nullptr;
        m_nElements = 0;
    }

    E& GetHead() { return m_pHead->m_element; }
    const E& GetHead() const { return m_pHead->m_element; }
    E& GetTail() { return m_pTail->m_element; }
    const E& GetTail() const { return m_pTail->m_element; }
    POSITION GetHeadPosition() const noexcept { return m_pHead; }
    POSITION GetTailPosition() const noexcept { return m_pTail; }
    // The element at pos; pos moves to the next one (null after the tail).
    E& GetNext(POSITION& pos) {
        // pos must not be null; callers loop while it is non-null. It is advanced before the
        // element is returned, so that element may be removed while the walk goes on.
        CNode* n = Node(pos);
        pos = n->m_pNext;
        return n->m_element;
    }
    const E& GetNext(POSITION& pos) const {
        CNode* n = Node(pos);
        pos = n->m_pNext;
        return n->m_element;
    }
    E& GetPrev(POSITION& pos) {
        CNode* n = Node(pos);
        pos = n->m_pPrev;
        return n->m_element;
    }
    const E& GetPrev(POSITION& pos) const {
        CNode* n = Node(pos);
        pos = n->m_pPrev;
        return n->m_element;
    }
    E& GetAt(POSITION pos) { return Node(pos)->m_element; }
    const E& GetAt(POSITION pos) const { return Node(pos)->m_element; }
    void SetAt(POSITION pos, const E& e) { Node(pos)->m_element = e; }

    // The search begins behind startAfter, so passing the last hit finds the next match.
    POSITION Find(const E& e, POSITION startAfter = nullptr) const {
        CNode* n = startAfter ? Node(startAfter)->m_pNext : m_pHead;
        for (; n; n = n->m_pNext)
            if (ETraits::CompareElements(n->m_element, e)) return n;
        return nullptr;
    }
    // Walks from the head, so the cost grows with the index; an index past the end gives null.
    POSITION FindIndex(size_t index) const {
        if (index >= m_nElements) return nullptr;
        CNode* n = m_pHead;
        while (index--) n = n->m_pNext;
        return n;
    }
    void MoveToHead(POSITION pos) {
        CNode* n = Node(pos);
        if (!n || n == m_pHead) return;
        // Relinks the same node, so its POSITION and references to its element stay valid;
        // InsertNode restores the count that Unlink lowered.
        Unlink(n);
        InsertNode(n, nullptr, m_pHead);
    }
    void MoveToTail(POSITION pos) {
        CNode* n = Node(pos);
        if (!n || n == m_pTail) return;
        Unlink(n);
        InsertNode(n, m_pTail, nullptr);
    }
    // Swaps the values and not the nodes: afterwards each position names the other's element.
    void SwapElements(POSITION a, POSITION b) {
        if (a && b && a != b) std::swap(Node(a)->m_element, Node(b)->m_element);
    }

private:
    static CNode* Node(POSITION p) { return static_cast<CNode*>(p); }
    // Links n between two neighbours; a null neighbour means that end of the list, so m_pHead or
    // m_pTail is updated in its place.
    POSITION InsertNode(CNode* n, CNode* prev, CNode* next) {
        n->m_pPrev = prev;
        n->m_pNext = next;
        (prev ? prev->m_pNext : m_pHead) = n;
        (next ? next->m_pPrev : m_pTail) = n;
        ++m_nElements;
        return n;
    }
    void Unlink(CNode* n) {
        (n->m_pPrev ? n->m_pPrev->m_pNext : m_pHead) = n->m_pNext;
        (n->m_pNext ? n->m_pNext->m_pPrev : m_pTail) = n->m_pPrev;
        --m_nElements;
    }

    CNode* m_pHead;
    CNode* m_pTail;
    size_t m_nElements;
};

// ---------------------------------------------------------------- map
template <typename K, typename V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CAtlMap {
public:
    class CPair : public __POSITION {
    protected:
        CPair(const K& key) : m_key(key), m_value() {}

    public:
        // Const because the node's bin follows from the key; changing it in place would make the
        // entry impossible to find.
        const K m_key;
        V m_value;
    };

private:
    class CNode : public CPair {
    public:
        CNode(const K& key, ULONG hash) : CPair(key), m_pNext(nullptr), m_nHash(hash) {}
        CNode* m_pNext;
        // The full hash, kept so that Rehash and After need not hash the key again and Find can
        // skip most unequal keys cheaply.
        ULONG m_nHash;
    };

public:
    // The bin array is not allocated here but on the first insertion; a bin count of 0 would break
    // the modulo and becomes 17.
    explicit CAtlMap(UINT nBins = 17) noexcept : m_ppBins(nullptr), m_nBins(nBins ? nBins : 17), m_nElements(0) {}
    CAtlMap(const CAtlMap&) = delete;
    CAtlMap& operator=(const CAtlMap&) = delete;
    ~CAtlMap() { RemoveAll(); }

    size_t GetCount() const noexcept { return m_nElements; }
    bool IsEmpty() const noexcept { return m_nElements == 0; }

    // Sets the bucket count; only while the map is empty.
    bool InitHashTable(UINT nBins, bool allocateNow = true) {
        // Refused with elements present, since their nodes are placed by the old bin count and
        // deleting the array would lose them.
        if (m_nElements || nBins == 0) return false;
        delete[] m_ppBins;
        m_ppBins = nullptr;
        m_nBins = nBins;
        if (allocateNow) m_ppBins = new CNode*[m_nBins]();
        return true;
    }

    // On a miss, value is left as it was.
    bool Lookup(const K& key, V& value) const {
        const CNode* n = Find(key);
        if (!n) return false;
        value = n->m_value;
        return true;
    }
    const CPair* Lookup(const K& key) const { return Find(key); }
    CPair* Lookup(const K& key) { return const_cast<CNode*>(Find(key)); }
    // Inserts a default value when the key is missing; use Lookup to test for a key without adding
    // it.
    V& operator[](const K& key) { return Node(SetKey(key))->m_value; }
    POSITION SetAt(const K& key, const V& value) {
        CNode* n = Node(SetKey(key));
        n->m_value = value;
        return n;
    }
    void SetValueAt(POSITION pos, const V& value) { Node(pos)->m_value = value; }

    bool RemoveKey(const K& key) {
        if (!m_ppBins) return false;
        ULONG h = KTraits::Hash(key);
        // link points at whichever pointer leads to n, the bin itself or the previous node's
        // m_pNext, so the first node needs no special case.
        CNode** link = &m_ppBins[h % m_nBins];
        for (CNode* n = *link; n; link = &n->m_pNext, n = n->m_pNext) {
            if (n->m_nHash == h && KTraits::CompareElements(n->m_key, key)) {
                *link = n->m_pNext;
                delete n;
                --m_nElements;
                return true;
            }
        }
        return false;
    }
    void RemoveAtPos(POSITION pos) {
        CNode* target = Node(pos);
        if (!target || !m_ppBins) return;
        // The cached hash finds the bin and the node is matched by address, so no key is compared.
        CNode** link = &m_ppBins[target->m_nHash % m_nBins];
        for (CNode* n = *link; n; link = &n->m_pNext, n = n->m_pNext) {
            if (n == target) {
                *link = n->m_pNext;
                delete n;
                --m_nElements;
                return;
            }
        }
    }
    void RemoveAll() {
        if (m_ppBins) {
            for (UINT b = 0; b < m_nBins; ++b) {
                for (CNode* n = m_ppBins[b]; n;) {
                    CNode* next = n->m_pNext;
                    delete n;
                    n = next;
                }
            }
            delete[] m_ppBins;
            // m_nBins keeps its value, so a later insertion allocates as many bins as the map had
            // grown to.
            m_ppBins = nullptr;
        }
        m_nElements = 0;
    }

    POSITION GetStartPosition() const { return First(0); }
    // The pair at pos; pos moves on (null after the last). Removing the pair
    // at the position just returned by GetNext leaves pos valid.
    CPair* GetNext(POSITION& pos) {
        CNode* n = Node(pos);
        // Advanced before the pair is returned, which is what lets the caller remove that pair.
        // Adding keys during a walk can trigger Rehash and change the order still to come.
        pos = After(n);
        return n;
    }
    const CPair* GetNext(POSITION& pos) const {
        CNode* n = Node(pos);
        pos = After(n);
        return n;
    }
    void GetNextAssoc(POSITION& pos, K& key, V& value) const {
        const CPair* p = GetNext(pos);
        key = p->m_key;
        value = p->m_value;
    }
    const K& GetNextKey(POSITION& pos) const { return GetNext(pos)->m_key; }
    V& GetNextValue(POSITION& pos) { return GetNext(pos)->m_value; }
    const V& GetNextValue(POSITION& pos) const { return GetNext(pos)->m_value; }
    void GetAt(POSITION pos, K& key, V& value) const {
        key = Node(pos)->m_key;
        value = Node(pos)->m_value;
    }
    CPair* GetAt(POSITION pos) { return Node(pos); }
    const K& GetKeyAt(POSITION pos) const { return Node(pos)->m_key; }
    V& GetValueAt(POSITION pos) { return Node(pos)->m_value; }
    const V& GetValueAt(POSITION pos) const { return Node(pos)->m_value; }

private:
    static CNode* Node(POSITION p) { return static_cast<CNode*>(p); }
    const CNode* Find(const K& key) const {
        if (!m_ppBins) return nullptr;
        ULONG h = KTraits::Hash(key);
        for (CNode* n = m_ppBins[h % m_nBins]; n; n = n->m_pNext)
            if (n->m_nHash == h && KTraits::CompareElements(n->m_key, key)) return n;
        return nullptr;
    }
    CNode* SetKey(const K& key) {
        // An existing key is returned with its value untouched, so the map holds no duplicates.
        if (CNode* found = const_cast<CNode*>(Find(key))) return found;
        if (!m_ppBins) m_ppBins = new CNode*[m_nBins]();
        // Grows at two elements per bin: with 17 bins and 34 elements, the next new key first
        // raises the bin count to 35. The upper limit keeps the doubling within UINT.
        if (m_nElements >= (size_t)m_nBins * 2 && m_nBins < 0x10000000) Rehash(m_nBins * 2 + 1);
        ULONG h = KTraits::Hash(key);
        CNode* n = new CNode(key, h);
        // Computed after the possible Rehash, as the bin depends on the current m_nBins. New nodes
        // go to the front of the chain.
        CNode** bin = &m_ppBins[h % m_nBins];
        n->m_pNext = *bin;
        *bin = n;
        ++m_nElements;
        return n;
    }
    void Rehash(UINT nBins) {
        // Allocated first, so if new throws, the map is still intact.
        CNode** bins = new CNode*[nBins]();
        for (UINT b = 0; b < m_nBins; ++b) {
            for (CNode* n = m_ppBins[b]; n;) {
                CNode* next = n->m_pNext;
                // Nodes are relinked and not copied, so positions and references survive the
                // growth.
                CNode** bin = &bins[n->m_nHash % nBins];
                n->m_pNext = *bin;
                *bin = n;
                n = next;
            }
        }
        delete[] m_ppBins;
        m_ppBins = bins;
        m_nBins = nBins;
    }
    POSITION First(UINT fromBin) const {
        if (!m_ppBins) return nullptr;
        for (UINT b = fromBin; b < m_nBins; ++b)
            if (m_ppBins[b]) return m_ppBins[b];
        return nullptr;
    }
    POSITION After(const CNode* n) const {
        if (n->m_pNext) return n->m_pNext;
        // The cached hash tells which bin n is in; the walk resumes at the next non-empty one.
        return First(n->m_nHash % m_nBins + 1);
    }

    CNode** m_ppBins;
    UINT m_nBins;
    size_t m_nElements;
};

}  // namespace ATL

using namespace ATL;
