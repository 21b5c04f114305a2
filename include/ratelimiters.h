// Tick-count pacing of the client's own work: CFrequenceControl limits how
// often something happens within a window, CIntervalControl tells whether a
// minimum interval has passed. Neither locks: each object belongs to one
// thread.
#pragma once
#include "vcexport.h"

class VC_API CFrequenceControl {
public:
    CFrequenceControl(unsigned int windowMs, int maxCount);

    // Within a window every maxCount-th call passes (1) and restarts it; a
    // call after the window ran out passes and restarts it.
    int IsFrequenceOK();
    // At most maxCount calls pass per window, the first of them opening it.
    int IsFrequenceOK2();
    // 1 (too frequent) once more than maxCount calls fell into the window.
    int TestFrequence();

private:
    bool WindowRunning(unsigned long now) const;

    unsigned long m_dwStart;
    unsigned long m_dwCount;
    int m_nMaxCount;
    unsigned int m_nWindowMs;
};

class VC_API CIntervalControl {
public:
    explicit CIntervalControl(unsigned long intervalMs);
    // 1 (and the interval starts again) once more than the interval passed.
    int IsItTime();

private:
    unsigned long m_dwInterval;
    unsigned long m_dwLast;
};
