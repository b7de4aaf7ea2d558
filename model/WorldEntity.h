#pragma once

#include "foundation/RefCounterPtr.h"
#include "model/CommonEntity.h"
#include "model/HistoryPoint.h"
#include "model/PublicInfo.h"

#include <array>
#include <memory>

struct NETGameState;
struct Player;

// A movable entity held in the World: tanks, projectiles and bonus boxes.
//
// It keeps its last five history points, newest first. The current point is the one
// applied to the entity; once pushed it is also the newest of the ring, which owns it.
class WorldEntity : public CommonEntity {
public:
    static constexpr int kHistoryLength = 5;

    ~WorldEntity() override;

    // Makes a point of the present motion at the given time the current point.
    virtual void createHistoryPoint(int time);
    // Appends the entity's creation record to the state (server only).
    virtual void packNewObject(NETGameState& state) = 0;
    // Takes the current point's motion over; the time is not used.
    virtual void applyHistoryPoint(int now);
    virtual void handleCollisionLandscapeServer(const GLVector3<double>& position, const GLVector3<double>& normal);
    virtual void handleCollisionProjectileServer(int projectileId, const GLVector3<double>& position,
                                                 const GLVector3<double>& normal);
    virtual void handleCollisionWEntityServer(int entityId, const GLVector3<double>& position,
                                              const GLVector3<double>& normal);
    virtual bool isDestroyed();
    // Once set, never cleared: the server's simulation removes the entity after its step.
    virtual void markDestroyed();
    virtual void takeDamage(int damage, bool piercing);
    virtual void checkDeath(Player* attacker);
    virtual void update(int now);
    // Copies the position into the public info (client only).
    virtual void updatePublicInfo(int now);
    virtual void handleOutOfBounds();

    // Makes the current point the newest of the ring; the oldest beyond five is deleted.
    // A point already pushed is not pushed again.
    void pushHistory();
    // A received point becomes the current one; the entity owns it from now on.
    void setCurrentHistoryPoint(std::unique_ptr<HistoryPoint> point);
    HistoryPoint* getCurrentHistoryPoint() const { return mCurrentPoint; }
    // 0 is the newest; null where the ring is not filled yet.
    HistoryPoint* getHistoryPoint(int age) const;

    const GLVector3<double>& getVelocity() const { return mVelocity; }
    void setVelocity(const GLVector3<double>& velocity) { mVelocity = velocity; }
    // Set when the velocity was given from outside the physics, so that the simulation hands
    // it to the entity's bodies before its next step.
    bool isVelocityPending() const { return mVelocityPending; }
    void setVelocityPending(bool pending) { mVelocityPending = pending; }
    double getMass() const { return mMass; }
    void setMass(double mass) { mMass = mass; }
    bool isUpdated() const { return mUpdated; }
    void setUpdated(bool updated) { mUpdated = updated; }
    const RefCounterPtr<PublicInfo>& getPublicInfo() const { return mPublicInfo; }
    void setPublicInfo(const RefCounterPtr<PublicInfo>& publicInfo) { mPublicInfo = publicInfo; }

protected:
    explicit WorldEntity(int typeCode);
    // The base fields of a point of the present motion.
    void fillHistoryPoint(HistoryPoint& point, int time) const;

    GLVector3<double> mVelocity;
    bool mVelocityPending = true;
    double mMass = 0.0;
    HistoryPoint* mCurrentPoint = nullptr;
    // The current point between its creation and its push.
    std::unique_ptr<HistoryPoint> mPendingPoint;
    // A ring: the point of age a is in the slot a after mNewest.
    std::array<std::unique_ptr<HistoryPoint>, kHistoryLength> mHistory;
    int mNewest = 0;
    bool mUpdated = false;
    bool mDestroyed = false;
    RefCounterPtr<PublicInfo> mPublicInfo;
};
