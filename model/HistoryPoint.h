#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <memory>

struct NETGameState;

// Two values count as one when they differ by strictly less than this.
constexpr double kNearlyEqualTolerance = 0.0001;

bool isNearlyEqual(double a, double b);
bool isNearlyEqualVector(const GLVector3<double>& a, const GLVector3<double>& b);

// A time-stamped snapshot of one movable entity's motion. The server records one per
// simulation step and sends the changed ones; the client applies the newest it received.
class HistoryPoint {
public:
    HistoryPoint() = default;
    virtual ~HistoryPoint();

    // Motion and id within the tolerance; the time stamp does not count.
    virtual bool equals(const HistoryPoint& other) const;
    // Appends the point to the state's history (the server's body; the client may not pack).
    virtual void pack(NETGameState& state) const;
    virtual std::unique_ptr<HistoryPoint> clone() const;

    GLVector3<double> position;
    GLQuaternion orientation;
    GLVector3<double> velocity;
    // Game-clock milliseconds.
    int time = 0;
    int entityId = 0;
};

// A tank's snapshot: the motion plus the aim (degrees, world frame), the weapon and what the
// HUD shows of the tank.
class TanksHistoryPoint : public HistoryPoint {
public:
    bool equals(const HistoryPoint& other) const override;
    void pack(NETGameState& state) const override;
    std::unique_ptr<HistoryPoint> clone() const override;

    double gunPitch = 0.0;
    double turretYaw = 0.0;
    // Weapon definition id, -1 without a weapon.
    int weaponId = -1;
    int currentAmmo = 0;
    int hitPoints = 0;
    int armour = 0;
};
