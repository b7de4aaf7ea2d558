#include "server/ConnectionGate.h"
#include "tests/server/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string peer(const std::string& host, int port)
{
    return "giop:tcp:" + host + ":" + std::to_string(port);
}

// A gate with a clock the test moves, and small limits.
class ConnectionGateDecisions : public ::testing::Test {
protected:
    ConnectionGateDecisions() : gate([this] { return now; })
    {
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = 3;
        limits.maxConnections = 5;
        limits.firstMessageDeadlineMs = 5000;
        gate.configure(limits);
    }
    // One address's share, and a total far above it.
    void limitsOfOneAddress(int share)
    {
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = share;
        limits.maxConnections = 100;
        gate.configure(limits);
    }
    ConnectionGate::Verdict accept(ConnectionGate::Id id, const std::string& host)
    {
        return gate.accepted(id, peer(host, 40000 + static_cast<int>(id)));
    }
    void speak(ConnectionGate::Id id, const std::string& host) { gate.spoke(peer(host, 40000 + static_cast<int>(id))); }
    ConnectionGate::Id join(ConnectionGate::Id id, const std::string& host)
    {
        return gate.playerJoined(peer(host, 40000 + static_cast<int>(id)));
    }

    int32_t now = 100000;
    ConnectionGate gate;
};

using Ids = std::vector<ConnectionGate::Id>;

} // namespace

TEST_F(ConnectionGateDecisions, AnAddressPastItsShareLosesItsConnectionThatSaidLeastLately)
{
    LogCapture log;
    struct Case {
        const char* what;
        // For connections 1, 2, 3 of the address: 's' spoke at the time of its index, 'j'
        // a player of the game joined over it, 'l' one did and left, '-' said nothing.
        const char* states;
        bool admitted;
        Ids closed;
    };
    const Case cases[] = {
        {"the oldest silent one goes", "---", true, {1}},
        {"a silent one before any that spoke", "s-s", true, {2}},
        {"of those that spoke, the one silent longest", "sss", true, {1}},
        {"a player's never", "jj-", true, {3}},
        {"when all are players', the newcomer is refused", "jjj", false, {}},
        {"one whose player left is as any other", "jlj", true, {2}},
    };
    for (const Case& c : cases) {
        ConnectionGate gate([this] { return now; });
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = 3;
        gate.configure(limits);
        for (ConnectionGate::Id id = 1; id <= 3; ++id) {
            now += 100;
            ASSERT_TRUE(gate.accepted(id, peer("127.0.0.2", 40000 + static_cast<int>(id))).admit);
        }
        for (ConnectionGate::Id id = 1; id <= 3; ++id) {
            now += 100;
            const std::string address = peer("127.0.0.2", 40000 + static_cast<int>(id));
            if (c.states[id - 1] == 's')
                gate.spoke(address);
            if (c.states[id - 1] == 'j' || c.states[id - 1] == 'l') {
                EXPECT_EQ(id, gate.playerJoined(address));
            }
            if (c.states[id - 1] == 'l')
                gate.playerLeft(id);
        }
        now += 100;
        const ConnectionGate::Verdict verdict = gate.accepted(4, peer("127.0.0.2", 40004));
        EXPECT_EQ(c.admitted, verdict.admit) << c.what;
        EXPECT_EQ(c.closed, verdict.close) << c.what;
        EXPECT_EQ(3, gate.openConnections("127.0.0.2")) << c.what;
        // Another address has its own share.
        EXPECT_TRUE(gate.accepted(5, peer("127.0.0.3", 40005)).close.empty()) << c.what;
    }
    EXPECT_TRUE(log.has("CORBA connection refused: 127.0.0.2 has as many connections open as one address may"));
}

TEST_F(ConnectionGateDecisions, PastTheTotalTheConnectionSilentLongestOfAnyAddressGoesNeverAPlayers)
{
    // Five addresses, one connection each: a player, two that spoke, two silent ones.
    const std::vector<std::string> hosts = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    for (ConnectionGate::Id id = 1; id <= 5; ++id) {
        now += 1000;
        ASSERT_TRUE(accept(id, hosts[id - 1]).admit);
    }
    join(1, hosts[0]);
    speak(2, hosts[1]);
    now += 1000;
    speak(3, hosts[2]);
    EXPECT_EQ(5, gate.openConnections());

    // The silent ones first, the oldest of them first; then those that spoke, the one that
    // spoke earliest first; never the player.
    const Ids expected = {4, 5, 2, 3, 6};
    Ids closed;
    for (ConnectionGate::Id id = 6; id <= 10; ++id) {
        now += 10;
        const ConnectionGate::Verdict verdict = accept(id, "127.0.1." + std::to_string(id));
        ASSERT_TRUE(verdict.admit);
        ASSERT_EQ(1u, verdict.close.size());
        closed.push_back(verdict.close[0]);
        speak(id, "127.0.1." + std::to_string(id));
    }
    EXPECT_EQ(expected, closed);
    EXPECT_EQ(5, gate.openConnections());

    // Closed connections leave room at once, as the ORB lets go of them.
    gate.closed(7);
    EXPECT_TRUE(accept(11, "127.0.1.11").close.empty());
}

TEST_F(ConnectionGateDecisions, AConnectionWithoutAWholeMessageInTimeIsOverdueOnce)
{
    LogCapture log;
    ASSERT_TRUE(accept(1, "127.0.0.2").admit);
    ASSERT_TRUE(accept(2, "127.0.0.2").admit);
    ASSERT_TRUE(accept(3, "127.0.0.3").admit);
    now += 100;
    speak(2, "127.0.0.2");
    join(3, "127.0.0.3");
    now += 4800;
    EXPECT_TRUE(gate.overdue().empty());
    now += 200;
    EXPECT_EQ(Ids{1}, gate.overdue());
    EXPECT_TRUE(gate.overdue().empty()) << "told once";
    EXPECT_EQ(2, gate.openConnections()) << "what is being closed counts no more";

    ASSERT_TRUE(accept(4, "127.0.0.2").admit);
    now += 6000;
    EXPECT_EQ(Ids{4}, gate.overdue());
    // One report per address in 10 s.
    int reports = 0;
    for (const std::string& line : log.lines())
        reports += line.find("CORBA connection from giop:tcp:127.0.0.2:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, reports);
    EXPECT_TRUE(log.has("closed: it sent no whole message within 5000 ms"));
}

TEST_F(ConnectionGateDecisions, APeerAddressTakenAgainAfterAClosedConnectionNamesTheNewOne)
{
    ASSERT_TRUE(gate.accepted(1, peer("127.0.0.2", 41000)).admit);
    gate.closed(1);
    ASSERT_TRUE(gate.accepted(2, peer("127.0.0.2", 41000)).admit);
    gate.closed(1);
    EXPECT_EQ(2u, gate.playerJoined(peer("127.0.0.2", 41000)));
    now += 10000;
    EXPECT_TRUE(gate.overdue().empty()) << "the new connection is the player's";
    EXPECT_EQ(1, gate.openConnections("127.0.0.2"));
    EXPECT_EQ(0u, gate.playerJoined(peer("127.0.0.2", 41001))) << "no such connection";
}

// The players of one connection hold it together, and only while the game has them: once the
// last has left, it is closable again, silent longest first; once it has closed, what its
// players' leaving says later touches no other connection.
TEST_F(ConnectionGateDecisions, AConnectionIsHeldOnlyWhileAPlayerOfTheGameIsOnIt)
{
    limitsOfOneAddress(2);
    ASSERT_TRUE(accept(1, "127.0.0.2").admit);
    now += 100;
    ASSERT_TRUE(accept(2, "127.0.0.2").admit);
    speak(1, "127.0.0.2");
    speak(2, "127.0.0.2");
    // Two players over connection 1, one over connection 2.
    ASSERT_EQ(1u, join(1, "127.0.0.2"));
    ASSERT_EQ(1u, join(1, "127.0.0.2"));
    ASSERT_EQ(2u, join(2, "127.0.0.2"));
    now += 100;
    EXPECT_FALSE(accept(3, "127.0.0.2").admit) << "both held";

    gate.playerLeft(1);
    now += 100;
    EXPECT_FALSE(accept(4, "127.0.0.2").admit) << "connection 1 still has a player";
    gate.playerLeft(1);
    gate.playerLeft(1);
    now += 100;
    ConnectionGate::Verdict verdict = accept(5, "127.0.0.2");
    EXPECT_TRUE(verdict.admit);
    EXPECT_EQ(Ids{1}, verdict.close) << "its players gone, it goes";
    gate.closed(1);

    // Connection 2's player leaves: of it and the newcomer that spoke later, it has been
    // silent longest.
    speak(5, "127.0.0.2");
    now += 100;
    gate.playerLeft(2);
    verdict = accept(6, "127.0.0.2");
    EXPECT_EQ(Ids{2}, verdict.close);
    gate.closed(2);

    // A player who left after his connection closed changes nothing for the one now open
    // from the same peer address.
    verdict = gate.accepted(7, peer("127.0.0.2", 40001));
    ASSERT_TRUE(verdict.admit);
    EXPECT_EQ(Ids{6}, verdict.close) << "one that never spoke first";
    ASSERT_EQ(7u, gate.playerJoined(peer("127.0.0.2", 40001)));
    gate.playerLeft(1);
    now += 10000;
    EXPECT_TRUE(gate.overdue().empty()) << "connection 7 is still held";
}

TEST_F(ConnectionGateDecisions, OnceStoppedEveryConnectionIsLetInUnfollowed)
{
    for (ConnectionGate::Id id = 1; id <= 5; ++id)
        accept(id, "127.0.0.2");
    gate.stopCounting();
    const ConnectionGate::Verdict verdict = accept(6, "127.0.0.2");
    EXPECT_TRUE(verdict.admit);
    EXPECT_FALSE(verdict.follow);
    EXPECT_TRUE(verdict.close.empty());
}
