// CTickCtl: a gate that opens at most once per interval.
#pragma once
#include "vcexport.h"

// Interval gate: Check opens when more than the interval has passed since the
// last time it opened (plain unsigned tick difference).
class VC_API CTickCtl {
public:
    explicit CTickCtl(unsigned int interval);
    int Check();

private:
    unsigned long m_last;
    unsigned long m_interval;
};
