/*
 * Records an entity's motion as history points and can set the entity back to one. A created or
 * received point is first pending and current, pushHistory moves it into a ring of five, and
 * applyHistoryPoint copies the current point's motion to the entity. The empty handlers are
 * defaults for entity types that do not react to the event.
 */
#include "model/WorldEntity.h"

#include <utility>

WorldEntity::WorldEntity(int typeCode) : CommonEntity(typeCode)
{
}

WorldEntity::~WorldEntity() = default;

void WorldEntity::fillHistoryPoint(HistoryPoint& point, int time) const
{
    point.position = mPosition;
    point.orientation = mOrientation;
    point.velocity = mVelocity;
    point.time = time;
    point.entityId = mId;
}

void WorldEntity::createHistoryPoint(int time)
{
    std::unique_ptr<HistoryPoint> point(new HistoryPoint());
    fillHistoryPoint(*point, time);
    setCurrentHistoryPoint(std::move(point));
}

void WorldEntity::setCurrentHistoryPoint(std::unique_ptr<HistoryPoint> point)
{
    // A point that never reached the ring has no other owner; it goes here.
    mPendingPoint = std::move(point);
    // A plain pointer that stays valid through pushHistory, because the move there changes the
    // point's owner, not its address.
    mCurrentPoint = mPendingPoint.get();
}

void WorldEntity::pushHistory()
{
    // The move below empties mPendingPoint, so a second push of the same point ends here.
    if (!mPendingPoint)
        return;
    // The ring turns back by one: the new point takes the oldest one's slot.
    mNewest = (mNewest + kHistoryLength - 1) % kHistoryLength;
    // Starting from 0, the first push fills slot 4 and the next slot 3; from the sixth on, the
    // assignment deletes the point it replaces.
    mHistory[mNewest] = std::move(mPendingPoint);
}

HistoryPoint* WorldEntity::getHistoryPoint(int age) const
{
    if (age < 0 || age >= kHistoryLength)
        return nullptr;
    // With the newest in slot 4, age 1 wraps round to slot 0.
    return mHistory[(mNewest + age) % kHistoryLength].get();
}

void WorldEntity::applyHistoryPoint(int)
{
    if (!mCurrentPoint)
        return;
    mPosition = mCurrentPoint->position;
    mOrientation = mCurrentPoint->orientation;
    mVelocity = mCurrentPoint->velocity;
}

void WorldEntity::handleCollisionLandscapeServer(const GLVector3<double>&, const GLVector3<double>&)
{
}

void WorldEntity::handleCollisionProjectileServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
}

void WorldEntity::handleCollisionWEntityServer(int, const GLVector3<double>&, const GLVector3<double>&)
{
}

bool WorldEntity::isDestroyed()
{
    return mDestroyed;
}

void WorldEntity::markDestroyed()
{
    mDestroyed = true;
}

void WorldEntity::takeDamage(int, bool)
{
}

void WorldEntity::checkDeath(Player*)
{
}

void WorldEntity::update(int)
{
}

void WorldEntity::handleOutOfBounds()
{
}
