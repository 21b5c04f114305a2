// The interval gate.
#include "tickctl.h"

#include <windows.h>

CTickCtl::CTickCtl(unsigned int interval) : m_last(0), m_interval(interval) {}

int CTickCtl::Check() {
    unsigned long now = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap; exactly m_interval elapsed still
    // gives 0.
    if (now - m_last <= m_interval) return 0;
    m_last = now;
    return 1;
}
