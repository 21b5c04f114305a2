/*
 * Subtracts tick counts unsigned, so a counter that wrapped still gives small distances.
 */
#include "tickdistance.h"

namespace vorello {

unsigned long TickDistance(unsigned long start, unsigned long now) {
    unsigned long distance = now - start;
    if (now < start) distance -= 1;
    return distance;
}

}  // namespace vorello
