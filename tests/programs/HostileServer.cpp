// A test program, not part of the game: a game server that misbehaves, for the tests of
// tests/clientint that the client survives it. It listens on 127.0.0.1 only, answers the
// address request on PORT + 1 with its Connector's reference, accepts one player, names the
// map, and sends a game state every 50 ms: the player and his tank first, then the tank's
// points. From state 40 on the scenario makes it hostile. It ends by itself after two minutes
// times the tests' time scale (QTV_TEST_TIME_SCALE), its ORB shut down first: a call of the
// client must never reach an ORB that the end of the program is taking apart.
//
// Usage: HostileServer PORT SCENARIO
// Scenarios:
//   normal          plays by the rules
//   map:NAME        names NAME as the map to load
//   weapon          tank points carry weapon id 7, which no table holds
//   numbers         NaN, infinite and absurd positions, speeds, angles and rotations
//   deletes         100 states of 19000 deletions of entities that do not exist
//   tanks           2000 new tanks with odd ids
//   texts           long texts, invalid UTF-8 and control bytes in every kind of text
//   commands        100 states of 2000 console messages each
//   huge            one state of more records than any game needs
//   gap             state 40 never comes
//   early           states from 1000 on, each 1 MB, while 40 never comes
//   pause           "pause 1", as a server that pauses its game does
//   notank          plays by the rules, but the player never gets a tank (the free camera)
//   slowaim         holds the client's first aim call after state 40 for 4 s, states going on
//   projectiles     fills the world with shots that fly and are never deleted, 500 a state
//                   up to 5000 (beyond what the client keeps)
//   boxes           the same with bonus boxes, which a server may leave lying about
// Once its scenario is over (state 160) the server sends "consolemessage still here" now and
// then, so a test sees that the client still runs its frames.

#include "foundation/AddressFraming.h"
#include "foundation/Datagram.h"
#include "protocol/OrbSetup.h"
#include "protocol/SequenceHelpers.h"
#include "support/FakeServer.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeServer;

constexpr int kHostileFrom = 40;
constexpr int kHostileUntil = 160;
constexpr int kPlayerId = 0;
constexpr int kTankId = 1;
// The fill scenarios: new entities per state, and the states they come in.
constexpr int kFillPerState = 500;
constexpr int kFillStates = 10;

// Answers every address request with the reference, until told to stop.
void answerAddressRequests(int port, const std::string& ior, const std::atomic<bool>& stop)
{
    const SocketHandle socket = openDatagramSocket();
    if (socket == kInvalidSocket || bindSocket(socket, port) != 0) {
        std::cerr << "cannot bind the address port\n";
        std::_Exit(2);  // not through the static destructors while the ORB runs
    }
    const std::string answer = frameDatagram("<?xml version=\"1.0\" ?><QTV_IOR_RESPONSE><IOR>" + ior +
                                             "</IOR><WELCOME>hostile</WELCOME><MAPDESCRIPTION>Green Valley"
                                             "</MAPDESCRIPTION><PLAYERCOUNT>1</PLAYERCOUNT></QTV_IOR_RESPONSE>");
    std::vector<char> buffer(8192);
    while (!stop) {
        if (waitReadable(socket, 200) != 1)
            continue;
        DatagramAddress sender;
        if (receiveDatagram(socket, buffer.data(), sender, buffer.size()) > 0)
            sendDatagramTo(socket, answer.data(), answer.size(), sender);
    }
    closeSocket(socket);
}

NETTankHistoryPoint tankPoint(int number)
{
    NETTankHistoryPoint point{};
    point.basePoint.entityId = kTankId;
    point.basePoint.posX = 512.0f;
    point.basePoint.posY = 512.0f;
    point.basePoint.posZ = 60.0f;
    point.basePoint.rotW = 1.0f;
    point.basePoint.timeStamp = number * 50;
    point.weaponId = 0;
    point.currentAmmo = 10;
    point.hitPoints = 100;
    point.armour = 50;
    return point;
}

NETNewObject newTank(int entityId)
{
    NETNewObject tank{};
    tank.posX = 512.0f;
    tank.posY = 512.0f;
    tank.posZ = 60.0f;
    tank.rotW = 1.0f;
    tank.definitionId = 0;
    tank.playerId = kPlayerId;
    tank.entityId = entityId;
    return tank;
}

void addCommand(NETGameState& state, const std::string& line)
{
    const CORBA::ULong index = state.commands.length();
    state.commands.length(index + 1);
    state.commands[index] = CORBA::string_dup(line.c_str());
}

// What a server playing by the rules sends in the state of that number.
NETGameState normalState(int number, bool withTank)
{
    NETGameState state{};
    state.gameStateNumber = number;
    state.stateOfGame = -1;
    if (number == 0) {
        NETNewPlayer& player = appendElement(state.newPlayers);
        player.playerId = kPlayerId;
        player.playerName = "tester";
        if (withTank)
            appendElement(state.newObjects.newTanks) = newTank(kTankId);
        state.stateOfGame = 1;
    }
    if (withTank)
        appendElement(state.history.tankPoints) = tankPoint(number);
    if (number > kHostileUntil && number % 10 == 0)
        addCommand(state, "consolemessage still here");
    return state;
}

std::string invalidText(size_t length)
{
    std::string text(length, 'x');
    // A cut sequence at the end, a stray continuation byte, an escape and a line break.
    text += "\x1b[2J\n\r\xc3\x28\xe2\x82";
    text[length / 2] = '\x80';
    return text;
}

void makeHostile(const std::string& scenario, NETGameState& state, int number)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    if (scenario == "weapon") {
        state.history.tankPoints[0].weaponId = 7;
    } else if (scenario == "numbers") {
        NETTankHistoryPoint& point = state.history.tankPoints[0];
        switch (number % 5) {
        case 0: point.basePoint.posX = nan; break;
        case 1: point.basePoint.velZ = infinity; break;
        case 2: point.turretYaw = nan; break;
        case 3: point.basePoint.posY = 1.0e30f; break;
        default: point.basePoint.rotW = 0.0f; break;
        }
        NETNewObject projectile = newTank(5000 + number);
        projectile.posZ = -infinity;
        appendElement(state.newObjects.newProjectiles) = projectile;
        NETCollision& collision = appendElement(state.collisions);
        collision = NETCollision{};
        collision.projectileId = 5000 + number;
        collision.posX = nan;
    } else if (scenario == "deletes" && number < kHostileFrom + 100) {
        state.deletedObjects.length(19000);
        for (CORBA::ULong index = 0; index < 19000; ++index)
            state.deletedObjects[index] = 100000 + static_cast<CORBA::Long>(index);
    } else if (scenario == "tanks" && number < kHostileFrom + 10) {
        for (int index = 0; index < 200; ++index)
            appendElement(state.newObjects.newTanks) = newTank(10007 + 7919 * (number * 200 + index));
    } else if (scenario == "texts" && number == kHostileFrom) {
        addCommand(state, "consolemessage " + invalidText(300000));
        addCommand(state, "chatmessage #" + invalidText(5000));
        NETNewPlayer& player = appendElement(state.newPlayers);
        player.playerId = 1;
        player.playerName = invalidText(100000).c_str();
        NETConditionStatus& condition = appendElement(state.conditionStatuses);
        condition.conditionName = invalidText(50000).c_str();
        condition.limit = 10;
        condition.current = 1;
    } else if (scenario == "commands" && number < kHostileFrom + 100) {
        for (int index = 0; index < 2000; ++index)
            addCommand(state, "consolemessage spam " + std::to_string(index));
    } else if (scenario == "huge" && number == kHostileFrom) {
        state.deletedObjects.length(60000);
        for (CORBA::ULong index = 0; index < 60000; ++index)
            state.deletedObjects[index] = 100000 + static_cast<CORBA::Long>(index);
    } else if (scenario == "early") {
        state.gameStateNumber = 1000 + number;
        state.debugTexts.length(1000);
        for (CORBA::ULong index = 0; index < 1000; ++index)
            std::memset(state.debugTexts[index].textBlock, 'd', sizeof(state.debugTexts[index].textBlock));
    } else if ((scenario == "projectiles" || scenario == "boxes") && number < kHostileFrom + kFillStates) {
        for (int index = 0; index < kFillPerState; ++index) {
            const int entityId = 100 + (number - kHostileFrom) * kFillPerState + index;
            // Spread over the map, so that they are drawn and none is culled as one.
            const float x = 100.0f + static_cast<float>(entityId % 80) * 10.0f;
            const float y = 100.0f + static_cast<float>(entityId / 80 % 80) * 10.0f;
            if (scenario == "projectiles") {
                NETNewObject shot = newTank(entityId);
                shot.posX = x;
                shot.posY = y;
                appendElement(state.newObjects.newProjectiles) = shot;
            } else {
                NETNewBonusBox& box = appendElement(state.newObjects.newBonusBoxes);
                box = NETNewBonusBox{};
                box.posX = x;
                box.posY = y;
                box.posZ = 60.0f;
                box.rotW = 1.0f;
                box.definitionId = 0;
                box.entityId = entityId;
            }
        }
    } else if (scenario == "pause" && number == kHostileFrom) {
        addCommand(state, "pause 1");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "Usage: HostileServer PORT SCENARIO\n";
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string scenario = argv[2];

    std::vector<std::string> arguments = serverOrbArguments(port, 0);
    for (std::string& argument : arguments) {
        if (argument.rfind("giop:tcp:", 0) == 0)
            argument = "giop:tcp:127.0.0.1:" + std::to_string(port);
    }
    CORBA::ORB_var orb = initOrb(arguments);
    {
        PortableServer::POA_var root = resolveRootPoa(orb);
        PortableServer::POAManager_var manager = root->the_POAManager();
        manager->activate();
        PortableServer::POA_var poa = createBidirPoa(root);

        FakeServer server(orb, poa);
        server.setConnectAnswer(FakeServer::ConnectAnswer::Accept, kPlayerId, "OK");
        server.setMapName(scenario.rfind("map:", 0) == 0 ? scenario.substr(4) : "green_valley.xml");
        std::atomic<bool> stopAnswering{false};
        std::thread addressService(answerAddressRequests, port + 1, server.ior(), std::cref(stopAnswering));
        std::cout << "ready" << std::endl;

        const auto end = std::chrono::steady_clock::now() + testsupport::scaledDuration(std::chrono::minutes(2));
        while (std::chrono::steady_clock::now() < end && server.gameInfoRequests() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The client loads the map before it takes states; states sent before would only wait.
        // This is the pace of the server, not a deadline of a test.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int number = 0; std::chrono::steady_clock::now() < end; ++number) {
            NETGameState state = normalState(number, scenario != "notank");
            if (number >= kHostileFrom && number <= kHostileUntil)
                makeHostile(scenario, state, number);
            if (scenario == "gap" && number == kHostileFrom)
                continue;
            if (scenario == "slowaim" && number == kHostileFrom)
                server.holdNextYawPitch(std::chrono::milliseconds(4000));
            server.sendState(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stopAnswering = true;
        addressService.join();
    }
    // The client may still be calling: the ORB ends its calls and its threads before main
    // returns and the libraries' static objects (the object adapter's locks among them) go.
    orb = CORBA::ORB::_nil();
    destroyStartedOrb();
    return 0;
}
