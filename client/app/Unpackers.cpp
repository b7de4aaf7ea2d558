/*
 * Turns a received game state into events on the client's queue. Each worker takes one part of the
 * state, checks or cleans it where needed, and pushes events through the UnpackerManager, which
 * forwards them to the EventQueue; the world changes when those events are applied, not here.
 * createAggregate builds one BasicHistoryUnpacker, which holds the other twelve workers as
 * members. The priorities given to the constructors put new players, tanks and other objects (80
 * to 100) ahead of changes (200), with deletions (290 and 300) last.
 */
#include "client/app/Unpackers.h"

#include "client/app/Events.h"
#include "client/app/ServerInput.h"
#include "foundation/Log.h"
#include "foundation/TextSanitizer.h"
#include "model/EventQueue.h"

#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// One event of its kind for every element of one sequence of the state, in sequence order.
template <typename Sequence>
class HelperUnpackerWorker : public UnpackerWorker {
public:
    HelperUnpackerWorker(UnpackerManager& manager, int32_t priority) : UnpackerWorker(manager, priority) {}

    void process(NETGameState& state) override
    {
        const Sequence& elements = select(state);
        for (CORBA::ULong index = 0; index < elements.length(); ++index) {
            // A refused record costs only itself: the loop goes on, so the usable records of the
            // same state still arrive in their order.
            if (isUsable(elements[index]))
                mManager.push(makeEvent(elements[index]));
        }
    }

protected:
    using Element = typename std::remove_reference<decltype(std::declval<const Sequence&>()[0])>::type;
    // The result refers into the state, so the sequence is not copied.
    virtual const Sequence& select(const NETGameState& state) const = 0;
    // The event needs its own copies of what it uses, because the element belongs to the state and
    // the event is applied later, after process has returned.
    virtual std::unique_ptr<Event> makeEvent(const Element& element) const = 0;
    // Records whose numbers no world can hold are refused here, before anything sees them.
    virtual bool isUsable(const Element&) const { return true; }
};

// One line, now and then, for records refused for their numbers.
template <typename Record>
bool isSaneOrReported(const Record& record, const char* kind)
{
    if (isSaneRecord(record))
        return true;
    int notLogged = 0;
    // The kind is part of the cause, so a stream of bad tank points does not silence the first
    // report of a bad collision. The record is refused whether or not the line is logged.
    if (admitServerFault(std::string("numbers of ") + kind, notLogged))
        gLog.error() << "Refusing a " << kind << " from the server: a position, speed or angle is no usable number"
                     << notLoggedNote(notLogged) << std::endl;
    return false;
}

// Checks nothing itself: process calls isUsable before makeEvent, so the numbers have passed by
// the time they get here. Tank points use it too, for the part they share with plain points.
void fillPoint(HistoryPoint& point, const NETHistoryPoint& from)
{
    point.position = GLVector3<double>(from.posX, from.posY, from.posZ);
    point.orientation = GLQuaternion(from.rotW, from.rotX, from.rotY, from.rotZ);
    point.velocity = GLVector3<double>(from.velX, from.velY, from.velZ);
    point.entityId = from.entityId;
    point.time = from.timeStamp;
}

// Names are shown over tanks and in the score table, in fonts that take only clean text.
std::string receivedName(const char* name)
{
    // A null name becomes an empty one, and the player's event is still pushed.
    return cleanServerText(name, kMaxPlayerNameBytes);
}

// Tanks and projectiles arrive in the same record type and share this conversion. The ids are
// copied as received; only the position and rotation have been checked.
NewObjectFields newObjectFields(const NETNewObject& from)
{
    NewObjectFields fields;
    fields.position = GLVector3<double>(from.posX, from.posY, from.posZ);
    fields.orientation = GLQuaternion(from.rotW, from.rotX, from.rotY, from.rotZ);
    fields.definitionId = from.definitionId;
    fields.playerId = from.playerId;
    fields.entityId = from.entityId;
    return fields;
}

class BasicHistoryUnpacker;

// Tank points carry aim, weapon, ammunition, hit points and armour on top of a plain point, so
// they come in a sequence of their own and make their own kind of event.
class TankHistoryUnpacker : public HelperUnpackerWorker<NETTankHistoryPointSeq> {
public:
    explicit TankHistoryUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 200) {}

protected:
    const NETTankHistoryPointSeq& select(const NETGameState& state) const override { return state.history.tankPoints; }
    bool isUsable(const NETTankHistoryPoint& element) const override { return isSaneOrReported(element, "tank point"); }
    std::unique_ptr<Event> makeEvent(const NETTankHistoryPoint& element) const override
    {
        std::unique_ptr<TanksHistoryPoint> point(new TanksHistoryPoint());
        fillPoint(*point, element.basePoint);
        point->gunPitch = element.gunPitch;
        point->turretYaw = element.turretYaw;
        point->weaponId = element.weaponId;
        point->currentAmmo = element.currentAmmo;
        point->hitPoints = element.hitPoints;
        point->armour = element.armour;
        // The id and time are read from the element, not from the point: arguments are evaluated
        // in no fixed order, and the point may already have been moved from.
        return std::unique_ptr<Event>(new EvTankWorldEntityChanged(
            mManager.target(), element.basePoint.entityId, element.basePoint.timeStamp, std::move(point)));
    }
};

// Commands are strings with no numbers to refuse, so each gives one event, in the order received,
// even when cleaning leaves an empty line.
class CommandUnpacker : public UnpackerWorker {
public:
    explicit CommandUnpacker(UnpackerManager& manager) : UnpackerWorker(manager, 200) {}
    void process(NETGameState& state) override
    {
        for (CORBA::ULong index = 0; index < state.commands.length(); ++index) {
            const std::string line = cleanServerText(static_cast<const char*>(state.commands[index]), kMaxCommandBytes);
            mManager.push(std::unique_ptr<Event>(new EvCommand(mManager.target(), line)));
        }
    }
};

class CollisionUnpacker : public HelperUnpackerWorker<NETCollisionSeq> {
public:
    explicit CollisionUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 200) {}

protected:
    const NETCollisionSeq& select(const NETGameState& state) const override { return state.collisions; }
    bool isUsable(const NETCollision& element) const override { return isSaneOrReported(element, "collision"); }
    std::unique_ptr<Event> makeEvent(const NETCollision& element) const override
    {
        // The ids are passed on without a check that such entities exist; isUsable has looked at
        // the position and the normal alone.
        CollisionRecord record;
        record.projectileId = element.projectileId;
        record.hitEntityId = element.hitEntityId;
        record.position = GLVector3<double>(element.posX, element.posY, element.posZ);
        record.normal = GLVector3<double>(element.normalX, element.normalY, element.normalZ);
        return std::unique_ptr<Event>(new EvNewCollision(mManager.target(), record));
    }
};

// Priority 90 lies between new players (80) and other new objects (100), so when one state brings
// both a player and his tank, the player comes first. A tank refused here gets no event, yet later
// points with its id are still pushed, since no worker keeps track of ids.
class NewTankUnpacker : public HelperUnpackerWorker<NETNewObjectSeq> {
public:
    explicit NewTankUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 90) {}

protected:
    const NETNewObjectSeq& select(const NETGameState& state) const override { return state.newObjects.newTanks; }
    bool isUsable(const NETNewObject& element) const override { return isSaneOrReported(element, "new tank"); }
    std::unique_ptr<Event> makeEvent(const NETNewObject& element) const override
    {
        return std::unique_ptr<Event>(new EvNewTank(mManager.target(), newObjectFields(element)));
    }
};

// New tanks use the same sequence type, so select is what keeps the two apart. The kind text also
// gives projectiles a log throttle cause of their own.
class NewProjectileUnpacker : public HelperUnpackerWorker<NETNewObjectSeq> {
public:
    explicit NewProjectileUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 100) {}

protected:
    const NETNewObjectSeq& select(const NETGameState& state) const override
    {
        return state.newObjects.newProjectiles;
    }
    bool isUsable(const NETNewObject& element) const override { return isSaneOrReported(element, "new projectile"); }
    std::unique_ptr<Event> makeEvent(const NETNewObject& element) const override
    {
        return std::unique_ptr<Event>(new EvNewProjectile(mManager.target(), newObjectFields(element)));
    }
};

class NewBonusBoxUnpacker : public HelperUnpackerWorker<NETNewBonusBoxSeq> {
public:
    explicit NewBonusBoxUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 100) {}

protected:
    const NETNewBonusBoxSeq& select(const NETGameState& state) const override
    {
        return state.newObjects.newBonusBoxes;
    }
    bool isUsable(const NETNewBonusBox& element) const override { return isSaneOrReported(element, "new bonus box"); }
    std::unique_ptr<Event> makeEvent(const NETNewBonusBox& element) const override
    {
        // A box has its own record type, which newObjectFields does not take, so its values are
        // passed one by one, without a player id.
        return std::unique_ptr<Event>(new EvNewBonusBox(
            mManager.target(), GLVector3<double>(element.posX, element.posY, element.posZ),
            GLQuaternion(element.rotW, element.rotX, element.rotY, element.rotZ), element.definitionId,
            element.entityId));
    }
};

// At 290 deletions follow the changes at 200, so a state that both moves and deletes an entity has
// its points handled while the entity still exists.
class DeletedObjUnpacker : public HelperUnpackerWorker<NETIdSeq> {
public:
    explicit DeletedObjUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 290) {}

protected:
    const NETIdSeq& select(const NETGameState& state) const override { return state.deletedObjects; }
    // Any id makes an event, also an unknown or repeated one; the sequence is not compared with
    // anything.
    std::unique_ptr<Event> makeEvent(const CORBA::Long& element) const override
    {
        return std::unique_ptr<Event>(new EvDeletedObj(mManager.target(), element));
    }
};

// A changed player is sent as a full set of values, name included, not as differences. At 200 it
// follows the new players at 80, so one state can create a player and set his score.
class PlayerUnpacker : public HelperUnpackerWorker<NETPlayerSeq> {
public:
    explicit PlayerUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 200) {}

protected:
    const NETPlayerSeq& select(const NETGameState& state) const override { return state.changedPlayers; }
    std::unique_ptr<Event> makeEvent(const NETPlayer& element) const override
    {
        return std::unique_ptr<Event>(new EvPlayerChanged(mManager.target(), element.playerId, element.kills,
                                                          element.deaths, element.score, element.slot,
                                                          receivedName(static_cast<const char*>(element.playerName)), element.ready));
    }
};

// Only the id and the name travel with a new player; kills, deaths, score, slot and readiness come
// through PlayerUnpacker. The lowest priority number here lets the other records of the same state
// refer to the player.
class NewPlayerUnpacker : public HelperUnpackerWorker<NETNewPlayerSeq> {
public:
    explicit NewPlayerUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 80) {}

protected:
    const NETNewPlayerSeq& select(const NETGameState& state) const override { return state.newPlayers; }
    std::unique_ptr<Event> makeEvent(const NETNewPlayer& element) const override
    {
        return std::unique_ptr<Event>(
            new EvNewPlayer(mManager.target(), element.playerId, receivedName(static_cast<const char*>(element.playerName))));
    }
};

// The highest number of all: a player goes after the entities deleted at 290, so his tank can be
// removed first when one state deletes both.
class DeletedPlayerUnpacker : public HelperUnpackerWorker<NETIdSeq> {
public:
    explicit DeletedPlayerUnpacker(UnpackerManager& manager) : HelperUnpackerWorker(manager, 300) {}

protected:
    const NETIdSeq& select(const NETGameState& state) const override { return state.deletedPlayers; }
    std::unique_ptr<Event> makeEvent(const CORBA::Long& element) const override
    {
        return std::unique_ptr<Event>(new EvDeletedPlayer(mManager.target(), element));
    }
};

class StateOfGameUnpacker : public UnpackerWorker {
public:
    explicit StateOfGameUnpacker(UnpackerManager& manager) : UnpackerWorker(manager, 200) {}
    void process(NETGameState& state) override
    {
        // -1 pushes nothing and is not reported. This test has to stay ahead of the range check,
        // which would otherwise refuse the value as negative and log it.
        if (state.stateOfGame == -1)
            return;
        // The match is waiting (0), running (1) or over (2); nothing else can be shown.
        if (state.stateOfGame < 0 || state.stateOfGame > 2) {
            int notLogged = 0;
            if (admitServerFault("match state", notLogged))
                gLog.error() << "Refusing match state " << state.stateOfGame << " from the server"
                             << notLoggedNote(notLogged) << std::endl;
            return;
        }
        mManager.push(std::unique_ptr<Event>(new EvStateOfGame(mManager.target(), state.stateOfGame)));
    }
};

// Pushes one event with the whole list instead of one for each status, because the list replaces
// the earlier one as a unit.
class ConditionStatusUnpacker : public UnpackerWorker {
public:
    explicit ConditionStatusUnpacker(UnpackerManager& manager) : UnpackerWorker(manager, 200) {}
    void process(NETGameState& state) override
    {
        // For example, state 41 with two statuses pushes both, state 41 with none pushes nothing,
        // and state 40 with none pushes an empty list, since 40 is a multiple of 20.
        std::vector<ConditionStatus> statuses;
        for (CORBA::ULong index = 0; index < state.conditionStatuses.length(); ++index) {
            const NETConditionStatus& from = state.conditionStatuses[index];
            statuses.push_back(ConditionStatus{cleanServerText(static_cast<const char*>(from.conditionName), kMaxConditionNameBytes),
                                               from.limit, from.current});
        }
        // The server sends the statuses with every 20th state; an empty list then clears them.
        if (!statuses.empty() || state.gameStateNumber % 20 == 0)
            mManager.push(std::unique_ptr<Event>(new EvConditionStatusList(mManager.target(), std::move(statuses))));
    }
};

// The aggregate of all thirteen: being the first built, it is also the first listed among
// the workers of priority 200, which makes it the last of them to run.
class BasicHistoryUnpacker : public HelperUnpackerWorker<NETHistoryPointSeq> {
public:
    // The base class is constructed before the members, which is what makes this worker the first
    // built. Each member gets the same manager, so all of them push to one queue.
    explicit BasicHistoryUnpacker(UnpackerManager& manager)
        : HelperUnpackerWorker(manager, 200), mTankHistory(manager), mCommands(manager), mCollisions(manager),
          mNewTanks(manager), mNewProjectiles(manager), mNewBonusBoxes(manager), mDeletedObjects(manager),
          mPlayers(manager), mNewPlayers(manager), mDeletedPlayers(manager), mStateOfGame(manager),
          mConditionStatuses(manager)
    {
    }

protected:
    const NETHistoryPointSeq& select(const NETGameState& state) const override { return state.history.basicPoints; }
    bool isUsable(const NETHistoryPoint& element) const override { return isSaneOrReported(element, "point"); }
    std::unique_ptr<Event> makeEvent(const NETHistoryPoint& element) const override
    {
        // Filled completely before it is handed to the event, which then owns it.
        std::unique_ptr<HistoryPoint> point(new HistoryPoint());
        fillPoint(*point, element);
        return std::unique_ptr<Event>(
            new EvBasicWorldEntityChanged(mManager.target(), element.entityId, element.timeStamp, std::move(point)));
    }

private:
    // Members are built in the order declared here, whatever the order in the constructor's list.
    // Moving one can change its place among workers of equal priority, and with it the order of
    // their events.
    TankHistoryUnpacker mTankHistory;
    CommandUnpacker mCommands;
    CollisionUnpacker mCollisions;
    NewTankUnpacker mNewTanks;
    NewProjectileUnpacker mNewProjectiles;
    NewBonusBoxUnpacker mNewBonusBoxes;
    DeletedObjUnpacker mDeletedObjects;
    PlayerUnpacker mPlayers;
    NewPlayerUnpacker mNewPlayers;
    DeletedPlayerUnpacker mDeletedPlayers;
    StateOfGameUnpacker mStateOfGame;
    ConditionStatusUnpacker mConditionStatuses;
};

} // namespace

UnpackerManager::UnpackerManager(EventQueue& queue, ClientEventTarget& target) : mQueue(queue), mTarget(target)
{
}

UnpackerManager::~UnpackerManager()
{
    // The workers refer back to this manager, so they are destroyed here, while its own members
    // still exist.
    destroyWorkers();
}

void UnpackerManager::push(std::unique_ptr<Event> event)
{
    // Ownership passes to the queue; the worker must not use the event afterwards.
    mQueue.push(std::move(event));
}

std::unique_ptr<SerializeWorker> UnpackerManager::createAggregate()
{
    // One allocation covers all thirteen workers, as the other twelve are members; they live
    // exactly as long as the aggregate the caller receives. They keep a reference to this manager,
    // which must therefore outlive it.
    std::unique_ptr<SerializeWorker> set(new (std::nothrow) BasicHistoryUnpacker(*this));
    // The nothrow form returns null when memory runs out, so the failure is handled here instead
    // of by an exception.
    if (!set)
        dieWithError("new failed");
    return set;
}
