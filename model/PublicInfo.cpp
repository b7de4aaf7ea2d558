/*
 * Narrows double positions to floats in one owned buffer, overwritten in place so getPosition's
 * pointer stays valid.
 */
#include "model/PublicInfo.h"

#include <utility>

PublicInfo::PublicInfo(std::unique_ptr<float[]> position) : mPosition(std::move(position))
{
}

void PublicInfo::setPosition(const GLVector3<double>& position)
{
    // A null buffer makes this a no-op.
    if (!mPosition)
        return;
    mPosition[0] = static_cast<float>(position.x);
    mPosition[1] = static_cast<float>(position.y);
    mPosition[2] = static_cast<float>(position.z);
}
