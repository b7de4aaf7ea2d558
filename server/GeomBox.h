#pragma once

#include <ode/ode.h>

#include <cmath>

// Bounding boxes as the collision library gives them: min x, max x, min y, max y, min z, max z.

inline bool boxIsFinite(const dReal* box)
{
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(box[i]))
            return false;
    }
    return true;
}

// Boxes that only touch overlap, as they do for the library's spaces.
inline bool boxesOverlap(const dReal* a, const dReal* b)
{
    return !(a[0] > b[1] || b[0] > a[1] || a[2] > b[3] || b[2] > a[3] || a[4] > b[5] || b[4] > a[5]);
}
