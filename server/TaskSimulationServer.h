#pragma once

#include "foundation/GameClock.h"
#include "foundation/Task.h"
#include "server/OdeSession.h"
#include "server/TerrainCapsule.h"

#include <ode/ode.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class Game;
class StaticGeomIndex;
class Projectile;
class Tank;
class WorldEntity;

// The server's authority over motion: an ODE world stepped in fixed ticks of game time. Each
// step drives the tanks from their control flags, fires their weapons, traces the projectiles,
// applies explosion damage, removes finished entities, spawns bonus boxes and records every
// entity's history point. Runs on the game thread only.
//
// Time: a step of the current tick (ms of game time) advances ODE by the current step size;
// when the steps cost too much real time, both grow by the same multiple, trading precision
// for time.
class TaskSimulationServer : public Task {
public:
    // Milliseconds of real time, modulo 0x7fffffff.
    using TickSource = std::function<int32_t()>;

    // bonusOccurrences: boxes of each bonus definition per ten minutes of game time, indexed by
    // bonus id; the game server keeps it for the map. The world and its static geometry are
    // built at once.
    TaskSimulationServer(Game& game, const std::vector<int>& bonusOccurrences);
    // For tests: another clock, and another source of the real time the steps are measured by.
    TaskSimulationServer(Game& game, const std::vector<int>& bonusOccurrences, GameClock& clock,
                         TickSource realTicks);
    ~TaskSimulationServer() override;

    void reset() override;
    // Runs the steps the game clock is ahead by, at most two per call.
    void advance(double elapsed, int32_t now) override;
    void onEntityAdded(WorldEntity* entity) override;
    void onEntityRemoved(WorldEntity* entity) override;

    // One step of tick milliseconds of game time, stamped with time (the game time it starts at).
    virtual void step(double tick, int time);

    void addEntityBody(WorldEntity* entity);
    void removeEntityBody(WorldEntity* entity);

    Game& game() const { return mGame; }
    dWorldID world() const { return mWorld; }
    dSpaceID staticSpace() const { return mStaticSpace; }
    dSpaceID dynamicSpace() const { return mDynamicSpace; }
    int basicTankWeight() const { return mBasicTankWeight; }

    int currentMultiple() const { return mCurrentMultiple; }
    int currentTick() const { return mCurrentTick; }
    double currentStepSize() const { return mCurrentStepSize; }
    int32_t simulatedTime() const { return mSimulatedTime; }
    // Oldest first.
    const std::list<int>& bonusBoxIds() const { return mBonusBoxIds; }
    const std::list<int>& projectileIds() const { return mProjectileIds; }
    int terrainGeometryCount() const;

    // Steps of the program's whole life.
    static int stepsRun() { return sStepsRun; }

private:
    void createWorld();
    dSpaceID createStaticSpace(dSpaceID parent) const;
    void destroyWorld();
    void buildTerrainGeoms();
    void buildLandscapeGeoms();

    void runOneStep();
    void checkLoad();

    void stopRemovedPlayersTanks();
    void clearTrackContacts();
    void fireWeapons(int time);
    void applyPendingVelocities();
    void wakeDrivenTanks(double factor);
    void driveTank(Tank& tank, double factor);
    void traceProjectiles();
    // Orders mSweepByLeft by the left sides of the boxes in mSweep.
    void sortSweepByLeftSide();
    // The entries of mSweep whose boxes overlap the given one, in mSweep's order.
    const std::vector<int>& movingBoxesMeeting(const dReal* box);
    void applyExplosionDamage();
    void applyDirectHit(const Projectile& projectile);
    void applyBlast(const Projectile& projectile);
    void copyBodiesToEntities();
    void removeFinishedEntities();
    void removeLeavingPlayers();
    void updateEntities(int time);
    void spawnBonuses(double tick);
    void recordHistory(int time);

    void collideWithStaticWorld();
    // Fills mSweep with the enabled moving geometries whose boxes are finite.
    void gatherMovingBoxes();
    void collideMovingBodies();
    // The geometry against the terrain blocks under it whose ground reaches up into its box.
    void collideWithTerrain(dGeomID geometry);
    // box: the capsule's bounding box.
    void collideCapsuleWithTerrain(dGeomID capsule, const dReal* box);
    // The plane of a box's underside: the box lies where up . point >= level.
    struct Underside {
        double up[3];
        double level;
    };
    // False when the geometry is not a box.
    static bool boxUnderside(dGeomID geometry, Underside& underside);
    // Visits the terrain blocks under an axis-aligned box (min x, max x, min y, max y, min z,
    // max z) whose ground reaches up into it and, when an underside is given, above it.
    template <typename Visit>
    void forEachTerrainBlockUnder(const dReal* box, const Underside* underside, Visit visit) const;
    static void nearCallback(void* data, dGeomID first, dGeomID second);
    void collide(dGeomID first, dGeomID second);
    // Keeps a few of the contacts found of two geometries and joins their bodies by them.
    void attachContacts(dGeomID first, dGeomID second, dContact* contacts, int found);
    static void rayCallback(void* data, dGeomID first, dGeomID second);
    WorldEntity* entityOfBody(dBodyID body) const;
    // Frees the records of the entities' bodies; the ODE objects go with the world.
    void releaseEntityBodies();

    // Ids of the world's entities now: the world may change while they are visited.
    std::vector<int> entityIds() const;

    // First, so that the library is up before the world is made and closed after it goes.
    OdeSession mOdeSession;
    Game& mGame;
    const std::vector<int>& mBonusOccurrences;
    GameClock& mClock;
    TickSource mRealTicks;

    dWorldID mWorld = nullptr;
    dSpaceID mTopSpace = nullptr;
    dSpaceID mStaticSpace = nullptr;
    dSpaceID mDynamicSpace = nullptr;
    // Finds the static space's geometries near a moving one.
    std::unique_ptr<StaticGeomIndex> mStaticIndex;
    dJointGroupID mContactGroup = nullptr;
    // One terrain block as ODE sees it. ODE does not copy a mesh's arrays: they live here.
    // The vertices are single precision, which ODE's mesh colliders work in (doubles would be
    // converted for every triangle tested).
    struct TerrainMesh {
        std::vector<float> vertices;
        std::vector<int> indices;
        dTriMeshDataID data = nullptr;
        dGeomID geometry = nullptr;
        // The block's samples: first column and row, columns and rows.
        int firstColumn = 0;
        int firstRow = 0;
        int columns = 0;
        int rows = 0;
    };
    // Per block column.
    std::vector<std::vector<TerrainMesh>> mTerrain;
    // The terrain blocks: a space of their own outside the top space, since bodies and the
    // projectile rays find the blocks under them by their place in the grid
    // (forEachTerrainBlockUnder); nothing collides with this space as a whole.
    dSpaceID mTerrainSpace = nullptr;
    int mTerrainShift = 0;
    // Every sample of the terrain as the blocks have it, for the track capsules' collisions.
    std::vector<float> mTerrainPoints;
    TerrainGrid mTerrainGrid;
    double mTerrainSpacingX = 1.0;
    double mTerrainSpacingY = 1.0;

    // The moving geometries with their boxes (collideMovingBodies, traceProjectiles), kept
    // between steps for their room.
    struct SweepEntry {
        dGeomID geometry;
        dBodyID body;
        dReal box[6];
    };
    std::vector<SweepEntry> mSweep;
    // For the projectile rays: mSweep's entries by the left sides of their boxes, the widest
    // box, and the entries one ray meets.
    std::vector<int> mSweepByLeft;
    double mWidestSweepBox = 0.0;
    std::vector<int> mMeeting;
    // The projectile rays, made as many as needed and set anew every step; in no space.
    std::vector<dGeomID> mRays;

    double mCurrentStepSize = 0.02;
    double mStepSize = 0.02;
    int mBasicTankWeight = 50000;
    int mCurrentTick = 5;
    int mTickDelay = 5;
    int mMaxStepMultiply = 3;
    int mCurrentMultiple = 1;
    int mMaxCpuPercentage = 30;
    // The game time stamp the next step starts at.
    int32_t mSimulatedTime = 0;
    int mSteppingTime = 0;
    int mStepCount = 0;
    std::list<int> mBonusBoxIds;
    std::list<int> mProjectileIds;

    static int sStepsRun;
};
