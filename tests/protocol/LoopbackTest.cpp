// A client and a server process talk over loopback through the generated stubs and
// skeletons: the client calls Connector and Server, the server calls the client back.
//
// The client's Client reference names an address that nobody serves (omniORB still opens a
// listening endpoint of its own, but publishes it nowhere), so every call back the test sees
// came over the connection the client opened (bidirectional GIOP), as it must for a player
// behind a firewall.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "support/TestSupport.h"
#include "LoopbackServer.h"
#include "WireSamples.h"
#include "protocol/OrbSetup.h"
#include "protocol/RemoteInterfaces.h"

namespace {

struct ConnectReply {
    Server_var server;
    int32_t playerId = 0;
    std::string text;
};

// The client's servant: keeps what the server sends, for the test thread to wait on.
class RecordingClient : public POA_Client {
public:
    void sendGameState(const NETGameState& gameState) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStates.push_back(gameState);
        mArrived.notify_all();
    }

    void connectCallback(Server_ptr serverRef, CORBA::Long playerId, const char* resultText) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mConnects.push_back({Server::_duplicate(serverRef), playerId, resultText});
        mArrived.notify_all();
    }

    void gameInfoCallback(const NETGameInfo& info) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mInfos.push_back(info.mapName.in());
        mArrived.notify_all();
    }

    // Each waits for the next arrival of its kind; false after the time-out.
    bool nextState(NETGameState& state) { return next(mStates, mStatesTaken, state); }
    bool nextConnect(ConnectReply& reply) { return next(mConnects, mConnectsTaken, reply); }
    bool nextInfo(std::string& info) { return next(mInfos, mInfosTaken, info); }

private:
    template <typename T>
    bool next(const std::vector<T>& arrivals, size_t& taken, T& result)
    {
        std::unique_lock<std::mutex> guard(mLock);
        if (!mArrived.wait_for(guard, testsupport::scaledDuration(std::chrono::seconds(20)), [&] { return arrivals.size() > taken; }))
            return false;
        result = arrivals[taken++];
        return true;
    }

    std::mutex mLock;
    std::condition_variable mArrived;
    std::vector<NETGameState> mStates;
    std::vector<ConnectReply> mConnects;
    std::vector<std::string> mInfos;
    size_t mStatesTaken = 0;
    size_t mConnectsTaken = 0;
    size_t mInfosTaken = 0;
};

class Loopback : public ::testing::Test {
protected:
    // One server process and one client ORB serve the whole suite: omniORB allows one ORB
    // per process, and the server must be forked before this process has ORB threads.
    static void SetUpTestSuite()
    {
        setenv("OMNIORB_USEHOSTNAME", "127.0.0.1", 1);
        sServerStarted = loopback::startServer(sServerProcess);
        if (!sServerStarted)
            return;

        std::vector<std::string> arguments = clientOrbArguments(1);
        // omniORB opens an endpoint anyway; the reference publishes instead an address that
        // nobody serves (port 9), so a call back cannot reach the client but over its own
        // connection to the server.
        arguments.insert(arguments.end(), {"-ORBendPointPublish", "giop:tcp:127.0.0.1:9"});
        sOrb = initOrb(arguments);
        PortableServer::POA_var root = resolveRootPoa(sOrb);
        PortableServer::POAManager_var manager = root->the_POAManager();
        manager->activate();
        PortableServer::POA_var bidir = createBidirPoa(root);

        sRecorder = new RecordingClient;
        PortableServer::ObjectId_var id = bidir->activate_object(sRecorder);
        CORBA::Object_var reference = bidir->id_to_reference(id);
        sClient = Client::_narrow(reference);

        CORBA::Object_var connector = sOrb->string_to_object(sServerProcess.ior.c_str());
        sConnector = Connector::_narrow(connector);
    }

    static void TearDownTestSuite()
    {
        if (!sServerStarted)
            return;
        if (!CORBA::is_nil(sServerObject)) {
            sServerObject->disconnect();
            // A call back still on its way would fail once this ORB is gone.
            EXPECT_TRUE(loopback::awaitDisconnected(sServerProcess));
        }
        sServerObject = Server::_nil();
        sConnector = Connector::_nil();
        sClient = Client::_nil();
        sOrb->destroy();
        sRecorder->_remove_ref();
        EXPECT_EQ(0, loopback::waitForServer(sServerProcess, 20000)) << "status of the server process";
    }

    void SetUp() override
    {
        ASSERT_TRUE(sServerStarted) << "the loopback server did not start";
        ASSERT_FALSE(CORBA::is_nil(sConnector));
        if (CORBA::is_nil(sServerObject))
            joinAs("tester");
    }

    static void joinAs(const char* name)
    {
        sConnector->connect(name, sClient);
        ConnectReply reply;
        ASSERT_TRUE(sRecorder->nextConnect(reply)) << "no connect callback";
        ASSERT_EQ(loopback::kAcceptedPlayerId, reply.playerId) << reply.text;
        sServerObject = reply.server;
        sWelcome = reply.text;
    }

    static loopback::ServerProcess sServerProcess;
    static bool sServerStarted;
    static CORBA::ORB_var sOrb;
    static RecordingClient* sRecorder;
    static Client_var sClient;
    static Connector_var sConnector;
    static Server_var sServerObject;
    static std::string sWelcome;
};

loopback::ServerProcess Loopback::sServerProcess;
bool Loopback::sServerStarted = false;
CORBA::ORB_var Loopback::sOrb;
RecordingClient* Loopback::sRecorder = nullptr;
Client_var Loopback::sClient;
Connector_var Loopback::sConnector;
Server_var Loopback::sServerObject;
std::string Loopback::sWelcome;

TEST_F(Loopback, ConnectIsAnsweredWithAServerObjectOverTheClientsConnection)
{
    EXPECT_FALSE(CORBA::is_nil(sServerObject));
    EXPECT_EQ("Welcome, tester", sWelcome);
}

TEST_F(Loopback, RefusedConnectCarriesNilServerAndMinusOne)
{
    sConnector->connect(loopback::kRefusedPlayerName, sClient);
    ConnectReply reply;
    ASSERT_TRUE(sRecorder->nextConnect(reply));
    EXPECT_TRUE(CORBA::is_nil(reply.server));
    EXPECT_EQ(-1, reply.playerId);
    EXPECT_EQ("Server is full.", reply.text);
}

TEST_F(Loopback, GameStatesArriveBitForBit)
{
    const std::vector<wire_samples::StateSample>& samples = wire_samples::gameStates();
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].description);
        sServerObject->sendCommand(("state " + std::to_string(i)).c_str());
        NETGameState received;
        ASSERT_TRUE(sRecorder->nextState(received)) << "no game state";
        EXPECT_EQ(wire_samples::describe(samples[i].build()), wire_samples::describe(received));
    }
}

TEST_F(Loopback, ServerCallsArriveUnchanged)
{
    const double nan = std::nan("0x5a5a");
    const double inf = std::numeric_limits<double>::infinity();
    struct InputCase {
        int32_t button;
        bool pressed;
        double yaw;
        double pitch;
    };
    // Buttons outside 0..4 still reach the server, which decides to ignore them.
    const InputCase inputs[] = {
        {0, true, 0.0, -0.0},
        {4, false, 359.99999999999994, -12.5},
        {-1, true, 1e300, std::numeric_limits<double>::denorm_min()},
        {5, true, -inf, nan},
        {std::numeric_limits<int32_t>::min(), false, 180.0, 90.0},
    };
    for (const InputCase& input : inputs) {
        sServerObject->sendInputButton(input.button, input.pressed, input.yaw, input.pitch);
        std::string echoed;
        ASSERT_TRUE(sRecorder->nextInfo(echoed));
        EXPECT_EQ(wire_samples::describeInput(input.button, input.pressed, input.yaw, input.pitch), echoed);
    }

    sServerObject->sendYawPitch(-0.0, 45.125);
    std::string echoed;
    ASSERT_TRUE(sRecorder->nextInfo(echoed));
    EXPECT_EQ(wire_samples::describeYawPitch(-0.0, 45.125), echoed);

    const std::string commands[] = {"/say héllo ✓", "", "/" + std::string(5000, 'x')};
    for (const std::string& command : commands) {
        sServerObject->sendCommand(command.c_str());
        ASSERT_TRUE(sRecorder->nextInfo(echoed));
        EXPECT_EQ("command " + command, echoed);
    }

    sServerObject->gameInfoRequest();
    ASSERT_TRUE(sRecorder->nextInfo(echoed));
    EXPECT_EQ(loopback::kLoopbackMapName, echoed);
}

} // namespace
