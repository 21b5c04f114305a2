/*
 * Limits how often something may happen, by counting calls within a GetTickCount window or by
 * requiring a minimum gap between them.
 */
#include "ratelimiters.h"

#include <windows.h>

#include "tickdistance.h"

CFrequenceControl::CFrequenceControl(unsigned int windowMs, int maxCount)
    : m_dwStart(0), m_dwCount(0), m_nMaxCount(maxCount), m_nWindowMs(windowMs) {}

bool CFrequenceControl::WindowRunning(unsigned long now) const {
    return vorello::TickDistance(m_dwStart, now) < m_nWindowMs;
}

int CFrequenceControl::IsFrequenceOK() {
    unsigned long now = GetTickCount();
    if (WindowRunning(now)) {
        ++m_dwCount;
        // With a maximum of 3, the third call after the opening one passes and restarts the
        // window.
        if (m_dwCount != static_cast<unsigned long>(m_nMaxCount)) return 0;
    }
    m_dwCount = 0;
    m_dwStart = now;
    return 1;
}

int CFrequenceControl::IsFrequenceOK2() {
    unsigned long now = GetTickCount();
    if (WindowRunning(now)) {
        ++m_dwCount;
        // A maximum of 3 lets the opening call and two more through.
        return m_dwCount >= static_cast<unsigned long>(m_nMaxCount) ? 0 : 1;
    }
    m_dwStart = now;
    m_dwCount = 0;
    return 1;
}

int CFrequenceControl::TestFrequence() {
    unsigned long now = GetTickCount();
    if (WindowRunning(now)) {
        ++m_dwCount;
        // Here 1 means over the limit: with a maximum of 3, the opening call and three more give
        // 0, the next one 1.
        return m_nMaxCount < 0 || m_dwCount > static_cast<unsigned long>(m_nMaxCount) ? 1 : 0;
    }
    m_dwCount = 0;
    m_dwStart = now;
    return 0;
}

CIntervalControl::CIntervalControl(unsigned long intervalMs) : m_dwInterval(intervalMs), m_dwLast(GetTickCount()) {}

int CIntervalControl::IsItTime() {
    unsigned long now = GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps.
    if (now - m_dwLast <= m_dwInterval) return 0;
    m_dwLast = now;
    return 1;
}
