#include "server/TaskSimulationServer.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/BonusBox.h"
#include "model/EntityCreationParams.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/EntitiesServer.h"
#include "server/GeomBox.h"
#include "server/PhysicalTerrain.h"
#include "server/ServerPhysicsData.h"
#include "server/StaticGeomIndex.h"
#include "server/TerrainCapsule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

int TaskSimulationServer::sStepsRun = 0;

namespace {

// ODE may report this many contacts of one pair of geometries...
const int kMaxContacts = 64;
// ...of which the solver gets at most these: the deepest and those spread farthest from it. A
// track lying on the terrain touches it along its whole length in a row of contacts that all
// push the same way, and each contact is three rows of the quick step's system; a few well
// apart hold the track as firmly as all of them. Fewer do not: with four a tank dropped on flat
// ground turns as it lands and driven tanks overturn on open ground; with three a tank driving
// straight drifts sideways twice as far.
const int kKeptContacts = 5;
// Quick-step iterations (ODE's default is 20). With few contacts per pair the system settles
// in fewer.
const int kQuickStepIterations = 10;
// Marks the terrain's geometries for anyone who looks at a geometry's user data.
const intptr_t kTerrainMark = 4660;
const double kTolerance = 0.0001;

// Keeps at most kKeptContacts of the contacts in front of the array, spread over the contact
// patch: first the contact farthest from the middle of them all (one end of a track's row),
// then each time the one farthest from those kept; among equally far ones the deeper. Returns
// the count kept.
int keepSpreadContacts(dContact* contacts, int count)
{
    if (count <= kKeptContacts)
        return count;
    double middle[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis)
            middle[axis] += contacts[i].geom.pos[axis] / count;
    }
    // The squared distance of every contact not kept yet to the nearest kept one (to the
    // middle before the first is chosen).
    double nearest[kMaxContacts];
    const dReal* from = middle;
    for (int i = 0; i < count; ++i)
        nearest[i] = 1e300;
    for (int kept = 0; kept < kKeptContacts; ++kept) {
        int farthest = kept;
        for (int i = kept; i < count; ++i) {
            const dReal* const pos = contacts[i].geom.pos;
            const double dx = pos[0] - from[0];
            const double dy = pos[1] - from[1];
            const double dz = pos[2] - from[2];
            nearest[i] = std::min(nearest[i], dx * dx + dy * dy + dz * dz);
            const double lead = nearest[i] - nearest[farthest];
            if (lead > 1e-9 || (lead > -1e-9 && contacts[i].geom.depth > contacts[farthest].geom.depth))
                farthest = i;
        }
        std::swap(contacts[kept], contacts[farthest]);
        std::swap(nearest[kept], nearest[farthest]);
        from = contacts[kept].geom.pos;
        if (kept == 0) {
            // Distances so far were to the middle: from here on they are to the kept ones.
            for (int i = 1; i < count; ++i)
                nearest[i] = 1e300;
        }
    }
    return kKeptContacts;
}

// A body at rest is switched off until something touches, hits or drives it, so that a parked
// tank neither creeps on its tracks' slip nor costs a step or a history point. "At rest": for
// kRestSteps steps, its speeds averaged over kRestSamples steps stay below these (ODE units per
// second; the slip lets a tank on a steep slope creep at some 0.1).
const double kRestLinearSpeed = 0.2;
const double kRestAngularSpeed = 0.1;
const int kRestSamples = 10;
const int kRestSteps = 40;

// Levels of the static world's tree: the smallest squares of a map 1024 units wide are 32 wide.
const int kStaticTreeDepth = 6;
// Half the side of the static world's tree when the map gives no boundaries.
const double kDefaultHalfSize = 2048.0;

PhysicsBodyData* recordOf(dBodyID body)
{
    return body ? static_cast<PhysicsBodyData*>(dBodyGetData(body)) : nullptr;
}

bool isTrack(dBodyID body)
{
    const PhysicsBodyData* const record = recordOf(body);
    return record && record->track == 1;
}

GLVector3<double> toVector(const dReal* values)
{
    return GLVector3<double>(values[0], values[1], values[2]);
}

// The change of a tank's drive speed in one step with the pedal down.
double driveAcceleration(const Tank& tank, double factor)
{
    return 3.0 * factor * tank.getPowerPerSpeed() / tank.getWeight();
}

bool isAwake(dBodyID body)
{
    return body && dBodyIsEnabled(body);
}

// Bodies joined to a woken one wake with it in the next quick step.
void wake(const WorldEntity& entity)
{
    if (const ServerPhysicsData* const data = entity.getPhysicsData()) {
        for (const dBodyID body : data->bodies())
            dBodyEnable(body);
    }
}

void clearControls(Tank& tank)
{
    for (int control = 0; control < kControlCount; ++control)
        tank.setControl(static_cast<TankControl>(control), false);
}

// Strictly inside on every axis: an entity on a boundary has left the map.
bool isInside(const GLVector3<double>& point, const GLVector3<double>& min, const GLVector3<double>& max)
{
    return min.x < point.x && point.x < max.x && min.y < point.y && point.y < max.y && min.z < point.z
        && point.z < max.z;
}

// A track grips hard (friction up to twenty times the load) with a little force-dependent
// slip on soft contacts; its contact surface moves along the tank's heading at the track's
// speed, and that motion is all that drives a tank.
// share: the contacts kept of those found (keepSpreadContacts). The slip is per contact and the
// contacts of a pair act side by side, so fewer contacts slip less by that share: the track
// slips as much as with all of them, and keeps its heading.
void setTrackSurface(dContact& contact, const GLVector3<double>& forward, double trackSpeed, double share)
{
    contact.surface.mode = dContactApprox1 | dContactSlip1 | dContactSlip2 | dContactSoftERP | dContactSoftCFM
                         | dContactFDir1 | dContactMotion1;
    contact.surface.mu = 20.0;
    contact.surface.slip1 = 0.16 * share;
    contact.surface.slip2 = 0.16 * share;
    contact.surface.soft_erp = 0.5;
    contact.surface.soft_cfm = 0.3;
    // The first friction direction must lie in the contact plane: the tank's heading as it
    // runs along the ground under this contact.
    const GLVector3<double> normal = toVector(contact.geom.normal);
    GLVector3<double> along = forward - normal * normal.dot(forward);
    const double length = along.length();
    if (length > kTolerance) {
        along /= length;
        contact.fdir1[0] = along.x;
        contact.fdir1[1] = along.y;
        contact.fdir1[2] = along.z;
    } else {
        // A tank standing on its nose or tail: any direction of the plane will do.
        dVector3 unused;
        dPlaneSpace(contact.geom.normal, contact.fdir1, unused);
    }
    contact.surface.motion1 = trackSpeed;
}

void setPlainSurface(dContact& contact)
{
    contact.surface.mode = dContactBounce | dContactSoftCFM;
    contact.surface.mu = 10.0;
    contact.surface.bounce = 0.5;
    contact.surface.bounce_vel = 0.0;
    contact.surface.soft_cfm = 0.01;
}

// How near the ground may come to a box's underside before the box is collided with it: the
// colliders report only geometries that touch, so this only covers rounding.
const double kUndersideMargin = 1e-4;

// A projectile that hit something, to be put where it hit.
struct BodyMove {
    WorldEntity* projectile;
    GLVector3<double> position;
};

// What the projectile rays found in one step.
struct RayTrace {
    TaskSimulationServer* simulation;
    std::vector<BodyMove> moves;
};

int elapsedTicks(int32_t from, int32_t to)
{
    int64_t elapsed = int64_t{to} - from;
    if (elapsed < 0)
        elapsed += kTickWrap;
    return static_cast<int>(elapsed);
}

} // namespace

TaskSimulationServer::TaskSimulationServer(Game& game, const std::vector<int>& bonusOccurrences)
    : TaskSimulationServer(game, bonusOccurrences, gGameClock, platform::ticks)
{
}

TaskSimulationServer::TaskSimulationServer(Game& game, const std::vector<int>& bonusOccurrences, GameClock& clock,
                                           TickSource realTicks)
    : mGame(game), mBonusOccurrences(bonusOccurrences), mClock(clock), mRealTicks(std::move(realTicks))
{
    createWorld();
}

TaskSimulationServer::~TaskSimulationServer()
{
    destroyWorld();
    gLog.debug() << "Number of simulation runs: " << sStepsRun << std::endl;
}

void TaskSimulationServer::createWorld()
{
    mWorld = dWorldCreate();
    dWorldSetGravity(mWorld, 0.0, 0.0, -gSettings.getFloat("gravity_constant"));
    dWorldSetCFM(mWorld, 1e-6);
    dWorldSetERP(mWorld, 0.8);
    dWorldSetContactSurfaceLayer(mWorld, 0.1);
    dWorldSetQuickStepNumIterations(mWorld, kQuickStepIterations);
    // Bodies take these when they are made.
    dWorldSetAutoDisableFlag(mWorld, 1);
    dWorldSetAutoDisableLinearThreshold(mWorld, kRestLinearSpeed);
    dWorldSetAutoDisableAngularThreshold(mWorld, kRestAngularSpeed);
    dWorldSetAutoDisableAverageSamplesCount(mWorld, kRestSamples);
    dWorldSetAutoDisableSteps(mWorld, kRestSteps);
    dWorldSetAutoDisableTime(mWorld, 0.0);

    mTopSpace = dSimpleSpaceCreate(nullptr);
    mStaticSpace = createStaticSpace(mTopSpace);
    mDynamicSpace = dHashSpaceCreate(mTopSpace);
    mStaticIndex = std::make_unique<StaticGeomIndex>(mStaticSpace);
    mTerrainSpace = dSimpleSpaceCreate(nullptr);
    mContactGroup = dJointGroupCreate(4096);

    buildTerrainGeoms();
    buildLandscapeGeoms();
}

// The static objects lie in a tree of squares over the map, so that a body or a ray is tested
// only against the objects near it, never against all of them.
dSpaceID TaskSimulationServer::createStaticSpace(dSpaceID parent) const
{
    const World* const world = mGame.getWorld();
    const Landscape* const landscape = world ? world->getLandscape() : nullptr;
    GLVector3<double> min(-kDefaultHalfSize, -kDefaultHalfSize, -kDefaultHalfSize);
    GLVector3<double> max(kDefaultHalfSize, kDefaultHalfSize, kDefaultHalfSize);
    if (landscape && landscape->getMinBounds().x < landscape->getMaxBounds().x
        && landscape->getMinBounds().y < landscape->getMaxBounds().y) {
        min = landscape->getMinBounds();
        max = landscape->getMaxBounds();
    }
    // Only x and y are split; anything outside the squares lives in the top one.
    const dVector3 centre = {(min.x + max.x) / 2.0, (min.y + max.y) / 2.0, (min.z + max.z) / 2.0, 0.0};
    const dVector3 halfSize = {(max.x - min.x) / 2.0, (max.y - min.y) / 2.0, std::fabs(max.z - min.z) / 2.0, 0.0};
    return dQuadTreeSpaceCreate(parent, centre, halfSize, kStaticTreeDepth);
}

void TaskSimulationServer::buildTerrainGeoms()
{
    const World* const world = mGame.getWorld();
    const Landscape* const landscape = world ? world->getLandscape() : nullptr;
    const PhysicalTerrain* const terrain =
        landscape ? dynamic_cast<const PhysicalTerrain*>(landscape->getTerrain()) : nullptr;
    if (!terrain)
        return;
    mTerrainShift = terrain->getBlockShift();
    mTerrainSpacingX = terrain->getSpacingX();
    mTerrainSpacingY = terrain->getSpacingY();
    mTerrain.resize(terrain->getBlocksX());
    for (int i = 0; i < terrain->getBlocksX(); ++i) {
        std::vector<TerrainMesh>& column = mTerrain[i];
        column.resize(terrain->getBlocksY());
        for (int j = 0; j < terrain->getBlocksY(); ++j) {
            const TerrainBlock& block = terrain->getBlock(i, j);
            TerrainMesh& mesh = column[j];
            terrain->getBlockRange(i, j, mesh.firstColumn, mesh.firstRow, mesh.columns, mesh.rows);
            mesh.vertices.assign(block.vertices.begin(), block.vertices.end());
            mesh.indices = block.indices;
            // The blocks are wound with their normals down; ODE's colliders take the winding
            // as the outside, and spheres and capsules touch only a mesh's outside.
            for (size_t triangle = 0; triangle + 2 < mesh.indices.size(); triangle += 3)
                std::swap(mesh.indices[triangle + 1], mesh.indices[triangle + 2]);
            mesh.data = dGeomTriMeshDataCreate();
            dGeomTriMeshDataBuildSingle(mesh.data, mesh.vertices.data(), 3 * sizeof(float), block.vertexCount,
                                        mesh.indices.data(), block.indexCount, 3 * sizeof(int));
            mesh.geometry = dCreateTriMesh(mTerrainSpace, mesh.data, nullptr, nullptr, nullptr);
            dGeomSetData(mesh.geometry, reinterpret_cast<void*>(kTerrainMark));
            dGeomTriMeshEnableTC(mesh.geometry, dSphereClass, 1);
            dGeomTriMeshEnableTC(mesh.geometry, dBoxClass, 1);
        }
    }
    mTerrainPoints = terrain->getGridPoints();
    mTerrainGrid.vertices = mTerrainPoints.data();
    mTerrainGrid.columns = terrain->getGridWidth();
    mTerrainGrid.rows = terrain->getGridHeight();
    mTerrainGrid.spacingX = mTerrainSpacingX;
    mTerrainGrid.spacingY = mTerrainSpacingY;
}

void TaskSimulationServer::buildLandscapeGeoms()
{
    const World* const world = mGame.getWorld();
    if (!world || !world->getLandscape())
        return;
    for (LandscapeEntity* entity : world->getLandscape()->getEntities()) {
        ServerPhysicsData* const data = new LandscapeEntityPhysicsData;
        data->build(entity->getId(), entity->getPosition(), entity->getOrientation(), *this);
        delete entity->getPhysicsData();
        entity->setPhysicsData(data);
    }
    // The index cannot see that one set of objects took the place of as many others.
    mStaticIndex->invalidate();
}

int TaskSimulationServer::terrainGeometryCount() const
{
    int count = 0;
    for (const std::vector<TerrainMesh>& column : mTerrain)
        count += static_cast<int>(column.size());
    return count;
}

void TaskSimulationServer::destroyWorld()
{
    releaseEntityBodies();
    dJointGroupDestroy(mContactGroup);
    for (std::vector<TerrainMesh>& column : mTerrain) {
        for (TerrainMesh& mesh : column) {
            // The library frees a mesh's temporal-coherence caches without the buffers their
            // entries hold; emptied first, the caches hold none (96 bytes a map otherwise).
            dGeomTriMeshClearTCCache(mesh.geometry);
            dGeomDestroy(mesh.geometry);
            dGeomTriMeshDataDestroy(mesh.data);
        }
    }
    mTerrain.clear();
    mTerrainGrid = TerrainGrid();
    mTerrainPoints.clear();
    for (const dGeomID ray : mRays)
        dGeomDestroy(ray);
    mRays.clear();
    dSpaceDestroy(mTerrainSpace);
    dSpaceDestroy(mTopSpace);
    dWorldDestroy(mWorld);
}

void TaskSimulationServer::releaseEntityBodies()
{
    const World* const world = mGame.getWorld();
    if (!world)
        return;
    for (WorldEntity* entity : world->getEntities()) {
        ServerPhysicsData* const data = entity->getPhysicsData();
        if (!data)
            continue;
        for (const dBodyID body : data->bodies())
            delete recordOf(body);
        delete data;
        entity->setPhysicsData(nullptr);
    }
    mBonusBoxIds.clear();
    mProjectileIds.clear();
}

void TaskSimulationServer::reset()
{
    Task::reset();
    mSimulatedTime = mClock.getTime();
    mTickDelay = gSettings.getInt("server_simulation_tick_delay");
    mStepSize = gSettings.getFloat("ode_step_size");
    mMaxStepMultiply = gSettings.getInt("max_step_multiply");
    mMaxCpuPercentage = gSettings.getInt("max_cpu_percentage");
    mBasicTankWeight = gSettings.getInt("basic_tank_weight");
    mCurrentMultiple = 1;
    mCurrentTick = mTickDelay;
    mCurrentStepSize = mStepSize;
    mSteppingTime = 0;
    mStepCount = 0;
    // "Now" for whatever happens before the first step (a tank made by a command queued across
    // the map change, a map started paused): a stale 0 would put a reload or an expiry up to
    // 2^31 ms away once the game time is past 2^31.
    mClock.simulationTime = mSimulatedTime;
}

void TaskSimulationServer::advance(double, int32_t)
{
    // Both are stamps that wrap (gameTimeSpan); the simulation is never 2^31 ms behind, as it
    // sets the clock back when it cannot catch up.
    int behind = gameTimeSpan(mSimulatedTime, mClock.getTime());
    if (behind < mCurrentTick)
        return;
    for (int round = 0; round < 2 && behind >= mCurrentTick; ++round) {
        const int tick = mCurrentTick;
        const int32_t started = mRealTicks();
        mClock.simulationTime = mSimulatedTime;
        step(tick, mSimulatedTime);
        mSimulatedTime = gameTimeAfter(mSimulatedTime, tick);
        behind -= tick;
        mSteppingTime += elapsedTicks(started, mRealTicks());
        ++mStepCount;
        if (mStepCount % 100 == 0)
            checkLoad();
    }
    // Two steps a cycle did not catch up: the game time waits for the simulation rather than
    // letting it fall behind without end.
    if (behind >= mCurrentTick)
        mClock.setGameTime(mSimulatedTime);
}

void TaskSimulationServer::checkLoad()
{
    const int average = mSteppingTime / mStepCount;
    const double speed = mClock.isPaused() ? 0.0 : mClock.speed();
    const double budget = mCurrentTick * speed;
    if (std::fabs(budget) >= kTolerance) {
        // The stepping time of 100 steps over one tick's budget: a percentage of the budget.
        const double load = mSteppingTime / budget;
        const char* change = nullptr;
        if (load > mMaxCpuPercentage && mCurrentMultiple < mMaxStepMultiply) {
            ++mCurrentMultiple;
            change = "Increasing mCurrentMultiple to ";
        } else if (load < mMaxCpuPercentage / 2 && mCurrentMultiple > 1) {
            --mCurrentMultiple;
            change = "Decreasing mCurrentMultiple to ";
        }
        if (change) {
            gLog.info() << "simulation takes: " << static_cast<double>(average) << " ms" << std::endl;
            gLog.info() << change << mCurrentMultiple << std::endl;
            mCurrentTick = mTickDelay * mCurrentMultiple;
            mCurrentStepSize = mCurrentMultiple * mStepSize;
        }
    }
    mSteppingTime = 0;
    mStepCount = 0;
}

void TaskSimulationServer::step(double tick, int time)
{
    stopRemovedPlayersTanks();
    clearTrackContacts();
    fireWeapons(time);
    applyPendingVelocities();
    const double factor = tick / (mCurrentStepSize * 1000.0);
    wakeDrivenTanks(factor);

    collideWithStaticWorld();
    collideMovingBodies();

    for (WorldEntity* entity : mGame.getWorld()->getEntities()) {
        if (entity->getTypeCode() == kEntityTank)
            driveTank(static_cast<Tank&>(*entity), factor);
    }
    dWorldQuickStep(mWorld, mCurrentStepSize);
    dJointGroupEmpty(mContactGroup);

    traceProjectiles();
    applyExplosionDamage();
    copyBodiesToEntities();
    removeFinishedEntities();
    removeLeavingPlayers();
    updateEntities(time);
    spawnBonuses(tick);
    recordHistory(time);
    ++sStepsRun;
}

std::vector<int> TaskSimulationServer::entityIds() const
{
    std::vector<int> ids;
    for (const WorldEntity* entity : mGame.getWorld()->getEntities())
        ids.push_back(entity->getId());
    return ids;
}

void TaskSimulationServer::stopRemovedPlayersTanks()
{
    for (Player* player : mGame.getPlayers()) {
        if (player->removed && player->tank)
            clearControls(*player->tank);
    }
}

void TaskSimulationServer::clearTrackContacts()
{
    for (const WorldEntity* entity : mGame.getWorld()->getEntities()) {
        // Only tanks have tracks; the projectiles, many and short-lived, are passed over.
        if (entity->getTypeCode() != kEntityTank)
            continue;
        const ServerPhysicsData* const data = entity->getPhysicsData();
        if (!data)
            continue;
        for (const dBodyID body : data->bodies()) {
            PhysicsBodyData* const record = recordOf(body);
            // A resting track still stands where its last contacts put it.
            if (record && record->track == 1 && isAwake(body))
                record->onGround = 0;
        }
    }
}

void TaskSimulationServer::fireWeapons(int time)
{
    struct Shot {
        GLVector3<double> muzzle;
        GLQuaternion orientation;
        int projectile;
        int owner;
    };
    std::vector<Shot> shots;
    World& world = *mGame.getWorld();
    const TerrainBase* const terrain = world.getLandscape()->getTerrain();
    const GLVector3<double> extents = getTerrainExtents(terrain);

    for (WorldEntity* entity : world.getEntities()) {
        if (entity->getTypeCode() != kEntityTank)
            continue;
        Tank& tank = static_cast<Tank&>(*entity);
        if (tank.getHitPoints() < 1)
            clearControls(tank);
        // Only a tank about to fire needs its muzzle, which costs a few turns to work out.
        if (!tank.isControlActive(kControlFire) || tank.getCurrentProjectile() == -1 || !tank.getOwner())
            continue;
        Shot shot;
        tank.getFiringPoint(shot.orientation, shot.muzzle);
        const GLVector3<double>& muzzle = shot.muzzle;
        // A gun buried in a hill does not fire; off the terrain there is nothing to bury it in.
        const bool overTerrain = 0.0 < muzzle.x && muzzle.x < extents.x && 0.0 < muzzle.y && muzzle.y < extents.y;
        if (overTerrain && getTerrainHeight(terrain, muzzle.x, muzzle.y) >= muzzle.z)
            continue;
        shot.projectile = tank.tryFire(time);
        if (shot.projectile == -1)
            continue;
        shot.owner = tank.getOwner()->id;
        shots.push_back(shot);
    }

    for (const Shot& shot : shots) {
        EntityCreationParams params;
        params.world = &world;
        params.position = shot.muzzle;
        params.orientation = shot.orientation;
        params.definitionId = shot.projectile;
        params.playerId = shot.owner;
        params.entityId = 0;
        world.createProjectile(params);
    }
}

void TaskSimulationServer::applyPendingVelocities()
{
    for (WorldEntity* entity : mGame.getWorld()->getEntities()) {
        if (!entity->isVelocityPending())
            continue;
        const GLVector3<double>& velocity = entity->getVelocity();
        if (const ServerPhysicsData* const data = entity->getPhysicsData()) {
            for (const dBodyID body : data->bodies()) {
                dBodyEnable(body);
                dBodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
            }
        }
        entity->setVelocityPending(false);
    }
}

// A tank whose driver holds a pedal or a turn, or that still rolls on its tracks' speed,
// moves in this step even if it was resting. A coasting tank's speed never settles at 0: it
// swings about 0 by less than half a step's acceleration, which moves nothing.
void TaskSimulationServer::wakeDrivenTanks(double factor)
{
    for (WorldEntity* entity : mGame.getWorld()->getEntities()) {
        if (entity->getTypeCode() != kEntityTank)
            continue;
        const Tank& tank = static_cast<const Tank&>(*entity);
        const TankPhysicsData* const data = static_cast<const TankPhysicsData*>(tank.getPhysicsData());
        if (!data || data->bodies().empty() || isAwake(data->mainBody()))
            continue;
        const bool driven = tank.isControlActive(kControlForward) || tank.isControlActive(kControlBack)
                         || tank.isControlActive(kControlLeft) || tank.isControlActive(kControlRight)
                         || std::fabs(data->driveSpeed) > 0.5 * driveAcceleration(tank, factor);
        if (driven)
            wake(tank);
    }
}

// Each moving geometry against the static world: the static tree offers only the objects near
// it, the terrain's grid only the blocks under it, and resting bodies are not asked at all.
void TaskSimulationServer::collideWithStaticWorld()
{
    const int count = dSpaceGetNumGeoms(mDynamicSpace);
    for (int index = 0; index < count; ++index) {
        const dGeomID geometry = dSpaceGetGeom(mDynamicSpace, index);
        if (isAwake(dGeomGetBody(geometry))) {
            mStaticIndex->collide2(geometry, this, nearCallback);
            collideWithTerrain(geometry);
        }
    }
}

void TaskSimulationServer::gatherMovingBoxes()
{
    mSweep.clear();
    const int count = dSpaceGetNumGeoms(mDynamicSpace);
    for (int index = 0; index < count; ++index) {
        SweepEntry entry;
        entry.geometry = dSpaceGetGeom(mDynamicSpace, index);
        if (!dGeomIsEnabled(entry.geometry))
            continue;
        dGeomGetAABB(entry.geometry, entry.box);
        // A body thrown to infinity or to no number meets nothing (and would upset the order).
        bool finite = true;
        for (const dReal bound : entry.box)
            finite = finite && std::isfinite(bound);
        if (!finite)
            continue;
        entry.body = dGeomGetBody(entry.geometry);
        mSweep.push_back(entry);
    }
}

// The moving geometries against each other. A sweep along x over their boxes finds the pairs
// whose boxes overlap, as the dynamic space's own hash would, without the table that space
// builds and frees at every collision.
void TaskSimulationServer::collideMovingBodies()
{
    gatherMovingBoxes();
    std::sort(mSweep.begin(), mSweep.end(),
              [](const SweepEntry& a, const SweepEntry& b) { return a.box[0] < b.box[0]; });
    for (size_t i = 0; i < mSweep.size(); ++i) {
        const SweepEntry& first = mSweep[i];
        for (size_t j = i + 1; j < mSweep.size() && mSweep[j].box[0] <= first.box[1]; ++j) {
            const SweepEntry& second = mSweep[j];
            // The shapes of one body never meet each other.
            if (first.body && first.body == second.body)
                continue;
            if (first.box[2] > second.box[3] || second.box[2] > first.box[3] || first.box[4] > second.box[5]
                || second.box[4] > first.box[5])
                continue;
            collide(first.geometry, second.geometry);
        }
    }
}

void TaskSimulationServer::collideWithTerrain(dGeomID geometry)
{
    dReal box[6];
    dGeomGetAABB(geometry, box);
    if (dGeomGetClass(geometry) == dCapsuleClass) {
        collideCapsuleWithTerrain(geometry, box);
        return;
    }
    Underside underside;
    const bool isBox = boxUnderside(geometry, underside);
    forEachTerrainBlockUnder(box, isBox ? &underside : nullptr,
                             [this, geometry](const TerrainMesh& block) { collide(geometry, block.geometry); });
}

// A track's capsule meets each block under it as the collision library's mesh collider would
// have it, through the block's cells in the grid.
void TaskSimulationServer::collideCapsuleWithTerrain(dGeomID capsule, const dReal* box)
{
    forEachTerrainBlockUnder(box, nullptr, [this, capsule](const TerrainMesh& block) {
        const CellRange cells{block.firstColumn, block.firstColumn + block.columns - 2, block.firstRow,
                              block.firstRow + block.rows - 2};
        dContact contacts[kMaxContacts];
        const int found = collideCapsuleWithGrid(mTerrainGrid, cells, capsule, block.geometry, &contacts[0].geom,
                                                 kMaxContacts, sizeof(dContact));
        attachContacts(capsule, block.geometry, contacts, found);
    });
}

template <typename Visit>
void TaskSimulationServer::forEachTerrainBlockUnder(const dReal* box, const Underside* underside, Visit visit) const
{
    if (mTerrain.empty())
        return;
    if (!(std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3])))
        return;
    // The samples the box covers (a sample's cells reach one sample further on each side),
    // kept to one sample beyond the grid: a box far off the map would not fit an int.
    const auto sampleAt = [](double place, int samples) {
        return static_cast<int>(std::clamp(place, -1.0, static_cast<double>(samples)));
    };
    const int firstColumn = sampleAt(std::floor(box[0] / mTerrainSpacingX), mTerrainGrid.columns);
    const int lastColumn = sampleAt(std::ceil(box[1] / mTerrainSpacingX), mTerrainGrid.columns);
    const int firstRow = sampleAt(std::floor(box[2] / mTerrainSpacingY), mTerrainGrid.rows);
    const int lastRow = sampleAt(std::ceil(box[3] / mTerrainSpacingY), mTerrainGrid.rows);
    const int blocksX = static_cast<int>(mTerrain.size());
    const int blocksY = static_cast<int>(mTerrain.front().size());
    const int lastSide = (1 << mTerrainShift);
    // Blocks share their border samples, so a sample on a border belongs to both.
    const int firstI = std::max(0, (firstColumn - 1) >> mTerrainShift);
    const int lastI = std::min(blocksX - 1, lastColumn >> mTerrainShift);
    const int firstJ = std::max(0, (firstRow - 1) >> mTerrainShift);
    const int lastJ = std::min(blocksY - 1, lastRow >> mTerrainShift);
    for (int i = firstI; i <= lastI; ++i) {
        for (int j = firstJ; j <= lastJ; ++j) {
            const TerrainMesh& mesh = mTerrain[i][j];
            const int column0 = std::max(firstColumn, mesh.firstColumn);
            const int column1 = std::min(lastColumn, mesh.firstColumn + std::min(lastSide, mesh.columns - 1));
            const int row0 = std::max(firstRow, mesh.firstRow);
            const int row1 = std::min(lastRow, mesh.firstRow + std::min(lastSide, mesh.rows - 1));
            if (column0 > column1 || row0 > row1)
                continue;
            // The ground under the box lies within its samples' heights: a box above the
            // highest of them touches nothing here.
            float highest = -1e30f;
            for (int row = row0; row <= row1; ++row) {
                const float* const vertex = &mesh.vertices[3 * ((row - mesh.firstRow) * mesh.columns
                                                                 + (column0 - mesh.firstColumn))];
                for (int column = 0; column <= column1 - column0; ++column)
                    highest = std::max(highest, vertex[3 * column + 2]);
            }
            if (box[4] > highest)
                continue;
            // Likewise a geometry above the plane of its underside: every triangle of these
            // cells lies below that plane when all their samples do. This holds a hull that
            // rides on its tracks over a slope, whose box reaches below the samples uphill.
            if (underside) {
                double highestAlong = -1e300;
                for (int row = row0; row <= row1; ++row) {
                    const float* const vertex = &mesh.vertices[3 * ((row - mesh.firstRow) * mesh.columns
                                                                     + (column0 - mesh.firstColumn))];
                    for (int column = 0; column <= column1 - column0; ++column) {
                        const float* const v = vertex + 3 * column;
                        highestAlong = std::max(highestAlong, underside->up[0] * v[0] + underside->up[1] * v[1]
                                                                  + underside->up[2] * v[2]);
                    }
                }
                if (highestAlong < underside->level - kUndersideMargin)
                    continue;
            }
            visit(mesh);
        }
    }
}

bool TaskSimulationServer::boxUnderside(dGeomID geometry, Underside& underside)
{
    if (dGeomGetClass(geometry) != dBoxClass)
        return false;
    // A body's shapes sit at their offsets from it: these are the world's place and turn.
    const dReal* const centre = dGeomGetPosition(geometry);
    const dReal* const rotation = dGeomGetRotation(geometry);
    dVector3 sides;
    dGeomBoxGetLengths(geometry, sides);
    // The box's axis nearest the world's up, turned upwards: the face it points away from is
    // the underside.
    int nearest = 0;
    for (int axis = 1; axis < 3; ++axis) {
        if (std::fabs(rotation[8 + axis]) > std::fabs(rotation[8 + nearest]))
            nearest = axis;
    }
    const double sign = rotation[8 + nearest] < 0.0 ? -1.0 : 1.0;
    for (int axis = 0; axis < 3; ++axis)
        underside.up[axis] = sign * rotation[4 * axis + nearest];
    underside.level = underside.up[0] * centre[0] + underside.up[1] * centre[1] + underside.up[2] * centre[2]
                    - sides[nearest] / 2.0;
    return std::isfinite(underside.level);
}

void TaskSimulationServer::nearCallback(void* data, dGeomID first, dGeomID second)
{
    static_cast<TaskSimulationServer*>(data)->collide(first, second);
}

WorldEntity* TaskSimulationServer::entityOfBody(dBodyID body) const
{
    const PhysicsBodyData* const record = recordOf(body);
    return record ? mGame.getWorld()->getEntity(record->entityId) : nullptr;
}

void TaskSimulationServer::collide(dGeomID first, dGeomID second)
{
    if (dGeomIsSpace(first) || dGeomIsSpace(second)) {
        dSpaceCollide2(first, second, this, nearCallback);
        return;
    }
    const dBodyID firstBody = dGeomGetBody(first);
    const dBodyID secondBody = dGeomGetBody(second);
    // Resting bodies lie still against the static world and against each other.
    if (!isAwake(firstBody) && !isAwake(secondBody))
        return;
    if (firstBody && secondBody && dAreConnectedExcluding(firstBody, secondBody, dJointTypeContact))
        return;
    // A track touches only static geometry.
    const bool firstIsTrack = isTrack(firstBody);
    const bool secondIsTrack = isTrack(secondBody);
    if ((firstIsTrack && secondBody) || (secondIsTrack && firstBody))
        return;
    WorldEntity* const firstEntity = entityOfBody(firstBody);
    WorldEntity* const secondEntity = entityOfBody(secondBody);
    // Projectiles meet things through their rays.
    if ((firstEntity && firstEntity->getTypeCode() == kEntityProjectile)
        || (secondEntity && secondEntity->getTypeCode() == kEntityProjectile))
        return;

    dContact contacts[kMaxContacts];
    const int found = dCollide(first, second, kMaxContacts, &contacts[0].geom, sizeof(dContact));
    attachContacts(first, second, contacts, found);
}

void TaskSimulationServer::attachContacts(dGeomID first, dGeomID second, dContact* contacts, int found)
{
    const int count = found > 0 ? keepSpreadContacts(contacts, found) : found;
    const double share = count > 0 ? static_cast<double>(count) / found : 1.0;
    if (count <= 0)
        return;
    const dBodyID firstBody = dGeomGetBody(first);
    const dBodyID secondBody = dGeomGetBody(second);
    const bool firstIsTrack = isTrack(firstBody);
    const bool secondIsTrack = isTrack(secondBody);
    WorldEntity* const firstEntity = entityOfBody(firstBody);
    WorldEntity* const secondEntity = entityOfBody(secondBody);

    if (firstIsTrack || secondIsTrack) {
        const dBodyID track = firstIsTrack ? firstBody : secondBody;
        recordOf(track)->onGround = 1;
        WorldEntity* const owner = firstIsTrack ? firstEntity : secondEntity;
        double trackSpeed = 0.0;
        GLVector3<double> forward(1.0, 0.0, 0.0);
        if (owner && owner->getTypeCode() == kEntityTank) {
            forward = owner->getOrientation().rotate(forward);
            const TankPhysicsData* const tank = static_cast<const TankPhysicsData*>(owner->getPhysicsData());
            trackSpeed = track == tank->leftTrack() ? tank->leftTrackSpeed : tank->rightTrackSpeed;
        }
        for (int i = 0; i < count; ++i)
            setTrackSurface(contacts[i], forward, trackSpeed, share);
    } else {
        for (int i = 0; i < count; ++i)
            setPlainSurface(contacts[i]);
    }
    for (int i = 0; i < count; ++i)
        dJointAttach(dJointCreateContact(mWorld, mContactGroup, &contacts[i]), firstBody, secondBody);

    const GLVector3<double> position = toVector(contacts[0].geom.pos);
    const GLVector3<double> normal = toVector(contacts[0].geom.normal);
    if (firstEntity && secondEntity) {
        firstEntity->handleCollisionWEntityServer(secondEntity->getId(), position, normal);
        secondEntity->handleCollisionWEntityServer(firstEntity->getId(), position, normal);
    } else if (firstEntity) {
        firstEntity->handleCollisionLandscapeServer(position, normal);
    } else if (secondEntity) {
        secondEntity->handleCollisionLandscapeServer(position, normal);
    }
}

void TaskSimulationServer::driveTank(Tank& tank, double factor)
{
    TankPhysicsData* const data = static_cast<TankPhysicsData*>(tank.getPhysicsData());
    if (!data)
        return;
    if (tank.getHitPoints() < 1)
        clearControls(tank);

    double speed = data->driveSpeed;
    // The tracks run at the speed of the last step: the change below shows in the next one.
    data->leftTrackSpeed = speed;
    data->rightTrackSpeed = speed;

    const double maxSpeed = tank.getMaxSpeed() * factor;
    const double acceleration = driveAcceleration(tank, factor);
    const bool forward = tank.isControlActive(kControlForward);
    const bool back = tank.isControlActive(kControlBack);
    if (forward)
        speed = std::min(speed + acceleration, maxSpeed);
    if (back)
        speed = std::max(speed - acceleration, -maxSpeed);
    if (!forward && !back) {
        const double sign = std::fabs(speed) < kTolerance ? 0.0 : (speed > 0.0 ? 1.0 : -1.0);
        speed -= acceleration * 0.5 * sign;
    }
    data->driveSpeed = speed;

    const double turn = tank.getTurningDeltaSpeed();
    const bool left = tank.isControlActive(kControlLeft);
    const bool right = tank.isControlActive(kControlRight);
    if (left && !right) {
        data->leftTrackSpeed = speed - 0.2 * turn;
        data->rightTrackSpeed = speed + turn;
    } else if (right && !left) {
        data->leftTrackSpeed = speed + turn;
        data->rightTrackSpeed = speed - 0.2 * turn;
    }
}

void TaskSimulationServer::traceProjectiles()
{
    World& world = *mGame.getWorld();
    size_t made = 0;
    for (const int id : mProjectileIds) {
        WorldEntity* const entity = world.getEntity(id);
        if (!entity || static_cast<Projectile*>(entity)->hasHit())
            continue;
        const ServerPhysicsData* const data = entity->getPhysicsData();
        if (!data || !data->mainBody())
            continue;
        // From where the step began to where the body is now.
        const GLVector3<double>& from = entity->getPosition();
        const GLVector3<double> path = toVector(dBodyGetPosition(data->mainBody())) - from;
        const double length = path.length();
        // ODE cannot aim a ray without a direction.
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        if (made == mRays.size())
            mRays.push_back(dCreateRay(nullptr, length));
        const dGeomID ray = mRays[made];
        dGeomRaySetLength(ray, length);
        dGeomRaySet(ray, from.x, from.y, from.z, path.x, path.y, path.z);
        dGeomSetData(ray, entity);
        ++made;
    }
    if (made == 0)
        return;
    RayTrace trace{this, {}};
    // The moving geometries' boxes where the quick step left them, once for all rays.
    gatherMovingBoxes();
    sortSweepByLeftSide();
    // Each ray against what its box meets: the moving bodies first, then the static world.
    // The newest ray goes first, as it always has (a space lists the geometry added last
    // first): where one projectile meets several things, the last one met is where it stays.
    for (size_t index = made; index-- > 0;) {
        const dGeomID ray = mRays[index];
        dReal box[6];
        dGeomGetAABB(ray, box);
        for (const int entry : movingBoxesMeeting(box))
            rayCallback(&trace, ray, mSweep[entry].geometry);
        mStaticIndex->collide2(ray, &trace, rayCallback);
        forEachTerrainBlockUnder(box, nullptr, [&trace, ray](const TerrainMesh& block) {
            rayCallback(&trace, ray, block.geometry);
        });
    }
    // The blast of this step starts where the projectile hit, not where the step began.
    for (const BodyMove& move : trace.moves) {
        const dBodyID body = move.projectile->getPhysicsData()->mainBody();
        dBodySetPosition(body, move.position.x, move.position.y, move.position.z);
        move.projectile->setPosition(move.position);
    }
}

void TaskSimulationServer::sortSweepByLeftSide()
{
    mSweepByLeft.resize(mSweep.size());
    mWidestSweepBox = 0.0;
    for (size_t i = 0; i < mSweep.size(); ++i) {
        mSweepByLeft[i] = static_cast<int>(i);
        mWidestSweepBox = std::max(mWidestSweepBox, mSweep[i].box[1] - mSweep[i].box[0]);
    }
    std::sort(mSweepByLeft.begin(), mSweepByLeft.end(),
              [this](int a, int b) { return mSweep[a].box[0] < mSweep[b].box[0]; });
}

const std::vector<int>& TaskSimulationServer::movingBoxesMeeting(const dReal* box)
{
    mMeeting.clear();
    // A box that reaches the given one starts at most the widest box's width to the left of
    // it (with room for rounding).
    const double leftmost = box[0] - mWidestSweepBox - 1.0;
    auto it = std::lower_bound(mSweepByLeft.begin(), mSweepByLeft.end(), leftmost,
                               [this](int entry, double left) { return mSweep[entry].box[0] < left; });
    for (; it != mSweepByLeft.end() && mSweep[*it].box[0] <= box[1]; ++it) {
        if (boxesOverlap(box, mSweep[*it].box))
            mMeeting.push_back(*it);
    }
    // In the dynamic space's order, as they are met.
    std::sort(mMeeting.begin(), mMeeting.end());
    return mMeeting;
}

void TaskSimulationServer::rayCallback(void* data, dGeomID first, dGeomID second)
{
    if (dGeomIsSpace(first) || dGeomIsSpace(second)) {
        dSpaceCollide2(first, second, data, rayCallback);
        return;
    }
    RayTrace& trace = *static_cast<RayTrace*>(data);
    const dBodyID firstBody = dGeomGetBody(first);
    const dBodyID secondBody = dGeomGetBody(second);
    if (isTrack(firstBody) || isTrack(secondBody))
        return;
    const TaskSimulationServer& simulation = *trace.simulation;
    WorldEntity* const firstEntity = simulation.entityOfBody(firstBody);
    WorldEntity* const secondEntity = simulation.entityOfBody(secondBody);
    if ((firstEntity && firstEntity->getTypeCode() == kEntityProjectile)
        || (secondEntity && secondEntity->getTypeCode() == kEntityProjectile))
        return;

    const bool firstIsRay = dGeomGetClass(first) == dRayClass;
    if (!firstIsRay && dGeomGetClass(second) != dRayClass)
        return;
    const dGeomID ray = firstIsRay ? first : second;
    const dGeomID target = firstIsRay ? second : first;
    WorldEntity* const targetEntity = firstIsRay ? secondEntity : firstEntity;
    // The ray first, so that the normal points out of the surface hit.
    dContactGeom contact;
    if (dCollide(ray, target, 1, &contact, sizeof(dContactGeom)) < 1)
        return;

    WorldEntity* const projectile = static_cast<WorldEntity*>(dGeomGetData(ray));
    const GLVector3<double> position = toVector(contact.pos);
    const GLVector3<double> normal = toVector(contact.normal);
    trace.moves.push_back({projectile, position});
    if (targetEntity) {
        wake(*targetEntity);
        targetEntity->handleCollisionProjectileServer(projectile->getId(), position, normal);
        targetEntity->handleCollisionWEntityServer(projectile->getId(), position, normal);
        projectile->handleCollisionWEntityServer(targetEntity->getId(), position, normal);
    } else {
        projectile->handleCollisionLandscapeServer(position, normal);
    }
}

void TaskSimulationServer::applyExplosionDamage()
{
    World& world = *mGame.getWorld();
    const std::vector<int> projectiles(mProjectileIds.begin(), mProjectileIds.end());
    for (const int id : projectiles) {
        const Projectile* const projectile = static_cast<const Projectile*>(world.getEntity(id));
        if (!projectile || !projectile->hasHit())
            continue;
        const ProjectileParams& params = gGameParameters.getProjectileParams(projectile->getProjectileDefinitionId());
        if (std::fabs(params.radius) < kTolerance)
            applyDirectHit(*projectile);
        else
            applyBlast(*projectile);
    }
}

void TaskSimulationServer::applyDirectHit(const Projectile& projectile)
{
    const int hitId = projectile.getHitEntityId();
    if (hitId <= 0)
        return;
    WorldEntity* const hit = mGame.getWorld()->getEntity(hitId);
    if (!hit)
        return;
    const ProjectileParams& params = gGameParameters.getProjectileParams(projectile.getProjectileDefinitionId());
    hit->takeDamage(directHitDamage(params.damage_min, params.damage_max), params.piercing);
    hit->checkDeath(projectile.getOwner());
}

void TaskSimulationServer::applyBlast(const Projectile& projectile)
{
    World& world = *mGame.getWorld();
    const ProjectileParams& params = gGameParameters.getProjectileParams(projectile.getProjectileDefinitionId());
    const GLVector3<double> centre = projectile.getPosition();

    // Deaths may drop bonus boxes, which may push old ones out of the world.
    for (const int id : entityIds()) {
        if (id == projectile.getId())
            continue;
        WorldEntity* const entity = world.getEntity(id);
        if (!entity)
            continue;
        const GLVector3<double> offset = entity->getPosition() - centre;
        const double distance = offset.length();
        double value = 0.0;
        // An entity thrown to no number takes no damage that could be counted.
        if (!blastDamage(params.radius, projectile.getDamage(), distance, value) || !std::isfinite(value))
            continue;
        gLog.debug() << "Giving damage: " << value << std::endl;
        entity->takeDamage(static_cast<int>(value), params.piercing);
        entity->checkDeath(projectile.getOwner());

        // At the centre there is no direction to push in.
        if (!(distance > 0.0))
            continue;
        const GLVector3<double> force = offset / distance * (value * 0.4);
        gLog.debug() << "Applying force ( " << force.x << ", " << force.y << ", " << force.z << " )" << std::endl;
        const ServerPhysicsData* const data = entity->getPhysicsData();
        if (data && data->mainBody()) {
            dBodyEnable(data->mainBody());
            dBodyAddForce(data->mainBody(), force.x, force.y, force.z);
        }
    }
}

void TaskSimulationServer::copyBodiesToEntities()
{
    for (WorldEntity* entity : mGame.getWorld()->getEntities()) {
        const ServerPhysicsData* const data = entity->getPhysicsData();
        if (!data || data->bodies().empty())
            continue;
        const dBodyID body = data->bodies().front();
        entity->setVelocity(toVector(dBodyGetLinearVel(body)));
        entity->setPosition(toVector(dBodyGetPosition(body)));
        const dReal* const q = dBodyGetQuaternion(body);
        entity->setOrientation(GLQuaternion(q[0], q[1], q[2], q[3]).normalized());
    }
}

void TaskSimulationServer::removeFinishedEntities()
{
    World& world = *mGame.getWorld();
    const Landscape& landscape = *world.getLandscape();
    std::vector<int> finished;
    for (const int id : entityIds()) {
        WorldEntity* const entity = world.getEntity(id);
        if (!entity)
            continue;
        if (entity->isDestroyed()) {
            finished.push_back(id);
        } else if (!isInside(entity->getPosition(), landscape.getMinBounds(), landscape.getMaxBounds())) {
            entity->handleOutOfBounds();
            finished.push_back(id);
        }
    }
    for (const int id : finished)
        world.deleteObject(id);
}

void TaskSimulationServer::removeLeavingPlayers()
{
    std::vector<int> leaving;
    for (const Player* player : mGame.getPlayers()) {
        if (player->removed)
            leaving.push_back(player->id);
    }
    for (const int id : leaving)
        mGame.removePlayer(id);
}

void TaskSimulationServer::updateEntities(int time)
{
    World& world = *mGame.getWorld();
    // Bonuses that expire may drop boxes, which may push old ones out of the world.
    for (const int id : entityIds()) {
        if (WorldEntity* const entity = world.getEntity(id))
            entity->update(time);
    }
}

void TaskSimulationServer::spawnBonuses(double tick)
{
    World& world = *mGame.getWorld();
    if (mGame.getMapParams().max_bonus_boxes <= 0)
        return;
    const TerrainBase* const terrain = world.getLandscape()->getTerrain();
    // A bonus of c boxes in ten minutes comes with the chance c / steps in ten minutes each step.
    const int steps = static_cast<int>(600000 / tick);
    const double scale = 32767.0 / steps;
    const std::vector<BonusParams>& bonuses = gGameParameters.bonuses();
    for (int id = 0; id < static_cast<int>(bonuses.size()); ++id) {
        const int occurrences = id < static_cast<int>(mBonusOccurrences.size()) ? mBonusOccurrences[id] : 0;
        if (static_cast<int>(platform::random15() / scale) >= occurrences)
            continue;
        const GLVector3<double> extents = getTerrainExtents(terrain);
        // Ten units from every edge.
        const int x = static_cast<int>(platform::random15() / (32767.0 / (extents.x - 20.0))) + 10;
        const int y = static_cast<int>(platform::random15() / (32767.0 / (extents.y - 20.0))) + 10;
        const int z = static_cast<int>(getTerrainHeight(terrain, x, y)) + 20;
        BonusBoxCreationParams params;
        params.world = &world;
        params.position = GLVector3<double>(x, y, z);
        params.withBonus = true;
        params.entityId = 0;
        world.createBonusBox(id, params);
    }
}

void TaskSimulationServer::recordHistory(int time)
{
    for (WorldEntity* entity : mGame.getWorld()->getEntities()) {
        entity->createHistoryPoint(time);
        entity->pushHistory();
    }
}

void TaskSimulationServer::onEntityAdded(WorldEntity* entity)
{
    addEntityBody(entity);
}

void TaskSimulationServer::onEntityRemoved(WorldEntity* entity)
{
    removeEntityBody(entity);
}

void TaskSimulationServer::addEntityBody(WorldEntity* entity)
{
    ServerPhysicsData* const data =
        entity->getTypeCode() == kEntityTank ? new TankPhysicsData : new ServerPhysicsData;
    data->build(entity->getId(), entity->getPosition(), entity->getOrientation(), *this);
    entity->setPhysicsData(data);

    if (entity->getTypeCode() == kEntityBonusBox) {
        mBonusBoxIds.push_back(entity->getId());
        // The box being added always stays: its creator is still holding it.
        const size_t limit = static_cast<size_t>(std::max(1, mGame.getMapParams().max_bonus_boxes));
        while (mBonusBoxIds.size() > limit) {
            const int oldest = mBonusBoxIds.front();
            mBonusBoxIds.pop_front();
            mGame.getWorld()->deleteBonusBox(oldest, true);
        }
    } else if (entity->getTypeCode() == kEntityProjectile) {
        mProjectileIds.push_back(entity->getId());
    }
}

void TaskSimulationServer::removeEntityBody(WorldEntity* entity)
{
    if (ServerPhysicsData* const data = entity->getPhysicsData()) {
        for (const dBodyID body : data->bodies()) {
            if (PhysicsBodyData* const record = recordOf(body)) {
                for (const dGeomID geometry : record->geometries)
                    dGeomDestroy(geometry);
                delete record;
            }
            dBodyDestroy(body);
        }
        for (const dJointID joint : data->joints())
            dJointDestroy(joint);
        delete data;
        entity->setPhysicsData(nullptr);
    }
    if (entity->getTypeCode() == kEntityBonusBox)
        mBonusBoxIds.remove(entity->getId());
    else if (entity->getTypeCode() == kEntityProjectile)
        mProjectileIds.remove(entity->getId());
}
