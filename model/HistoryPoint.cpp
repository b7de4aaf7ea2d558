/*
 * Compares and duplicates motion snapshots, with a tolerance on real values and exact matching on
 * integers. Both equals and clone are virtual, so a caller holding base pointers gets the tank
 * version for tank points. The tank comparison includes the base comparison.
 */
#include "model/HistoryPoint.h"

#include <cmath>

bool isNearlyEqual(double a, double b)
{
    // With the tolerance of 0.0001, 1.0 and 1.00005 match but 1.0 and 1.0002 do not. A NaN on
    // either side never matches.
    return std::fabs(a - b) < kNearlyEqualTolerance;
}

bool isNearlyEqualVector(const GLVector3<double>& a, const GLVector3<double>& b)
{
    return isNearlyEqual(a.x, b.x) && isNearlyEqual(a.y, b.y) && isNearlyEqual(a.z, b.z);
}

HistoryPoint::~HistoryPoint() = default;

bool HistoryPoint::equals(const HistoryPoint& other) const
{
    return entityId == other.entityId && isNearlyEqualVector(position, other.position)
        && isNearlyEqualVector(velocity, other.velocity) && isNearlyEqualVector(orientation.v, other.orientation.v)
        && isNearlyEqual(orientation.w, other.orientation.w);
}

std::unique_ptr<HistoryPoint> HistoryPoint::clone() const
{
    return std::make_unique<HistoryPoint>(*this);
}

bool TanksHistoryPoint::equals(const HistoryPoint& other) const
{
    // A plain HistoryPoint gives null here, so a tank point never equals one.
    const TanksHistoryPoint* const tankPoint = dynamic_cast<const TanksHistoryPoint*>(&other);
    if (!tankPoint || !HistoryPoint::equals(other))
        return false;
    return isNearlyEqual(gunPitch, tankPoint->gunPitch) && isNearlyEqual(turretYaw, tankPoint->turretYaw)
        && weaponId == tankPoint->weaponId && currentAmmo == tankPoint->currentAmmo
        && hitPoints == tankPoint->hitPoints && armour == tankPoint->armour;
}

// Without this override the base clone would copy just the HistoryPoint part and lose the aim,
// weapon and hit points.
std::unique_ptr<HistoryPoint> TanksHistoryPoint::clone() const
{
    return std::make_unique<TanksHistoryPoint>(*this);
}
