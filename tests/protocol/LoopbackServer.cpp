/*
 * Runs a CORBA server in a forked child process and lets the parent start it, watch it and collect
 * its exit status. In the child, servants on the ORB's threads turn each incoming call into a job,
 * and the child's main thread runs the jobs in order, calling back into the client. Two pipes join
 * the processes: one carries report lines to the parent, first the server's reference and later
 * the word "disconnected"; the other holds the child alive until the parent closes it. Callers
 * start the server, make their calls, await the disconnect and then wait for the exit.
 */
#include "support/TestSupport.h"
#include "LoopbackServer.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "WireSamples.h"
#include "protocol/OrbSetup.h"
#include "protocol/RemoteInterfaces.h"

namespace loopback {
namespace {

constexpr int kFirstPort = 32600;
constexpr int kPortAttempts = 40;

// serve() returns these and the child exits with them, so waitForServer() hands the same numbers
// to its caller.
enum ExitStatus { kServed = 0, kCouldNotStart = 2, kNoCallInTime = 3, kCallBackFailed = 4 };

// Work for the main thread, handed over by the servants on the ORB's threads.
class JobQueue {
public:
    void push(std::function<void()> job)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mJobs.push_back(std::move(job));
        mArrived.notify_one();
    }

    // Returns false, leaving job untouched, when nothing arrives within 60 scaled seconds. The
    // predicate also covers a job pushed before the wait began and spurious wakeups.
    bool pop(std::function<void()>& job)
    {
        std::unique_lock<std::mutex> guard(mLock);
        if (!mArrived.wait_for(guard, testsupport::scaledDuration(std::chrono::seconds(60)), [this] { return !mJobs.empty(); }))
            return false;
        // The job is moved out and run by the caller after the lock is released, so servants can
        // push while a call back is still in progress.
        job = std::move(mJobs.front());
        mJobs.pop_front();
        return true;
    }

private:
    std::mutex mLock;
    std::condition_variable mArrived;
    std::deque<std::function<void()>> mJobs;
};

struct ServerState {
    JobQueue jobs;
    // Needs no lock: it is written by a job and read by the loop in serve(), both on the child's
    // main thread.
    bool disconnected = false;
};

// The reply travels as the map name of a game info, so the client can compare the text with what
// it sent.
void answer(const Client_var& client, const std::string& text)
{
    NETGameInfo info;
    info.mapName = text.c_str();
    client->gameInfoCallback(info);
}

class TestServer : public POA_Server {
public:
    TestServer(ServerState& state, Client_ptr client) : mState(state), mClient(Client::_duplicate(client)) {}

    void disconnect() override
    {
        // Queued like the other calls, so jobs that arrived earlier are still answered before the
        // loop in serve() ends.
        mState.jobs.push([this] { mState.disconnected = true; });
    }

    void sendCommand(const char* commandLine) override
    {
        // The argument belongs to the ORB and lasts for this call, while the job runs later, hence
        // the copy.
        const std::string line = commandLine;
        mState.jobs.push([this, line] { command(line); });
    }

    void sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch) override
    {
        const std::string text = wire_samples::describeInput(button, pressed, yaw, pitch);
        mState.jobs.push([this, text] { answer(mClient, text); });
    }

    void gameInfoRequest() override
    {
        mState.jobs.push([this] { answer(mClient, kLoopbackMapName); });
    }

    void sendYawPitch(CORBA::Double yaw, CORBA::Double pitch) override
    {
        const std::string text = wire_samples::describeYawPitch(yaw, pitch);
        mState.jobs.push([this, text] { answer(mClient, text); });
    }

private:
    // "state 2" sends the sample at index 2 as a game state; any other line, such as "jump", comes
    // back as "command jump".
    void command(const std::string& line)
    {
        const std::string statePrefix = "state ";
        if (line.compare(0, statePrefix.size(), statePrefix) != 0) {
            answer(mClient, "command " + line);
            return;
        }
        const size_t index = std::stoul(line.substr(statePrefix.size()));
        mClient->sendGameState(wire_samples::gameStates().at(index).build());
    }

    ServerState& mState;
    Client_var mClient;
};

class TestConnector : public POA_Connector {
public:
    explicit TestConnector(ServerState& state) : mState(state) {}

    void connect(const char* playerName, Client_ptr clientRef) override
    {
        const std::string name = playerName;
        // The reference is borrowed from the caller; the duplicate keeps it valid until the queued
        // job has run.
        Client_var client = Client::_duplicate(clientRef);
        mState.jobs.push([this, name, client] { answerConnect(name, client); });
    }

private:
    void answerConnect(const std::string& name, const Client_var& client)
    {
        if (name == kRefusedPlayerName) {
            client->connectCallback(Server::_nil(), -1, "Server is full.");
            return;
        }
        // Activated in the root POA on first use, as the game server's per-player objects are.
        TestServer* const servant = new TestServer(mState, client);
        Server_var server = servant->_this();
        // Activation gave the POA its own reference to the servant, so dropping the creator's
        // leaves the POA as owner.
        servant->_remove_ref();
        const std::string welcome = "Welcome, " + name;
        client->connectCallback(server, kAcceptedPlayerId, welcome.c_str());
    }

    ServerState& mState;
};

bool report(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int serve(int port, int reportFd, int lifelineFd)
{
    ServerState state;
    CORBA::ORB_var orb;
    try {
        orb = initOrb(serverOrbArguments(port, 1));
        PortableServer::POA_var root = resolveRootPoa(orb);
        PortableServer::POA_var bidir = createBidirPoa(root);
        TestConnector* const connector = new TestConnector(state);
        PortableServer::ObjectId_var id = bidir->activate_object(connector);
        CORBA::Object_var reference = bidir->id_to_reference(id);
        connector->_remove_ref();
        CORBA::String_var ior = orb->object_to_string(reference);
        PortableServer::POAManager_var manager = root->the_POAManager();
        manager->activate();
        if (!report(reportFd, ior.in()))
            return kCouldNotStart;
    } catch (const CORBA::Exception&) {
        // Nothing has been reported yet, so the exit closes the pipe and the parent, reading an
        // empty line, tries the next port.
        return kCouldNotStart;
    }

    // The whole exchange may be over before this thread gets to run the ORB: an ORB shut
    // down already refuses to run, which is as good as having run.
    std::thread orbThread([&orb] {
        try {
            orb->run();
        } catch (const CORBA::BAD_INV_ORDER&) {
        }
    });
    int status = kServed;
    try {
        while (!state.disconnected) {
            std::function<void()> job;
            if (!state.jobs.pop(job)) {
                status = kNoCallInTime;
                break;
            }
            job();
        }
    } catch (const CORBA::Exception& error) {
        std::cerr << "loopback server: call back failed: " << error._name() << std::endl;
        status = kCallBackFailed;
    }
    if (status == kServed)
        report(reportFd, "disconnected");
    // Ending the ORB closes the client's connection, which must not happen while the client
    // still waits there for the reply to its disconnect.
    char ignored = 0;
    // Blocks until the parent closes its end, when read returns 0.
    while (read(lifelineFd, &ignored, 1) > 0) {
    }
    // Waits for running requests to finish, which also makes run() return so that the thread can
    // be joined before the ORB is destroyed.
    orb->shutdown(true);
    orbThread.join();
    orb->destroy();
    return status;
}

// The next line the server reports; empty when it has ended.
std::string readReport(int fd)
{
    std::string line;
    char octet = 0;
    // Reads single bytes so that nothing past the newline is taken from the pipe; a later report
    // stays there for the next call. An unfinished line is dropped at end of file.
    while (read(fd, &octet, 1) == 1) {
        if (octet == '\n')
            return line;
        line += octet;
    }
    return std::string();
}

} // namespace

bool startServer(ServerProcess& server)
{
    // Starting from the process id spreads concurrent test runs over ports 32600 to 32799. With
    // pid 4390 the offset is 190, so attempt 0 uses 32790 and attempt 15 wraps round to 32605.
    const int offset = static_cast<int>(getpid() % 200);
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        int reportPipe[2];
        int lifelinePipe[2];
        if (pipe(reportPipe) != 0)
            return false;
        if (pipe(lifelinePipe) != 0)
            return false;
        // Text still buffered at the fork would exist in both processes and could be printed
        // twice.
        std::cout.flush();
        std::cerr.flush();
        // Never outlive a test run that lost track of it; read before the fork.
        const unsigned lifetimeSeconds = unsigned(testsupport::scaledMilliseconds(120000) / 1000);
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            close(reportPipe[0]);
            // While the child held a copy of this write end, its own read of the lifeline would
            // not see end of file.
            close(lifelinePipe[1]);
            alarm(lifetimeSeconds);
            // _exit skips the exit handlers and static destructors inherited from the parent.
            _exit(serve(kFirstPort + (offset + attempt) % 200, reportPipe[1], lifelinePipe[0]));
        }
        // Without this the parent would hold the write end itself and readReport() would hang if
        // the child died silently.
        close(reportPipe[1]);
        close(lifelinePipe[0]);
        server.ior = readReport(reportPipe[0]);
        if (!server.ior.empty()) {
            server.pid = pid;
            server.reports = reportPipe[0];
            server.lifeline = lifelinePipe[1];
            return true;
        }
        close(reportPipe[0]);
        close(lifelinePipe[1]);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

bool awaitDisconnected(ServerProcess& server)
{
    return readReport(server.reports) == "disconnected";
}

int waitForServer(ServerProcess& server, int timeoutMilliseconds)
{
    // Closing the lifeline lets the child go on to shut down its ORB, so this has to precede the
    // wait.
    close(server.lifeline);
    close(server.reports);
    server.lifeline = -1;
    server.reports = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaledMilliseconds(timeoutMilliseconds));
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child ended by a signal gives 128 plus its number, for example 142 for SIGALRM (14) on
        // Linux.
        if (waitpid(server.pid, &status, WNOHANG) == server.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past the deadline the child is killed and reaped, so no zombie remains, and -1 marks the
    // timeout.
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    return -1;
}

} // namespace loopback
