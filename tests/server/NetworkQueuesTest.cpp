// What the network manager keeps for each client until his next state: text commands and
// projectile hits. No ORB is needed for that.

#include "NetworkFixture.h"

#include "foundation/GameClock.h"
#include "model/Player.h"
#include "server/CollisionRecord.h"
#include "server/NetworkManagerServer.h"
#include "server/PlayerNetDataServer.h"
#include "server/RemoteCallSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The manager takes a sink for the calls of clients. These tests call the manager directly, so
// every callback does nothing.
class IgnoringSink : public RemoteCallSink {
public:
    void playerConnected(const std::string&, Client_ptr, std::shared_ptr<AdmissionTicket>) override {}
    void playerDisconnected(const PlayerKey&) override {}
    void commandReceived(const std::string&, const PlayerKey&) override {}
    void inputReceived(int, bool, double, double, const PlayerKey&) override {}
    void gameInfoRequested(const PlayerKey&, std::shared_ptr<QueuedCall>) override {}
    void aimReceived(std::shared_ptr<PendingAim>, const PlayerKey&) override {}
};

std::vector<std::string> commandsOf(const NETGameState& state)
{
    std::vector<std::string> commands;
    for (CORBA::ULong index = 0; index < state.commands.length(); ++index)
        commands.push_back(state.commands[index].in());
    return commands;
}

// The coordinates are halves and whole numbers, which a float holds exactly, so the tests may
// compare the packed values with EXPECT_EQ.
CollisionRecord hitAt(int projectileId, int time)
{
    CollisionRecord record;
    record.projectileId = projectileId;
    record.entityId = -1;
    record.position = GLVector3<double>(1.5, 2.5, 3.5);
    record.normal = GLVector3<double>(0, 0, 1);
    record.time = time;
    return record;
}

} // namespace

class NetworkQueues : public nettest::PackingFixture {
protected:
    NetworkQueues() : network(sink)
    {
        // The manager is reachable through the services before its packers are created and before
        // a test adds a player.
        services.network = &network;
        network.getPackerManager().createPackers();
    }
    // The network member is destroyed after this body but before the base fixture, so the pointer
    // is cleared first and can't dangle while the fixture is torn down.
    ~NetworkQueues() override { services.network = nullptr; }

    // Filling a state empties the player's queues into it: a second call for the same player
    // returns only what was queued in between.
    NETGameState nextState(int playerId)
    {
        NETGameState state;
        network.fillGameState(playerId, state);
        return state;
    }

    // Declared before the manager, whose constructor receives it, so the sink is built first and
    // destroyed last.
    IgnoringSink sink;
    NetworkManagerServer network;
};

TEST_F(NetworkQueues, CommandsArriveInQueueOrderAllInTheNextState)
{
    const int anna = addHuman("anna");
    const int bert = addHuman("bert");
    addComputer("bot");
    network.broadcastCommand("pause 1");
    // Queued between the two broadcasts, so anna's list shows that both ways of sending share one
    // order, while bert gets only the broadcasts.
    network.sendCommandToPlayer("consolemessage for anna", anna);
    network.broadcastCommand("pause 0");

    EXPECT_EQ((std::vector<std::string>{"pause 1", "consolemessage for anna", "pause 0"}), commandsOf(nextState(anna)));
    EXPECT_EQ((std::vector<std::string>{"pause 1", "pause 0"}), commandsOf(nextState(bert)));
    EXPECT_TRUE(commandsOf(nextState(anna)).empty());

    // A dropped player's client hears nothing more.
    game.dropPlayer(bert);
    network.broadcastCommand("chatmessage #late");
    network.sendCommandToPlayer("consolemessage too late", bert);
    // Bert's queue is read directly, since his slot's net data can still be reached after the
    // drop.
    EXPECT_EQ(0u, netData(bert).takeCommands().size());
    EXPECT_EQ(std::vector<std::string>{"chatmessage #late"}, commandsOf(nextState(anna)));
}

TEST_F(NetworkQueues, HitsGoToEveryConnectedPlayerAndOldOnesAreDropped)
{
    const int anna = addHuman("anna");
    const int bert = addHuman("bert");
    // The age of a hit is measured against this clock: 1000 - 950 = 50 is kept, 1000 - 949 = 51 is
    // dropped.
    gGameClock.simulationTime = 1000;
    network.addCollision(hitAt(7, 1000));
    // 50 ms before the send is still recent; 51 is not.
    network.addCollision(hitAt(8, 950));
    network.addCollision(hitAt(9, 949));

    // Anna's state is filled first. Bert still finds both hits, so each player has hits of his own
    // to take.
    for (const int player : {anna, bert}) {
        const NETGameState state = nextState(player);
        ASSERT_EQ(2u, state.collisions.length()) << player;
        EXPECT_EQ(7, state.collisions[0].projectileId);
        EXPECT_EQ(-1, state.collisions[0].hitEntityId);
        EXPECT_EQ(2.5f, state.collisions[0].posY);
        EXPECT_EQ(1.0f, state.collisions[0].normalZ);
        EXPECT_EQ(8, state.collisions[1].projectileId);
        // The clock has not moved since, so the hits are missing here because they were taken, not
        // because they grew old.
        EXPECT_EQ(0u, nextState(player).collisions.length()) << player;
    }
}
