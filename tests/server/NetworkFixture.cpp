/*
 * Supplies the server tests with a game to run against and with clients that live in processes of
 * their own. Creating a ClientProcess starts this same program again with two pipe descriptors
 * named in an environment variable; a static initializer in the new process finds the variable and
 * turns it into a request server instead of a test run. From then on each request line written by
 * ask is handled by serve on a TestClient, and one answer line comes back. On the server side,
 * NetServices passes the game's network calls to a manager if a test has set one, while
 * PackingFixture packs states without any connection.
 */
#include "support/TestSupport.h"
#include "NetworkFixture.h"

#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/World.h"
#include "server/CollisionRecord.h"
#include "server/NetworkManagerServer.h"
#include "server/PlayerNetDataServer.h"
#include "support/TestClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {
namespace {

const char* const kPipesVariable = "QTV_TEST_CLIENT_PIPES";

// ServicesInstalled puts these back when it goes. A test that changes a setting missing from this
// list would carry its value into the tests that run after it in the same program.
const char* const kChangedSettings[] = {
    "max_players", "network_corba_listen_port", "network_corba_shutdown", "server_single_player",
    "network_connect_burst", "network_max_slots_per_address", "network_max_slots_per_connection",
};

// A key that has no default is left as it is.
void restoreDefault(const std::string& key)
{
    for (const auto& entry : Settings::defaults()) {
        if (entry.first == key)
            gSettings.set(key, entry.second);
    }
}

bool writeAll(int descriptor, const std::string& text)
{
    // A pipe may take only part of the text, so the loop goes on from the first unwritten byte. A
    // call interrupted by a signal is simply repeated.
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

// One line from the descriptor, without its end; false at the end of the stream.
bool readLine(int descriptor, std::string& pending, std::string& line)
{
    // Bytes read beyond the line end stay in pending for the next call, so the caller has to pass
    // the same string each time. With "next\nquit\n" read at once, the first call gives "next" and
    // the second gives "quit" without reading.
    for (;;) {
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
    }
}

std::string restOf(std::istringstream& words)
{
    // Skipping the blanks first drops the one after the verb: "command /chat hello there" yields
    // "/chat hello there", inner blanks kept.
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

// "%1b" stands for the byte 0x1b, so that a request line can carry any name.
std::string unescape(const std::string& text)
{
    std::string plain;
    for (size_t index = 0; index < text.size(); ++index) {
        // An escape needs two characters after the sign, so a "%" among the last two characters is
        // copied as it stands. In "a%0ab" the index is 1 and the size 5: 3 < 5 holds, and the
        // result is "a", a newline and "b".
        if (text[index] == '%' && index + 2 < text.size()) {
            plain.push_back(static_cast<char>(std::stoi(text.substr(index + 1, 2), nullptr, 16)));
            index += 2;
            continue;
        }
        plain.push_back(text[index]);
    }
    return plain;
}

std::string result(bool ok, const testsupport::TestClient& client)
{
    return ok ? "ok" : "failed " + client.lastError();
}

// The requests of a client process, one a line, each answered with one line:
//   connect IOR NAME [MS]  -> "ID TEXT" of the server's answer, or "failed ERROR" when none
//                             came within MS (5000); "%1b" in the name stands for the byte 0x1b
//   connectnil IOR         -> the exception the server raised, or "none"
//   states N               -> "COUNT INORDER LAST" once N states are applied (or at the time-out)
//   next                   -> "ok" once one more state is applied, else "timeout"
//   command LINE, aim YAW PITCH, input BUTTON PRESSED YAW PITCH, disconnect -> "ok" or "failed ..."
//   info                   -> "map NAME", empty NAME when no answer came
//   commands               -> every command received, joined by "|"
//   newplayers             -> "ID:NAME" of every announced player, joined by blanks
//   quit                   -> "bye", and the process ends
std::string serve(testsupport::TestClient& client, const std::string& request)
{
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    if (verb == "connect") {
        std::string ior;
        std::string name;
        // Stays at 5000 when the request ends after the name, since an extraction at the end of
        // the stream leaves its target alone.
        int timeout = 5000;
        words >> ior >> name >> timeout;
        // The name is unescaped only after the line has been split into words, so an escaped blank
        // or newline can be part of it without breaking the request.
        if (!client.connect(ior, unescape(name), timeout))
            return "failed " + client.lastError();
        return std::to_string(client.playerId()) + " " + client.connectText();
    }
    if (verb == "connectnil") {
        std::string ior;
        words >> ior;
        const std::string error = testsupport::TestClient::connectWithoutClient(ior);
        return error.empty() ? "none" : error;
    }
    if (verb == "states") {
        int count = 0;
        words >> count;
        // A time-out is not reported as such: the answer then carries the smaller count reached so
        // far, which the test has to compare with what it asked for.
        client.waitForStates(count, 10000);
        // All three numbers are taken from this one log, so they fit each other even if further
        // states arrive meanwhile.
        const testsupport::GameStateLog log = client.states();
        return std::to_string(log.appliedNumbers.size()) + " " + (log.appliedInOrder() ? "1" : "0") + " "
            + std::to_string(log.lastNumber());
    }
    if (verb == "next")
        return client.waitForNextState(10000) ? "ok" : "timeout";
    if (verb == "command")
        return result(client.sendCommand(restOf(words)), client);
    if (verb == "aim") {
        double yaw = 0.0;
        double pitch = 0.0;
        words >> yaw >> pitch;
        return result(client.sendYawPitch(yaw, pitch), client);
    }
    if (verb == "input") {
        int button = 0;
        int pressed = 0;
        double yaw = 0.0;
        double pitch = 0.0;
        words >> button >> pressed >> yaw >> pitch;
        return result(client.sendInputButton(button, pressed != 0, yaw, pitch), client);
    }
    if (verb == "disconnect")
        return result(client.disconnect(), client);
    if (verb == "info")
        return "map " + client.requestGameInfo();
    if (verb == "commands") {
        std::string joined;
        for (const std::string& command : client.states().commands)
            joined += (joined.empty() ? "" : "|") + command;
        return joined;
    }
    if (verb == "newplayers") {
        std::string joined;
        for (const auto& player : client.states().newPlayers)
            joined += (joined.empty() ? "" : " ") + std::to_string(player.first) + ":" + player.second;
        return joined;
    }
    return "unknown request";
}

[[noreturn]] void runClientProcess(int requests, int answers)
{
    {
        // The inner block makes the client's destructor run before _Exit, which would skip it.
        testsupport::TestClient client;
        std::string pending;
        std::string request;
        // The loop also ends when the request pipe is closed at the other end, so a client process
        // does not outlive a test program that has gone away.
        while (readLine(requests, pending, request)) {
            if (request == "quit") {
                writeAll(answers, "bye\n");
                break;
            }
            writeAll(answers, serve(client, request) + "\n");
        }
    }
    // Static destructors would meet the ORB's threads still running.
    std::_Exit(0);
}

// Runs the client process once the test program's main has begun, before any test.
class ClientProcessListener : public ::testing::EmptyTestEventListener {
public:
    ClientProcessListener(int requests, int answers) : mRequests(requests), mAnswers(answers) {}
    // Does not return, so the process that carries this listener runs no tests.
    void OnTestProgramStart(const ::testing::UnitTest&) override { runClientProcess(mRequests, mAnswers); }

private:
    int mRequests;
    int mAnswers;
};

// True only in a process started with the pipes variable. The listener is handed to the test
// framework, which owns and deletes appended listeners.
bool listenWhenAClientProcess()
{
    const char* const pipes = std::getenv(kPipesVariable);
    if (!pipes)
        return false;
    int requests = -1;
    int answers = -1;
    if (std::sscanf(pipes, "%d,%d", &requests, &answers) != 2)
        std::_Exit(3);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClientProcessListener(requests, answers));
    return true;
}

// Initialized before main, which is early enough for the listener to be in place when the test
// program starts. The value itself is not needed, only the call.
[[maybe_unused]] const bool gClientProcess = listenWhenAClientProcess();

} // namespace

void NetServices::sendData()
{
    if (network)
        network->sendData();
}

std::unique_ptr<PlayerNetData> NetServices::createPlayerNetData(Client_ptr client)
{
    // Players get working net data even without a manager, so the game can be filled and packed
    // with no ORB started.
    return network ? network->createPlayerNetData(client) : std::make_unique<PlayerNetDataServer>(client);
}

void NetServices::openPlayerServer(int playerId)
{
    // With skipOpen set the call is swallowed, and the admitted player is left without a Server
    // object.
    if (network && !skipOpen)
        network->openPlayerServer(playerId);
}

void NetServices::closePlayerServer(int playerId)
{
    if (network)
        network->closePlayerServer(playerId);
}

void NetServices::sendConnectCallback(Client_ptr client, int playerId, const std::string& text)
{
    if (network)
        network->sendConnectCallback(client, playerId, text);
}

bool NetServices::awaitsConnectAnswer(int playerId)
{
    return network && network->awaitsConnectAnswer(playerId);
}

void NetServices::sendGameInfo(const std::string& file, int playerId)
{
    if (network)
        network->sendGameInfo(file, playerId);
}

void NetServices::broadcastCommand(const std::string& command)
{
    if (network)
        network->broadcastCommand(command);
}

void NetServices::sendCommandToPlayer(const std::string& command, int playerId)
{
    if (network)
        network->sendCommandToPlayer(command, playerId);
}

void NetServices::addCollision(const CollisionRecord& record)
{
    if (network)
        network->addCollision(record);
}

ServicesInstalled::ServicesInstalled(ServerServices& services)
{
    setServerServices(&services);
}

ServicesInstalled::~ServicesInstalled()
{
    // The services are taken out before the settings change back.
    setServerServices(nullptr);
    for (const char* key : kChangedSettings)
        restoreDefault(key);
}

PlainEntity::PlainEntity(int id)
{
    mId = id;
}

void PlainEntity::packNewObject(NETGameState& state)
{
    // Appends one record: lengthening a CORBA sequence keeps its earlier elements. The reference
    // below is taken after the growth, because growing may move the elements.
    const CORBA::ULong index = state.newObjects.newProjectiles.length();
    state.newObjects.newProjectiles.length(index + 1);
    NETNewObject& record = state.newObjects.newProjectiles[index];
    record.posX = static_cast<float>(mPosition.x);
    record.posY = static_cast<float>(mPosition.y);
    record.posZ = static_cast<float>(mPosition.z);
    // No rotation: the quaternion (0, 0, 0, 1).
    record.rotX = record.rotY = record.rotZ = 0.0f;
    record.rotW = 1.0f;
    record.definitionId = 0;
    record.playerId = -1;
    record.entityId = mId;
}

void PlainEntity::stepTo(const GLVector3<double>& position, int time)
{
    // The position has to be set before the history point is made, or the point would record the
    // place the entity has just left.
    mPosition = position;
    createHistoryPoint(time);
    pushHistory();
}

PackingFixture::PackingFixture()
{
    game.newWorld();
    packers.createPackers();
    gGameClock.simulationTime = 1000;
}

// This body runs before the members are destroyed, so the services are still installed while the
// game shuts down.
PackingFixture::~PackingFixture()
{
    packers.freePackers();
    game.shutdown();
    gGameClock.simulationTime = 0;
}

int PackingFixture::addHuman(const std::string& name)
{
    Player player;
    player.name = name;
    // Net data is given by hand here, so that the player can be packed for; the nil client means
    // there is nobody to send to.
    player.netData = std::make_unique<PlayerNetDataServer>(Client::_nil());
    return game.addPlayer(std::move(player), -1);
}

int PackingFixture::addComputer(const std::string& name)
{
    Player player;
    player.name = name;
    player.human = false;
    player.withoutNetwork = true;
    return game.addPlayer(std::move(player), -1);
}

PlainEntity& PackingFixture::addEntity(int id)
{
    PlainEntity* const entity = new PlainEntity(id);
    // A refused entity fails the test without ending it.
    EXPECT_TRUE(game.getWorld()->addEntity(entity));
    return *entity;
}

NETGameState PackingFixture::pack(int playerId)
{
    NETGameState state;
    packers.packForPlayer(game, playerId, state);
    return state;
}

PlayerNetDataServer& PackingFixture::netData(int playerId)
{
    // Meant for players that have server net data, such as those from addHuman; addComputer gives
    // none.
    return *serverNetData(*game.getPlayer(playerId));
}

ClientProcess::ClientProcess()
{
    // In each pair, index 0 is the reading end and index 1 the writing end. The child keeps
    // requests[0] and answers[1]. If it also inherited requests[1], it would hold its own request
    // pipe open and could not see the end of the stream.
    int requests[2];
    int answers[2];
    if (::pipe(requests) != 0)
        return;
    if (::pipe(answers) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        // mPid is still -1, so isRunning is false and ask answers with an empty string.
        return;
    }
    // Only the child's ends may outlive the exec.
    ::fcntl(requests[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(answers[0], F_SETFD, FD_CLOEXEC);
    // Descriptor numbers survive both fork and exec, so text such as "5,8" is enough for the new
    // program to find its ends.
    const std::string pipes = std::to_string(requests[0]) + "," + std::to_string(answers[1]);

    // Prepared before the fork, so that the child has nothing left to do but the exec. The path
    // names the running program itself.
    const platform::ChildLaunch launch("/proc/self/exe", {}, {std::string(kPipesVariable) + "=" + pipes});
    mPid = ::fork();
    if (mPid == 0)
        launch.execAsIs();
    ::close(requests[0]);
    ::close(answers[1]);
    mRequests = requests[1];
    mAnswers = answers[0];
    if (mPid < 0) {
        ::close(mRequests);
        ::close(mAnswers);
        mRequests = mAnswers = -1;
    }
}

ClientProcess::~ClientProcess()
{
    if (mPid > 0) {
        // The game loop is not run for this request, hence the empty function. A client that hangs
        // costs at most the time-out here and the one below.
        ask("quit", [] {}, 2000);
        ::close(mRequests);
        // Once waitpid has reaped the process, mPid is cleared and the kill below does nothing;
        // otherwise the process is ended by force.
        if (testsupport::waitUntil([this] { return ::waitpid(mPid, nullptr, WNOHANG) == mPid; }, 2000))
            mPid = -1;
        kill();
    }
    if (mAnswers >= 0)
        ::close(mAnswers);
}

std::string ClientProcess::ask(const std::string& request, const std::function<void()>& whileWaiting,
                               int timeoutMilliseconds)
{
    if (mPid <= 0 || !writeAll(mRequests, request + "\n"))
        return std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(timeoutMilliseconds));
    while (std::chrono::steady_clock::now() < deadline) {
        // Searched before reading, since an earlier read may already have brought the whole line.
        const size_t end = mPending.find('\n');
        if (end != std::string::npos) {
            const std::string line = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            return line;
        }
        whileWaiting();
        pollfd entry{mAnswers, POLLIN, 0};
        // Waits at most 5 ms, so whileWaiting is called again soon even when the client is silent;
        // the answer may depend on that.
        if (::poll(&entry, 1, 5) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(mAnswers, buffer, sizeof(buffer));
        // The stream ends when the client process is gone, so the caller gets its empty answer at
        // once instead of at the deadline.
        if (got <= 0)
            return std::string();
        mPending.append(buffer, static_cast<size_t>(got));
    }
    return std::string();
}

// The process keeps its sockets and still counts as running. The destructor can end it all the
// same, because SIGKILL also works on a stopped process.
void ClientProcess::freeze()
{
    if (mPid > 0)
        ::kill(mPid, SIGSTOP);
}

void ClientProcess::kill()
{
    if (mPid <= 0)
        return;
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
    // Marks the process as reaped: later calls of kill and freeze do nothing, and ask returns an
    // empty string without writing.
    mPid = -1;
}

} // namespace nettest
