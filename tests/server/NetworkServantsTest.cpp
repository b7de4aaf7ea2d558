// The servants of the server's remote objects, called directly: what reaches the game from
// a client's call, and what is refused.

#include "LogCapture.h"

#include "server/defence/Admission.h"
#include "server/Connector_i.h"
#include "server/PlayerNetDataServer.h"
#include "server/QueuedCalls.h"
#include "server/RemoteCallSink.h"
#include "server/SendThread.h"
#include "server/Server_i.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Writes each call down as one line of text, so that a test can compare the kind, the player and
// the order of calls in a single vector.
class RecordingSink : public RemoteCallSink {
public:
    void playerConnected(const std::string& name, Client_ptr, std::shared_ptr<AdmissionTicket>) override
    {
        calls.push_back("connect " + name);
    }
    void playerDisconnected(const PlayerKey& player) override { calls.push_back("disconnect " + nameOf(player)); }
    void commandReceived(const std::string& command, const PlayerKey& player) override
    {
        calls.push_back("command " + nameOf(player) + " " + command);
    }
    // The angles go into aims rather than into the text, because NaN and large values are better
    // checked as numbers.
    void inputReceived(int button, bool pressed, double yaw, double pitch, const PlayerKey& player) override
    {
        calls.push_back("input " + nameOf(player) + " " + std::to_string(button) + " " + (pressed ? "1" : "0"));
        aims.push_back({yaw, pitch});
    }
    void gameInfoRequested(const PlayerKey& player, std::shared_ptr<QueuedCall>) override
    {
        calls.push_back("info " + nameOf(player));
    }
    // As the game would: the aim is applied at once.
    void aimReceived(std::shared_ptr<PendingAim> aim, const PlayerKey& player) override
    {
        calls.push_back("aim " + nameOf(player));
        // The zeros are overwritten by take(), which hands out the angles through its two
        // reference arguments.
        Aim taken{0.0, 0.0};
        aim->take(taken.yaw, taken.pitch);
        aims.push_back(taken);
    }

    // The slot, and the join after a dot.
    static std::string nameOf(const PlayerKey& player)
    {
        return std::to_string(player.index) + "." + std::to_string(player.joinNumber);
    }

    struct Aim {
        double yaw;
        double pitch;
    };
    std::vector<std::string> calls;
    // Filled by both inputReceived and aimReceived, in the order of the calls.
    std::vector<Aim> aims;
};

} // namespace

TEST(NetworkServants, ServerObjectPassesEveryCallWithItsPlayerUntilDropped)
{
    RecordingSink sink;
    // Slot 3 and join 17 show up as "3.17" in every recorded call. The servant is reference
    // counted, so the test gives up its reference with _remove_ref() instead of deleting it.
    Server_i* const servant = new Server_i(PlayerKey{3, 17}, sink);
    servant->sendCommand("/chat hi");
    servant->sendInputButton(7, true, 10.0, -5.0);
    servant->sendYawPitch(1.0, 2.0);
    servant->gameInfoRequest();
    servant->disconnect();
    EXPECT_EQ((std::vector<std::string>{"command 3.17 /chat hi", "input 3.17 7 1", "aim 3.17", "info 3.17",
                                        "disconnect 3.17"}),
              sink.calls);

    // From here on the servant forwards nothing: the same five kinds of call are repeated and the
    // count of recorded calls stays at 5.
    servant->deactivate();
    servant->sendCommand("/quit");
    servant->sendInputButton(4, true, 0.0, 0.0);
    servant->sendYawPitch(0.0, 0.0);
    servant->gameInfoRequest();
    servant->disconnect();
    EXPECT_EQ(5u, sink.calls.size());
    servant->_remove_ref();
}

TEST(NetworkServants, AimThatIsNotFiniteReachesTheGameAsNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double yaw;
        double pitch;
        bool yawKept;
        bool pitchKept;
    };
    // Each angle is judged alone: an infinite yaw becomes NaN while the pitch beside it is kept.
    // 1e308 is huge but finite, so it passes unchanged.
    const Case cases[] = {
        {45.0, -3.0, true, true},
        {inf, 10.0, false, true},
        {10.0, -inf, true, false},
        {nan, nan, false, false},
        {1e308, -1e308, true, true},
    };
    RecordingSink sink;
    Server_i* const servant = new Server_i(PlayerKey{0, 1}, sink);
    for (const Case& c : cases) {
        // Both ways an aim can reach the game are tried with each case, so every case leaves two
        // entries in aims.
        servant->sendYawPitch(c.yaw, c.pitch);
        servant->sendInputButton(0, true, c.yaw, c.pitch);
    }
    ASSERT_EQ(2 * (sizeof(cases) / sizeof(cases[0])), sink.aims.size());
    for (size_t index = 0; index < sink.aims.size(); ++index) {
        // Entries 0 and 1 belong to case 0, entries 2 and 3 to case 1, and so on up to entry 9 of
        // case 4.
        const Case& c = cases[index / 2];
        const RecordingSink::Aim& aim = sink.aims[index];
        EXPECT_EQ(c.yawKept, !std::isnan(aim.yaw)) << index;
        EXPECT_EQ(c.pitchKept, !std::isnan(aim.pitch)) << index;
        // NaN compares unequal even to itself, so the value is compared only where it was kept.
        if (c.yawKept) {
            EXPECT_EQ(c.yaw, aim.yaw);
        }
    }
    servant->_remove_ref();
}

TEST(NetworkServants, ConnectorRefusesAClientItCouldNotAnswer)
{
    RecordingSink sink;
    Admission admission;
    Connector_i* const connector = new Connector_i(sink, admission);
    // A nil client reference is refused with an exception in the caller's own call, before the
    // sink hears of a player.
    EXPECT_THROW(connector->connect("nobody", Client::_nil()), CORBA::BAD_PARAM);
    EXPECT_TRUE(sink.calls.empty());
    connector->_remove_ref();
}

TEST(NetworkServants, PlayerWithoutAPoaIsNotOpenedAndLeavesNoThread)
{
    RecordingSink sink;
    // Threads are counted against this baseline, so the test doesn't depend on the count being
    // zero when it starts.
    const int serving = SendThread::servingCount();
    {
        PlayerNetDataServer netData(Client::_nil());
        EXPECT_EQ(serving, SendThread::servingCount());
        EXPECT_FALSE(netData.open(PlayerKey{0, 1}, PortableServer::POA::_nil(), sink));
        EXPECT_FALSE(netData.hasSendThread());
        // The Server_var takes over the returned reference and releases it at the end of the
        // statement.
        EXPECT_TRUE(CORBA::is_nil(Server_var(netData.getServerReference())));
        EXPECT_EQ(serving, SendThread::servingCount());
    }
    EXPECT_EQ(serving, SendThread::servingCount());
}

// Run in a child process: the address-space limit that keeps a thread from being created
// would hurt the tests that follow.
TEST(NetworkServants, SendThreadThatCannotBeCreatedIsReportedNotFatal)
{
    const pid_t child = ::fork();
    // A negative result means that no child exists, so there would be nothing to wait for.
    ASSERT_GE(child, 0);
    if (child == 0) {
        LogCapture log;
        RecordingSink sink;
        PlayerNetDataServer netData(Client::_nil());
        // The C library keeps the stacks of ended threads for new ones (up to 40 MB of them, and
        // the tests before have ended many threads); these take them all, so that the next
        // thread needs fresh memory.
        for (int index = 0; index < 64; ++index)
            std::thread([] { ::pause(); }).detach();
        // A thread needs megabytes for its stack; a few are all that is left.
        rlimit limit;
        ::getrlimit(RLIMIT_AS, &limit);
        // The first number in statm is the size of the process's address space in pages, the same
        // quantity that RLIMIT_AS limits.
        FILE* const statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
            std::_Exit(3);
        std::fclose(statm);
        // Present size plus 2 MB: with 50000 pages of 4096 bytes the limit is 204800000 + 2097152
        // = 206897152 bytes. It has to be measured after the 64 threads exist, because their
        // stacks count too. Only the soft limit is changed.
        limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(4);
        // The POA is nil as well, and that alone makes open() return false. The log line is
        // therefore what proves that it was the thread that failed.
        const bool opened = netData.open(PlayerKey{0, 1}, PortableServer::POA::_nil(), sink);
        const bool reported = log.has("Can't start the send thread of player 0(player id)");
        // _Exit ends the child without destructors or exit handlers, so it never runs the rest of
        // the test program. The count is compared with zero, so no send thread may be counted as
        // serving when the process forks.
        std::_Exit(reported && !opened && !netData.hasSendThread() && SendThread::servingCount() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // An exception that escaped in the child would end it by a signal, and this check would fail.
    // A normal exit gives 0 for success, 1 for a wrong result, 3 for an unreadable statm and 4 for
    // a refused limit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the child's exit status tells the failed step";
}
