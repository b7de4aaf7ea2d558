// Received game states turned into events and applied to the client's world: the order of
// the events of one state, what each kind of record changes, and bad ids from the wire.

#include "ClientGameFixture.h"

#include "client/app/Events.h"
#include "client/app/NetworkReceiverClient.h"
#include "client/app/ServerInput.h"
#include "client/app/TasksClient.h"
#include "foundation/TextSanitizer.h"
#include "client/app/Unpackers.h"
#include "model/Player.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "model/World.h"
#include "protocol/SequenceHelpers.h"

#include "../model/LogCapture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Braces zero the record, and rotW of 1 makes the rotation the identity; four zeros would be no
// rotation. Only x is left to the caller, so a test can tell positions apart by it.
NETNewObject newObject(int definitionId, int playerId, int entityId, float x = 10.0f)
{
    NETNewObject object{};
    object.posX = x;
    object.posY = 20.0f;
    object.posZ = 5.0f;
    object.rotW = 1.0f;
    object.definitionId = definitionId;
    object.playerId = playerId;
    object.entityId = entityId;
    return object;
}

// The velocities stay zero and the rotation is the identity, so the point is usable as it stands
// and a test can spoil one field at a time.
NETHistoryPoint basicPoint(int entityId, float x, int timeStamp)
{
    NETHistoryPoint point{};
    point.entityId = entityId;
    point.posX = x;
    point.rotW = 1.0f;
    point.timeStamp = timeStamp;
    return point;
}

// Weapon 0 is one the tables hold, unlike the 7 and -2 that a later test expects to be refused.
NETTankHistoryPoint tankPoint(int entityId, float x, int timeStamp)
{
    NETTankHistoryPoint point{};
    point.basePoint = basicPoint(entityId, x, timeStamp);
    point.turretYaw = 45.0f;
    point.gunPitch = 10.0f;
    point.weaponId = 0;
    point.currentAmmo = 7;
    point.hitPoints = 100;
    point.armour = 20;
    return point;
}

// A stateOfGame of -1 means that the state carries none. Zero would not do, since 0 is a real
// value that queues an event.
NETGameState emptyState(int number)
{
    NETGameState state{};
    state.gameStateNumber = number;
    state.stateOfGame = -1;
    return state;
}

// The kind of each queued event, in queue order.
std::string kindOf(const Event& event)
{
    // Asked before the plain point: a cast to a base class also succeeds for a derived event, so
    // the more specific kind has to come first.
    if (dynamic_cast<const EvTankWorldEntityChanged*>(&event))
        return "tankpoint";
    if (dynamic_cast<const EvBasicWorldEntityChanged*>(&event))
        return "point";
    if (dynamic_cast<const EvNewTank*>(&event))
        return "newtank";
    if (dynamic_cast<const EvNewProjectile*>(&event))
        return "newprojectile";
    if (dynamic_cast<const EvNewBonusBox*>(&event))
        return "newbox";
    if (dynamic_cast<const EvDeletedObj*>(&event))
        return "deleted";
    if (dynamic_cast<const EvNewCollision*>(&event))
        return "collision";
    if (dynamic_cast<const EvNewPlayer*>(&event))
        return "newplayer";
    if (dynamic_cast<const EvPlayerChanged*>(&event))
        return "player";
    if (dynamic_cast<const EvDeletedPlayer*>(&event))
        return "deletedplayer";
    if (dynamic_cast<const EvStateOfGame*>(&event))
        return "stateofgame";
    if (dynamic_cast<const EvConditionStatusList*>(&event))
        return "conditions";
    if (dynamic_cast<const EvCommand*>(&event))
        return "command";
    if (dynamic_cast<const EvDebugData*>(&event))
        return "debug";
    if (dynamic_cast<const EvWorldUpdateEnd*>(&event))
        return "end";
    // A kind not listed above shows up as a mismatch in the compared lists instead of being
    // dropped.
    return "?";
}

// Runs the receiving path in two steps. receive() hands a state to the receiver, which has the
// unpackers turn it into queued events, and game.applyEvents() then carries those out on the
// world. Between the two a test can look at the queue with queuedKinds().
class ClientEventsTest : public ClientGameFixture {
protected:
    ClientEventsTest() : unpackers(game.getEventQueue(), game), receiver(unpackers, game.getEventQueue())
    {
        unpackers.createUnpackers();
    }

    std::vector<std::string> queuedKinds()
    {
        std::vector<std::string> kinds;
        // The lock is held for the whole walk over the queue. Only names are copied out, so
        // nothing refers to the events once it is released, and the queue itself is left as it
        // was.
        MutexLock lock(game.getEventQueue().getMutex());
        for (const auto& event : game.getEventQueue().getEvents())
            kinds.push_back(kindOf(*event));
        return kinds;
    }

    // Drops the receiver's verdict; a test that needs to know whether a state was accepted calls
    // the receiver itself.
    void receive(const NETGameState& state) { receiver.receiveGameState(state); }

    // A player in slot 0 with tank 5, applied.
    void joinPlayerWithTank()
    {
        // A new receiver reports -1 as last processed, so this is state 0. Any number but the next
        // one would not be unpacked at once.
        NETGameState state = emptyState(receiver.lastProcessed() + 1);
        NETNewPlayer& newPlayer = appendElement(state.newPlayers);
        newPlayer.playerId = 0;
        newPlayer.playerName = "tester";
        appendElement(state.newObjects.newTanks) = newObject(0, 0, 5);
        // The point's x of 11 differs from the 10 the tank is created with, so the later checks
        // for 11 prove that the point was applied.
        appendElement(state.history.tankPoints) = tankPoint(5, 11.0f, 100);
        receive(state);
        game.applyEvents();
    }

    // Declared before the receiver, which is constructed from it: members are initialised in the
    // order of their declaration, whatever the initialiser list says.
    UnpackerManager unpackers;
    NetworkReceiverClient receiver;
};

} // namespace

TEST_F(ClientEventsTest, OneStateOfEveryRecordKindQueuesItsEventsInUnpackingOrderAndAppliesThem)
{
    joinPlayerWithTank();
    // joinPlayerWithTank used number 0, so 1 is the one expected next.
    NETGameState state = emptyState(1);
    // The sequences are filled in the reverse of the order their events must come in.
    appendElement(state.deletedPlayers) = 1;
    // Projectile 8, like player 1 above, is both created and removed by this one state, which
    // works only if creations are applied before removals.
    appendElement(state.deletedObjects) = 8;
    appendElement(state.history.basicPoints) = basicPoint(7, 3.0f, 200);
    appendElement(state.history.tankPoints) = tankPoint(5, 12.0f, 200);
    state.commands.length(1);
    // The sequence takes over a plain char pointer and frees it later, so it has to be given a
    // string of its own from string_dup.
    state.commands[0] = CORBA::string_dup("chatmessage hello");
    NETCollision& collision = appendElement(state.collisions);
    collision = NETCollision{};
    collision.projectileId = 7;
    // An id of -1 says that no entity was hit, which later selects the ground explosion with id 0.
    collision.hitEntityId = -1;
    collision.posX = 1.5f;
    NETPlayer& changed = appendElement(state.changedPlayers);
    changed.playerId = 0;
    changed.playerName = "renamed";
    changed.kills = 3;
    changed.deaths = 1;
    changed.score = 2;
    changed.slot = 0;
    changed.ready = true;
    state.stateOfGame = 1;
    NETConditionStatus& condition = appendElement(state.conditionStatuses);
    condition.conditionName = "fraglimit";
    condition.limit = 10;
    condition.current = 3;
    appendElement(state.newObjects.newProjectiles) = newObject(0, 0, 7);
    appendElement(state.newObjects.newProjectiles) = newObject(1, 0, 8);
    NETNewBonusBox& box = appendElement(state.newObjects.newBonusBoxes);
    box = NETNewBonusBox{};
    box.rotW = 1.0f;
    box.definitionId = 0;
    box.entityId = 9;
    appendElement(state.newObjects.newTanks) = newObject(0, 1, 6);
    NETNewPlayer& newPlayer = appendElement(state.newPlayers);
    newPlayer.playerId = 1;
    newPlayer.playerName = "second";
    state.debugTexts.length(1);
    // The block is filled to its last byte with no terminating zero, so whoever reads it has to go
    // by its size.
    std::memset(state.debugTexts[0].textBlock, 'x', sizeof(state.debugTexts[0].textBlock));

    receive(state);
    // The order carries dependencies. A player comes before the tank he owns, projectile 7 before
    // the collision and the point that name it, and removals after the records that may still need
    // the object. The "end" event closes the state.
    EXPECT_EQ((std::vector<std::string>{"newplayer", "newtank", "newbox", "newprojectile", "newprojectile",
                                        "conditions", "stateofgame", "player", "collision", "command", "tankpoint",
                                        "point", "deleted", "deletedplayer", "debug", "end"}),
              queuedKinds());

    LogCapture log;
    game.applyEvents();
    // The message after the check is evaluated only when it fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(log.problems().empty()) << log.problems().front();

    World& world = *game.getWorld();
    const Player& player = *game.getPlayer(0);
    EXPECT_EQ("renamed", player.name);
    EXPECT_EQ(3, player.kills);
    EXPECT_TRUE(player.ready);
    EXPECT_FALSE(game.isValidPlayer(1)) << "player 1 came and went in one state";
    EXPECT_EQ(nullptr, world.getEntity(8));
    // Asserted rather than expected, since the next line dereferences the entity. Tank 6 outlives
    // its owner, player 1, and must not keep a pointer to him.
    ASSERT_NE(nullptr, world.getEntity(6));
    EXPECT_EQ(nullptr, static_cast<Tank*>(world.getEntity(6))->getOwner()) << "the gone player's tank forgets him";
    EXPECT_EQ(kEntityBonusBox, world.getEntity(9)->getTypeCode());
    Tank& tank = *static_cast<Tank*>(world.getEntity(5));
    ASSERT_NE(nullptr, tank.getCurrentHistoryPoint());
    // 12 from this state's point, not the 11 from joining: the newer point has become the current
    // one.
    EXPECT_EQ(12.0, tank.getCurrentHistoryPoint()->position.x);
    EXPECT_EQ(200, tank.getCurrentHistoryPoint()->time);
    EXPECT_EQ(3.0, world.getEntity(7)->getCurrentHistoryPoint()->position.x);

    EXPECT_EQ(std::vector<int>{1}, game.states);
    ASSERT_EQ(1u, game.conditions.size());
    EXPECT_EQ("fraglimit", game.conditions[0].name);
    EXPECT_EQ(3, game.conditions[0].current);
    ASSERT_EQ(1u, game.explosions.size());
    EXPECT_EQ(0, game.explosions[0].id) << "a hit on the ground takes the ground explosion";
    EXPECT_FLOAT_EQ(1.5f, game.explosions[0].position.x);
    EXPECT_EQ(std::vector<std::string>{"chatmessage hello"}, game.serverCommands);
}

TEST_F(ClientEventsTest, AStateWithoutPointsRepeatsEachEntitysLastPoint)
{
    joinPlayerWithTank();
    // This state has a new projectile but no point for the tank, so the second entry in the tank's
    // history can only be a repeat of the first.
    NETGameState withProjectile = emptyState(1);
    appendElement(withProjectile.newObjects.newProjectiles) = newObject(0, 0, 7);
    receive(withProjectile);
    game.applyEvents();
    Tank& tank = *static_cast<Tank*>(game.getWorld()->getEntity(5));
    ASSERT_NE(nullptr, tank.getHistoryPoint(1));

    // An entirely empty state must repeat the point too, which gives a third entry, again at x 11.
    receive(emptyState(2));
    game.applyEvents();
    ASSERT_NE(nullptr, tank.getHistoryPoint(2));
    EXPECT_EQ(11.0, tank.getHistoryPoint(0)->position.x);
    EXPECT_EQ(11.0, tank.getHistoryPoint(2)->position.x);
    EXPECT_NE(tank.getHistoryPoint(0), tank.getHistoryPoint(1)) << "a copy, not the same point again";
}

TEST_F(ClientEventsTest, ConditionsAndMatchStateComeOnlyWhenTheStateCarriesThem)
{
    struct Case {
        int number;
        int stateOfGame;
        bool withCondition;
        std::vector<std::string> kinds;
    };
    // 0 and 40 are multiples of 20 and queue a conditions event although they carry none, while
    // their neighbours 1 and 41 do not. State 3 queues one because it has a condition. State 2
    // shows that a stateOfGame of 0 counts as given.
    const Case cases[] = {
        {0, -1, false, {"conditions", "end"}},  // every 20th state clears the list
        {1, -1, false, {"end"}},
        {2, 0, false, {"stateofgame", "end"}},
        {3, -1, true, {"conditions", "end"}},
        {40, -1, false, {"conditions", "end"}},
        {41, -1, false, {"end"}},
    };
    for (const Case& c : cases) {
        NETGameState state = emptyState(c.number);
        state.stateOfGame = c.stateOfGame;
        if (c.withCondition) {
            NETConditionStatus& condition = appendElement(state.conditionStatuses);
            condition.conditionName = "timelimit";
        }
        // The receiver goes back to expecting state 0, and what the previous case left in the
        // queue is dropped.
        receiver.reset();
        game.getEventQueue().clear();
        // Only the state the receiver expects next is unpacked at once.
        for (int number = 0; number < c.number; ++number)
            receive(emptyState(number));
        // For state 40, the states 0 to 39 had to go first and queued events of their own;
        // clearing them leaves only those of the state under test.
        game.getEventQueue().clear();
        receive(state);
        EXPECT_EQ(c.kinds, queuedKinds()) << "state " << c.number;
    }
}

TEST_F(ClientEventsTest, StatesAreProcessedOnceAndInOrderWhateverOrderTheyCome)
{
    std::vector<int> processed;
    // Each state carries its own number as a command, so game.serverCommands records which states
    // were processed and in what order.
    const auto stateWithMark = [](int number) {
        NETGameState state = emptyState(number);
        state.commands.length(1);
        state.commands[0] = CORBA::string_dup(std::to_string(number).c_str());
        return state;
    };
    // 0 is processed at once. 2 is held and its double adds nothing; 1 fills the gap, so 1 and 2
    // go through. The second 0 and 1 are old and dropped. 4 waits for 3, the repeated 3 is
    // dropped, and 5 follows directly.
    for (const int number : {0, 2, 2, 1, 0, 1, 4, 3, 3, 5})
        receive(stateWithMark(number));
    game.applyEvents();
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "4", "5"}), game.serverCommands);
    EXPECT_EQ(5, receiver.lastProcessed());
    EXPECT_EQ(0u, receiver.earlyStateCount());

    // A new connection starts again at 0 and forgets the early states of the old one.
    receive(stateWithMark(9));
    // State 9 is held, because 5 was the last one processed and 6 to 8 have not come.
    EXPECT_EQ(1u, receiver.earlyStateCount());
    receiver.reset();
    EXPECT_EQ(0u, receiver.earlyStateCount());
    game.serverCommands.clear();
    receive(stateWithMark(0));
    game.applyEvents();
    EXPECT_EQ(std::vector<std::string>{"0"}, game.serverCommands);
}

TEST_F(ClientEventsTest, BadIdsFromTheWireAreErrorLinesAndChangeNothing)
{
    joinPlayerWithTank();
    struct Case {
        const char* what;
        std::function<void(NETGameState&)> fill;
        const char* line;
    };
    // The cases lean on player 0 and tank 5 from joinPlayerWithTank wherever a valid or an
    // occupied id is needed. Each record is meant to be wrong in one respect only, so the expected
    // line points to that one check.
    const Case cases[] = {
        {"player id far too big", [](NETGameState& s) {
             NETNewPlayer& p = appendElement(s.newPlayers);
             p.playerId = 2000000000;
             p.playerName = "huge";
         }, "Invalid new player ID"},
        {"negative player id", [](NETGameState& s) {
             NETNewPlayer& p = appendElement(s.newPlayers);
             p.playerId = -1;
             p.playerName = "neg";
         }, "Invalid new player ID"},
        {"occupied slot for a new player", [](NETGameState& s) {
             NETNewPlayer& p = appendElement(s.newPlayers);
             p.playerId = 0;
             p.playerName = "again";
         }, "Invalid new player ID"},
        {"change of a free slot", [](NETGameState& s) {
             // Every field set, as the wire gives them: a record's own fields start undefined.
             NETPlayer& p = appendElement(s.changedPlayers);
             p.playerId = 3;
             p.kills = p.deaths = p.score = p.slot = 0;
             p.playerName = "";
             p.ready = false;
         }, "Invalid player ID to process. "},
        {"removal of a free slot", [](NETGameState& s) { appendElement(s.deletedPlayers) = 3; },
         "Invalid player ID to remove"},
        {"tank of an unknown player", [](NETGameState& s) { appendElement(s.newObjects.newTanks) = newObject(0, 4, 20); },
         "Error creating tank! ( ID: 20 )"},
        {"tank of an unknown definition", [](NETGameState& s) { appendElement(s.newObjects.newTanks) = newObject(99, 0, 21); },
         "Error creating tank! ( ID: 21 )"},
        {"tank under an id in use", [](NETGameState& s) { appendElement(s.newObjects.newTanks) = newObject(0, 0, 5); },
         "Error creating tank! ( ID: 5 )"},
        {"tank asking for an id of its own", [](NETGameState& s) { appendElement(s.newObjects.newTanks) = newObject(0, 0, 0); },
         "Error creating tank! ( ID: 0 )"},
        {"projectile of an unknown definition",
         [](NETGameState& s) { appendElement(s.newObjects.newProjectiles) = newObject(-3, 0, 22); },
         "Error creating projectile! ( ID: 22 )"},
        {"projectile of an unknown player",
         [](NETGameState& s) { appendElement(s.newObjects.newProjectiles) = newObject(0, 65535, 23); },
         "Error creating projectile! ( ID: 23 )"},
        {"bonus box of an unknown bonus", [](NETGameState& s) {
             NETNewBonusBox& box = appendElement(s.newObjects.newBonusBoxes);
             box = NETNewBonusBox{};
             box.rotW = 1.0f;
             box.definitionId = 50;
             box.entityId = 24;
         }, "Error creating bonus box! ( ID: 24 )"},
        {"point of an unknown entity", [](NETGameState& s) { appendElement(s.history.basicPoints) = basicPoint(77, 1, 1); },
         "Almost FATAL: processing entity change to non-existing entity!!!"},
        {"plain point for a tank", [](NETGameState& s) { appendElement(s.history.basicPoints) = basicPoint(5, 1, 1); },
         "History point of the wrong kind"},
        {"deletion of an unknown entity", [](NETGameState& s) { appendElement(s.deletedObjects) = 78; },
         "Error deleting object! No such object! ( ID: 78 )"},
        {"collision of a tank", [](NETGameState& s) {
             NETCollision& collision = appendElement(s.collisions);
             collision = NETCollision{};
             // Entity 5 exists, so the lookup succeeds and it is the kind that is wrong: a tank,
             // where a projectile is required.
             collision.projectileId = 5;
         },
         "Explosion caused by non projectile?"},
    };
    for (const Case& c : cases) {
        // Taken from the receiver instead of counted here, so the state is always the one expected
        // next and is unpacked at once.
        NETGameState state = emptyState(receiver.lastProcessed() + 1);
        c.fill(state);
        receive(state);
        // Server faults are logged once per cause. Several cases share a line, such as "Invalid
        // new player ID", and without this the second of them would log nothing and count 0.
        forgetServerFaults();
        LogCapture log;
        game.applyEvents();
        EXPECT_EQ(1, log.countContaining(c.line)) << c.what;
        EXPECT_EQ(1u, game.getPlayers().size()) << c.what;
        EXPECT_EQ("tester", game.getPlayer(0)->name) << c.what;
        EXPECT_EQ(1u, game.getWorld()->getEntities().size()) << c.what;
        // Still the x from joining. The plain point sent for the tank carries x 1, so applying it
        // by mistake would show here.
        EXPECT_EQ(11.0, game.getWorld()->getEntity(5)->getCurrentHistoryPoint()->position.x) << c.what;
        EXPECT_TRUE(game.explosions.empty()) << c.what;
    }
}

TEST_F(ClientEventsTest, RecordsWithIdsNoTableHoldsOrNumbersThatAreNoneAreRefusedWithOneLine)
{
    joinPlayerWithTank();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(NETTankHistoryPoint&)> spoil;
        const char* line;
    };
    const Case cases[] = {
        {"weapon no table holds", [](NETTankHistoryPoint& p) { p.weaponId = 7; }, "Invalid weapon id 7"},
        {"negative weapon", [](NETTankHistoryPoint& p) { p.weaponId = -2; }, "Invalid weapon id -2"},
        {"position not a number", [nan](NETTankHistoryPoint& p) { p.basePoint.posX = nan; }, "no usable number"},
        {"infinite speed", [infinity](NETTankHistoryPoint& p) { p.basePoint.velZ = -infinity; }, "no usable number"},
        {"position off every map", [](NETTankHistoryPoint& p) { p.basePoint.posY = 1.0e20f; }, "no usable number"},
        {"angle not a number", [nan](NETTankHistoryPoint& p) { p.gunPitch = nan; }, "no usable number"},
        {"no rotation", [](NETTankHistoryPoint& p) { p.basePoint.rotW = 0.0f; }, "no usable number"},
    };
    for (const Case& c : cases) {
        NETGameState state = emptyState(receiver.lastProcessed() + 1);
        // x 99 and time 300 appear in no valid point, so a spoiled point that slipped through
        // would be seen in the check for 11 below.
        NETTankHistoryPoint point = tankPoint(5, 99.0f, 300);
        c.spoil(point);
        appendElement(state.history.tankPoints) = point;
        forgetServerFaults();
        // The capture starts before receive() here, so a refusal counts whether it comes while
        // unpacking or while applying.
        LogCapture log;
        receive(state);
        game.applyEvents();
        EXPECT_EQ(1, log.countContaining(c.line)) << c.what;
        Tank* const tank = static_cast<Tank*>(game.getWorld()->getEntity(5));
        EXPECT_EQ(11.0, tank->getCurrentHistoryPoint()->position.x) << c.what;
        // What the point would have broken still works: the aim looks the weapon up.
        tank->applyHistoryPoint(300);
        GLQuaternion orientation;
        GLVector3<double> muzzle;
        tank->getFiringPoint(orientation, muzzle);
        EXPECT_TRUE(std::isfinite(muzzle.x)) << c.what;
    }
}

TEST_F(ClientEventsTest, TextsFromTheServerArriveAsCleanUtf8WithinTheirLength)
{
    NETGameState state = emptyState(0);
    // The byte 0xff is never valid in UTF-8. The text is also too long, and its expected size is
    // the bound itself, so it is cut and not rejected.
    const std::string longText = "consolemessage " + std::string(5000, 'a') + "\xff";
    state.commands.length(2);
    state.commands[0] = CORBA::string_dup(longText.c_str());
    state.commands[1] = CORBA::string_dup("chatmessage #bad\x1b[2J\n\xc3");
    NETNewPlayer& player = appendElement(state.newPlayers);
    player.playerId = 0;
    // Assigning a const char pointer copies the text, so the temporary string may die at the end
    // of the statement. The control character comes after 200 letters and is cut away with the
    // surplus, leaving a name of letters only.
    player.playerName = std::string(200, 'n').append("\x07").c_str();
    receive(state);
    game.applyEvents();
    // Stops the test if a command is missing, since both are indexed below.
    ASSERT_EQ(2u, game.serverCommands.size());
    EXPECT_EQ(kMaxCommandBytes, game.serverCommands[0].size());
    EXPECT_EQ("chatmessage #bad?[2J??", game.serverCommands[1]);
    ASSERT_TRUE(game.isValidPlayer(0));
    EXPECT_EQ(std::string(kMaxPlayerNameBytes, 'n'), game.getPlayer(0)->name);
}

TEST_F(ClientEventsTest, AFloodOfBadRecordsIsLoggedOncePerCauseWithTheCountOfTheOthers)
{
    joinPlayerWithTank();
    // Clears faults remembered from earlier tests, which would otherwise keep even the first line
    // out of the log.
    forgetServerFaults();
    LogCapture log;
    for (int round = 0; round < 3; ++round) {
        NETGameState state = emptyState(receiver.lastProcessed() + 1);
        // 1000 unknown ids in each of three states make 3000 failed deletions. The ids differ, yet
        // the cause is the same, so one line is allowed for them together.
        state.deletedObjects.length(1000);
        for (CORBA::ULong index = 0; index < 1000; ++index)
            state.deletedObjects[index] = 5000 + static_cast<CORBA::Long>(index);
        receive(state);
        game.applyEvents();
    }
    EXPECT_EQ(1, log.countContaining("Error deleting object! No such object!"));
    // The lookup's own message must stay silent as well, or the flood would reach the log by that
    // way.
    EXPECT_EQ(0, log.countContaining("Object lookup NOT successfull!"));
}

TEST_F(ClientEventsTest, EveryPlayerOfAFullGameComesBackToLifeInOneState)
{
    // Every player has his tank; then one state gives each his new tank and deletes the old:
    // its new tanks come before its deletions.
    NETGameState joined = emptyState(0);
    for (int player = 0; player < Game::kMaxPlayers; ++player) {
        NETNewPlayer& newPlayer = appendElement(joined.newPlayers);
        newPlayer.playerId = player;
        newPlayer.playerName = CORBA::string_dup(("p" + std::to_string(player)).c_str());
        // Old tanks get ids from 1000 and new ones from 2000, so the two sets do not meet and the
        // count at the end can tell them apart.
        appendElement(joined.newObjects.newTanks) = newObject(0, player, 1000 + player);
    }
    receive(joined);
    game.applyEvents();
    NETGameState reborn = emptyState(1);
    for (int player = 0; player < Game::kMaxPlayers; ++player) {
        appendElement(reborn.newObjects.newTanks) = newObject(0, player, 2000 + player);
        appendElement(reborn.deletedObjects) = 1000 + player;
    }
    LogCapture log;
    receive(reborn);
    // Before the deletions are applied, the world holds two tanks for each player, 2 * kMaxPlayers
    // in all, so a limit on entities or ids has to leave room for that.
    game.applyEvents();
    // Compared with an empty list instead of asking empty(), so that a failure prints the lines
    // themselves.
    EXPECT_EQ(std::vector<std::string>{}, log.problems());
    size_t tanks = 0;
    for (WorldEntity* entity : game.getWorld()->getEntities())
        tanks += entity->getTypeCode() == kEntityTank && entity->getId() >= 2000 ? 1 : 0;
    EXPECT_EQ(static_cast<size_t>(Game::kMaxPlayers), tanks);
    // The new tanks alone make up this number, so an equal total means that no old tank is left.
    EXPECT_EQ(static_cast<size_t>(Game::kMaxPlayers), game.getWorld()->getEntities().size());
}

TEST_F(ClientEventsTest, AServerThatBreaksABoundIsHeardNoMore)
{
    {
        // More records in one state than any game needs.
        NETGameState state = emptyState(0);
        // One record more than the bound, the smallest state that must be refused.
        state.deletedObjects.length(static_cast<CORBA::ULong>(kMaxRecordsPerState) + 1);
        EXPECT_FALSE(receiver.receiveGameState(state));
        EXPECT_NE(std::string::npos, receiver.fault().find("records"));
        // A harmless state is refused too: after a fault the receiver stays deaf until reset().
        // Neither state was processed, so the last number is still -1.
        EXPECT_FALSE(receiver.receiveGameState(emptyState(0)));
        EXPECT_EQ(-1, receiver.lastProcessed());
    }
    {
        // States far ahead of a gap, each big, fill no more than their bound.
        receiver.reset();
        NETGameState big = emptyState(0);
        big.debugTexts.length(1000);
        bool heard = true;
        // States 0 to 4 never come, so each of these can only be held, and the held amount grows
        // until the receiver refuses one. The 200 merely ends the loop if that never happens, and
        // then the check below fails.
        for (int number = 5; number < 200 && heard; ++number) {
            big.gameStateNumber = number;
            heard = receiver.receiveGameState(big);
        }
        EXPECT_FALSE(heard);
        EXPECT_NE(std::string::npos, receiver.fault().find("out of order"));
        // The fault also lets go of the states held so far, so a refused connection keeps no
        // memory for them.
        EXPECT_EQ(0u, receiver.earlyStateCount());
    }
    // A new connection is heard again.
    receiver.reset();
    // reset() has cleared the fault as well as the numbering, so state 0 is both accepted and the
    // one expected.
    EXPECT_TRUE(receiver.receiveGameState(emptyState(0)));
    EXPECT_EQ("", receiver.fault());
}

TEST_F(ClientEventsTest, AFloodIsAppliedABoundedNumberOfEventsAFrame)
{
    joinPlayerWithTank();
    NETGameState state = emptyState(receiver.lastProcessed() + 1);
    state.deletedObjects.length(5000);
    for (CORBA::ULong index = 0; index < 5000; ++index)
        state.deletedObjects[index] = 9000 + static_cast<CORBA::Long>(index);
    receive(state);
    TaskApplyServerChanges apply(game.getEventQueue());
    apply.advance(10.0, 0);
    // The 5000 deletions and the closing "end" event make 5001; state 1 adds no conditions event,
    // as it is no multiple of 20. One call applies kMaxEventsPerFrame of them and leaves the rest
    // queued.
    EXPECT_EQ(5001u - kMaxEventsPerFrame, queuedKinds().size());
    apply.advance(10.0, 0);
    apply.advance(10.0, 0);
    // Three calls must be enough for 5001 events, so the test holds only while kMaxEventsPerFrame
    // is at least 1667.
    EXPECT_TRUE(queuedKinds().empty());
}
