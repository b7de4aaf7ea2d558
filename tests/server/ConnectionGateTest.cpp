#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"
#include "tests/server/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Id = ConnectionGate::Id;
using Ids = std::vector<Id>;

std::string peer(const std::string& host, Id id)
{
    return "giop:tcp:" + host + ":" + std::to_string(40000 + static_cast<int>(id));
}

// A gate with a clock the test moves. Connection n comes from port 40000 + n of its host.
class GateHarness {
public:
    GateHarness() : gate([this] { return now; }) { configure(8, 5); }
    virtual ~GateHarness() = default;

    void configure(int share, int total)
    {
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = share;
        limits.maxConnections = total;
        limits.firstMessageDeadlineMs = 5000;
        limits.replyDeadlineMs = 3000;
        limits.standingMs = 10000;
        limits.graceMs = 1000;
        limits.descriptorReserve = 64;
        gate.configure(limits);
    }
    ConnectionGate::Verdict accept(Id id, const std::string& host, long freeDescriptors = ConnectionGate::kPlenty)
    {
        hosts[id] = host;
        return gate.accepted(id, peer(host, id), freeDescriptors);
    }
    // Accepts the connection, asserting that it needs no room.
    void fill(Id id, const std::string& host)
    {
        const ConnectionGate::Verdict verdict = accept(id, host);
        ASSERT_TRUE(verdict.admit && verdict.close.empty()) << id;
    }
    std::string of(Id id) { return peer(hosts[id], id); }

    int32_t now = 100000;
    std::map<Id, std::string> hosts;
    ConnectionGate gate;
};

class ConnectionGateDecisions : public ::testing::Test, public GateHarness {
protected:
    void TearDown() override { EXPECT_EQ("", gate.inconsistency()); }
};

} // namespace

// Room is shared by address: the address holding the most closable connections loses its
// oldest, and when every address holds one, the oldest of all goes, never the newest.
TEST_F(ConnectionGateDecisions, PastTheTotalTheAddressHoldingTheMostLosesItsOldest)
{
    LogCapture log;
    configure(8, 5);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.2");
    fill(3, "127.0.0.3");
    fill(4, "127.0.0.4");
    fill(5, "127.0.0.2");
    struct Step {
        Id newcomer;
        const char* host;
        Id closed;
    };
    // 127.0.0.2 holds three, then two; then every address holds one and the oldest goes.
    const Step steps[] = {{6, "127.0.0.5", 1}, {7, "127.0.0.6", 2}, {8, "127.0.0.7", 3}, {9, "127.0.0.8", 4}};
    for (const Step& step : steps) {
        now += 10;
        const ConnectionGate::Verdict verdict = accept(step.newcomer, step.host);
        EXPECT_TRUE(verdict.admit) << step.newcomer;
        EXPECT_EQ(Ids{step.closed}, verdict.close) << step.newcomer;
        EXPECT_FALSE(verdict.waitForClose);
        EXPECT_EQ(5, gate.openConnections());
    }
    gate.closed(1);
    EXPECT_EQ(5, gate.openConnections()) << "what is being closed counts no more";
    // One its peer closed leaves room at once, as the ORB lets go of it.
    gate.closed(5);
    EXPECT_EQ(4, gate.openConnections());
    EXPECT_TRUE(accept(10, "127.0.0.9").close.empty());
    EXPECT_TRUE(log.has("closed to make room"));
}

// A call of the server's may go out over a connection already being closed to make room; the
// client's reply then never comes, and the connection's end takes it off the replies awaited,
// so that their deadline passes over nothing gone.
TEST_F(ConnectionGateDecisions, AReplyAwaitedOverAConnectionBeingClosedEndsWithIt)
{
    configure(8, 1);
    fill(1, "127.0.0.2");
    now += 10;
    ASSERT_EQ(Ids{1}, accept(2, "127.0.0.3").close);
    gate.replyAwaited(of(1));
    EXPECT_EQ("", gate.inconsistency());
    gate.closed(1);
    EXPECT_EQ("", gate.inconsistency());
    now += 5000;
    EXPECT_NO_THROW(gate.overdue());
}

// A connection held for a joiner, one with a call of ours in flight and one whose client owes
// us a reply are never closed to make room, however old; when all are, the newcomer is refused.
TEST_F(ConnectionGateDecisions, ProtectedConnectionsAreNeverClosedToMakeRoom)
{
    struct Case {
        const char* what;
        // Protects connection 1, and returns the protection's end.
        std::function<std::function<void()>(ConnectionGate&, const std::string&)> protect;
    };
    const Case cases[] = {
        {"a joiner's hold, until released",
         [](ConnectionGate& gate, const std::string& address) {
             const Id held = gate.hold(address);
             return std::function<void()>([&gate, held] { gate.release(held); });
         }},
        {"a call in flight, until it ended",
         [](ConnectionGate& gate, const std::string& address) {
             const Id call = gate.callBegan(address);
             return std::function<void()>([&gate, call] { gate.callEnded(call); });
         }},
        {"a reply awaited, until it came",
         [](ConnectionGate& gate, const std::string& address) {
             gate.replyAwaited(address);
             return std::function<void()>([&gate, address] { gate.replyCame(address); });
         }},
        {"a reply awaited, until past its deadline",
         [this](ConnectionGate& gate, const std::string& address) {
             gate.replyAwaited(address);
             return std::function<void()>([this] { now += 3000; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionGate fresh([this] { return now; });
        ConnectionGate::Limits limits;
        limits.maxConnections = 2;
        limits.replyDeadlineMs = 3000;
        fresh.configure(limits);
        ASSERT_TRUE(fresh.accepted(1, peer("127.0.0.2", 1)).admit);
        const std::function<void()> end = c.protect(fresh, peer("127.0.0.2", 1));
        now += 10;
        ASSERT_TRUE(fresh.accepted(2, peer("127.0.0.2", 2)).admit);
        // Both of one address: the protected oldest stays, the other goes.
        now += 10;
        ConnectionGate::Verdict verdict = fresh.accepted(3, peer("127.0.0.3", 3));
        EXPECT_TRUE(verdict.admit);
        EXPECT_EQ(Ids{2}, verdict.close);
        // Only the protected one and the newcomer's are left, both of one connection each;
        // the newcomer's is the newer.
        ASSERT_TRUE(fresh.hold(peer("127.0.0.3", 3)) != 0);
        now += 10;
        verdict = fresh.accepted(4, peer("127.0.0.4", 4));
        EXPECT_FALSE(verdict.admit);
        EXPECT_TRUE(verdict.close.empty());
        EXPECT_STREQ(ConnectionGate::kTotalFull, verdict.cause);
        EXPECT_FALSE(fresh.mayEnter("127.0.0.4"));
        end();
        now += 10;
        EXPECT_TRUE(fresh.mayEnter("127.0.0.4"));
        verdict = fresh.accepted(5, peer("127.0.0.4", 5));
        EXPECT_TRUE(verdict.admit);
        EXPECT_EQ(Ids{1}, verdict.close);
    }
}

// Connections an address opens past its share push out its own oldest, but only one that has
// been open a moment: a newcomer of a busy address gets to say what he came for.
TEST_F(ConnectionGateDecisions, AnAddressPastItsShareMakesRoomWithItsOwnOldestOnceThatHadAMoment)
{
    LogCapture log;
    configure(3, 100);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.2");
    fill(3, "127.0.0.2");
    now += 500;
    EXPECT_FALSE(gate.mayEnter("127.0.0.2"));
    ConnectionGate::Verdict verdict = accept(4, "127.0.0.2");
    EXPECT_FALSE(verdict.admit) << "all three are younger than a second";
    EXPECT_STREQ(ConnectionGate::kShareFull, verdict.cause);
    EXPECT_TRUE(gate.mayEnter("127.0.0.3")) << "another address has its own share";
    now += 500;
    const Ids expected = {1, 2, 3};
    for (Id id = 5; id <= 7; ++id) {
        verdict = accept(id, "127.0.0.2");
        EXPECT_TRUE(verdict.admit) << id;
        EXPECT_EQ(Ids{expected[id - 5]}, verdict.close) << id;
    }
    EXPECT_FALSE(accept(8, "127.0.0.2").admit) << "its newest have not had their moment";
    EXPECT_EQ(3, gate.openConnections("127.0.0.2"));
    EXPECT_TRUE(log.has("CORBA connection refused: 127.0.0.2 has as many connections open as one address may"));
}

// Past the total, the peer holding the most gives room when that leaves the newcomer's peer
// with no more than it; a lateral trade (the other holds as many or one more) only a peer in
// good standing may make. A peer stands back after losing a connection no joiner had held,
// unless a joiner of it played lately.
TEST(ConnectionGateStanding, WhoMayTradePlacesWithAnother)
{
    struct Case {
        const char* what;
        bool loses;
        bool lostWasJoined;
        bool playedLately;
        bool aPeerHoldsTwo;
        int waitMs;
        bool admitted;
    };
    const Case cases[] = {
        {"a fresh peer", false, false, false, false, 0, true},
        {"a peer that lost an unjoined connection", true, false, false, false, 0, false},
        {"the same, standingMs later", true, false, false, false, 10000, true},
        {"a peer whose lost connection had held a joiner", true, true, false, false, 0, true},
        {"a peer that lost an unjoined connection, a joiner of it having left lately", true, false, true, false, 0,
         true},
        {"a peer that lost an unjoined connection, from a peer holding two", true, false, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GateHarness test;
        ConnectionGate& gate = test.gate;
        test.configure(8, 4);
        test.fill(1, "127.0.0.2");
        test.fill(2, "127.0.0.3");
        test.fill(3, "127.0.0.4");
        if (c.playedLately) {
            // A player of 127.0.0.9 joined and left, and his client went.
            test.fill(9, "127.0.0.9");
            gate.release(gate.hold(test.of(9)));
            gate.closed(9);
        }
        test.fill(5, "127.0.0.5");
        test.now += 2000;
        if (c.loses) {
            // 127.0.0.9's connection takes 127.0.0.2's room, then goes itself for a fresh peer's
            // newcomer while the others are held.
            ASSERT_EQ(Ids{1}, test.accept(10, "127.0.0.9").close);
            gate.closed(1);
            if (c.lostWasJoined)
                gate.release(gate.hold(test.of(10)));
            const Id held[] = {gate.hold(test.of(2)), gate.hold(test.of(3)), gate.hold(test.of(5))};
            test.now += 2000;
            ASSERT_EQ(Ids{10}, test.accept(11, "127.0.0.8").close);
            gate.closed(10);
            for (const Id id : held)
                gate.release(id);
        }
        if (c.aPeerHoldsTwo) {
            gate.closed(5);
            test.fill(12, "127.0.0.3");
        }
        test.now += 10 + c.waitMs;
        const bool entered = gate.mayEnter("127.0.0.9");
        const ConnectionGate::Verdict verdict = test.accept(20, "127.0.0.9");
        EXPECT_EQ(c.admitted, entered);
        EXPECT_EQ(c.admitted, verdict.admit);
        EXPECT_EQ(c.admitted ? 1u : 0u, verdict.close.size());
        EXPECT_EQ("", gate.inconsistency());
    }
}

// A peer takes the room of one that holds at least as many, or its own; never of one that holds
// fewer.
TEST_F(ConnectionGateDecisions, NoPeerTakesTheRoomOfAPeerHoldingFewerButItsOwn)
{
    configure(8, 4);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.3");
    fill(3, "127.0.0.3");
    fill(4, "127.0.0.3");
    gate.hold(of(1));
    now += 2000;
    ConnectionGate::Verdict verdict = accept(5, "127.0.0.2");
    ASSERT_TRUE(verdict.admit) << "127.0.0.3 holds three";
    EXPECT_EQ(Ids{2}, verdict.close);
    gate.closed(2);
    gate.hold(of(5));
    now += 2000;
    verdict = accept(6, "127.0.0.2");
    ASSERT_TRUE(verdict.admit) << "both hold two";
    EXPECT_EQ(Ids{3}, verdict.close);
    gate.closed(3);
    gate.answered(of(6));
    now += 2000;
    EXPECT_TRUE(gate.mayEnter("127.0.0.2")) << "its own connection 6";
    gate.notAccepted(peer("127.0.0.2", 7));
    EXPECT_EQ(Ids{6}, accept(7, "127.0.0.2").close);
    gate.closed(6);
    gate.hold(of(7));
    now += 2000;
    EXPECT_FALSE(gate.mayEnter("127.0.0.2")) << "127.0.0.3 holds one, 127.0.0.2 three";
    verdict = accept(8, "127.0.0.2");
    EXPECT_FALSE(verdict.admit);
    EXPECT_STREQ(ConnectionGate::kTotalFull, verdict.cause);
}

// A connection its own peer's newcomer pushes out must have had its chance to say what it came
// for: it had a request answered, or has been open a second. One in its first request may be
// that newcomer, joining.
TEST_F(ConnectionGateDecisions, AConnectionAnsweredOnceMakesRoomForItsOwnPeerAtOnce)
{
    configure(2, 100);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.2");
    now += 10;
    gate.spoke(of(1));
    EXPECT_FALSE(gate.mayEnter("127.0.0.2")) << "both young, neither answered";
    gate.spoke(of(2));
    gate.answered(of(2));
    EXPECT_TRUE(gate.mayEnter("127.0.0.2"));
    gate.notAccepted(peer("127.0.0.2", 3));
    EXPECT_EQ(Ids{2}, accept(3, "127.0.0.2").close);
    gate.closed(2);
    gate.spoke(of(3));
    EXPECT_FALSE(accept(4, "127.0.0.2").admit) << "connection 3 is in its first request";
}

// Among peers holding as many, a connection no joiner played over goes before one a client
// left idle after his player left, which he may use again at any moment.
TEST_F(ConnectionGateDecisions, ConnectionsNoJoinerPlayedOverGoFirst)
{
    configure(8, 3);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.3");
    fill(3, "127.0.0.4");
    gate.release(gate.hold(of(1)));
    now += 10;
    EXPECT_EQ(Ids{2}, accept(4, "127.0.0.5").close) << "the oldest no joiner played over";
    gate.closed(2);
    now += 10;
    EXPECT_EQ(Ids{3}, accept(5, "127.0.0.6").close);
    gate.closed(3);
    gate.hold(of(4));
    gate.hold(of(5));
    now += 10;
    EXPECT_EQ(Ids{1}, accept(6, "127.0.0.7").close) << "the idle one, when nothing else may go";
}

// Short of free descriptors the server is as full as at its most connections: the gate makes
// room, and the newcomer waits until it is free; with no room to make it refuses him. Each
// refusal names its own cause.
TEST_F(ConnectionGateDecisions, ShortOfDescriptorsTheGateMakesRoomBeforeItRefuses)
{
    configure(2, 10);
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.3");
    now += 10;
    ConnectionGate::Verdict verdict = accept(3, "127.0.0.4", 64);
    EXPECT_TRUE(verdict.admit && verdict.close.empty() && !verdict.waitForClose) << "the reserve is free";
    now += 10;
    verdict = accept(4, "127.0.0.5", 63);
    EXPECT_TRUE(verdict.admit);
    EXPECT_EQ(Ids{1}, verdict.close);
    EXPECT_TRUE(verdict.waitForClose);

    gate.hold(of(2));
    gate.hold(of(3));
    gate.hold(of(4));
    now += 10;
    EXPECT_FALSE(gate.mayEnter("127.0.0.6", 10));
    verdict = accept(5, "127.0.0.6", 10);
    EXPECT_FALSE(verdict.admit);
    EXPECT_STREQ(ConnectionGate::kNoDescriptors, verdict.cause);
    EXPECT_TRUE(gate.mayEnter("127.0.0.6", 64));
    // The causes differ: an address's share, the total (below), and the descriptors (above).
    fill(6, "127.0.0.3");
    verdict = accept(7, "127.0.0.3");
    EXPECT_STREQ(ConnectionGate::kShareFull, verdict.cause);
    EXPECT_STRNE(ConnectionGate::kShareFull, ConnectionGate::kTotalFull);
    EXPECT_STRNE(ConnectionGate::kTotalFull, ConnectionGate::kNoDescriptors);
}

// Before the ORB takes a connection, the gate says whether it would refuse it; those it lets
// in take their room as if decided on already, so that a burst is let in only as far as there is
// room, until the ORB hands them on, refuses them itself (its peer unreadable), or a second has
// passed.
TEST_F(ConnectionGateDecisions, ThoseLetInCountUntilDecidedOn)
{
    configure(8, 2);
    fill(1, "127.0.0.2");
    now += 10;
    EXPECT_TRUE(gate.mayEnter("127.0.0.3")) << "free room";
    EXPECT_TRUE(gate.mayEnter("127.0.0.4")) << "room made by closing connection 1";
    EXPECT_FALSE(gate.mayEnter("127.0.0.5")) << "nothing more to close";
    EXPECT_EQ(2u, gate.lettingIn());
    EXPECT_TRUE(accept(2, "127.0.0.3").close.empty());
    EXPECT_EQ(Ids{1}, accept(3, "127.0.0.4").close);
    gate.closed(1);
    EXPECT_EQ(0u, gate.lettingIn());
    gate.hold(of(2));
    EXPECT_TRUE(gate.mayEnter("127.0.0.5"));
    EXPECT_FALSE(gate.mayEnter("127.0.0.6")) << "the one connection left to close is taken";
    now += 1000;
    EXPECT_TRUE(gate.mayEnter("127.0.0.6")) << "one let in and never handed on is forgotten";
    EXPECT_EQ(1u, gate.lettingIn());

    // Refused before the gate decided: an unreadable peer ends the oldest let-in, a known one
    // its own.
    gate.notAccepted("");
    EXPECT_EQ(0u, gate.lettingIn());
    EXPECT_TRUE(gate.mayEnter("127.0.0.7"));
    EXPECT_FALSE(gate.mayEnter("127.0.0.8"));
    gate.notAccepted(peer("127.0.0.7", 30));
    EXPECT_EQ(0u, gate.lettingIn());
    EXPECT_TRUE(gate.mayEnter("127.0.0.8"));
    gate.notAccepted(peer("127.0.0.8", 31));
    for (int round = 0; round < 1000; ++round) {
        ASSERT_TRUE(gate.mayEnter("127.0.1." + std::to_string(round % 200))) << round;
        gate.notAccepted(round % 2 == 0 ? std::string() : peer("127.0.1." + std::to_string(round % 200), 1));
    }
    EXPECT_EQ(0u, gate.lettingIn()) << "a flood of resets leaves nothing behind";
}

TEST_F(ConnectionGateDecisions, AConnectionWithoutAWholeMessageInTimeIsOverdueOnce)
{
    LogCapture log;
    fill(1, "127.0.0.2");
    fill(2, "127.0.0.2");
    fill(3, "127.0.0.3");
    fill(4, "127.0.0.3");
    now += 100;
    gate.spoke(of(2));
    gate.hold(of(3));
    const Id call = gate.callBegan(of(4));
    now += 4800;
    EXPECT_TRUE(gate.overdue().empty());
    now += 200;
    EXPECT_EQ(Ids{1}, gate.overdue());
    EXPECT_TRUE(gate.overdue().empty()) << "told once";
    EXPECT_EQ(3, gate.openConnections()) << "what is being closed counts no more";
    gate.callEnded(call);
    EXPECT_EQ(Ids{4}, gate.overdue()) << "its call is over and it never sent a whole message";

    fill(5, "127.0.0.2");
    now += 6000;
    EXPECT_EQ(Ids{5}, gate.overdue());
    // One report per address in 10 s.
    int reports = 0;
    for (const std::string& line : log.lines())
        reports += line.find("CORBA connection from giop:tcp:127.0.0.2:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, reports);
    EXPECT_TRUE(log.has("closed: it sent no whole message within 5000 ms"));
}

// The joiners of one connection hold it together, and only while they are there: once the
// last is gone it is closable again; once it has closed, what its joiners' going says later
// touches no other connection, not even a new one from the same peer address.
TEST_F(ConnectionGateDecisions, AConnectionIsHeldOnlyWhileAJoinerHoldsIt)
{
    configure(2, 100);
    fill(1, "127.0.0.2");
    now += 2000;
    fill(2, "127.0.0.2");
    ASSERT_EQ(1u, gate.hold(of(1)));
    ASSERT_EQ(1u, gate.hold(of(1)));
    ASSERT_EQ(2u, gate.hold(of(2)));
    EXPECT_EQ(0u, gate.hold(peer("127.0.0.2", 9))) << "no such connection";
    now += 2000;
    EXPECT_FALSE(accept(3, "127.0.0.2").admit) << "both held";

    gate.release(1);
    EXPECT_FALSE(accept(4, "127.0.0.2").admit) << "connection 1 still has a joiner";
    gate.release(1);
    gate.release(1);
    ConnectionGate::Verdict verdict = accept(5, "127.0.0.2");
    EXPECT_TRUE(verdict.admit);
    EXPECT_EQ(Ids{1}, verdict.close) << "its joiners gone, it goes";
    gate.closed(1);

    // A new connection from the peer address of the closed one is not touched by its release.
    gate.closed(5);
    hosts[1] = "127.0.0.2";
    ASSERT_TRUE(gate.accepted(6, peer("127.0.0.2", 1)).admit);
    ASSERT_EQ(6u, gate.hold(peer("127.0.0.2", 1)));
    gate.release(1);
    now += 10000;
    EXPECT_TRUE(gate.overdue().empty()) << "connection 6 is still held";
}

// What holds a joiner's connection is his admission ticket, from his connect call on: it goes
// with the ticket (he was refused or left), or when he is dropped before that.
TEST_F(ConnectionGateDecisions, AJoinersTicketHoldsHisConnectionUntilItGoesOrHeIsDropped)
{
    configure(1, 100);
    fill(1, "127.0.0.2");
    now += 2000;
    {
        AdmissionTicket refused(gate, callerFromOrbAddress(of(1)), "127.0.0.2");
        refused.holdConnection(gate);
        EXPECT_FALSE(accept(2, "127.0.0.2").admit) << "held from the connect call on";
    }
    EXPECT_EQ(Ids{1}, accept(3, "127.0.0.2").close) << "the ticket went with his refusal";
    gate.closed(1);
    now += 2000;
    AdmissionTicket dropped(gate, callerFromOrbAddress(of(3)), "127.0.0.2");
    dropped.holdConnection(gate);
    EXPECT_FALSE(accept(4, "127.0.0.2").admit);
    dropped.releaseConnection();
    EXPECT_EQ(Ids{3}, accept(5, "127.0.0.2").close) << "dropped, his slot not yet given back";
}

TEST_F(ConnectionGateDecisions, OnceStoppedEveryConnectionIsLetInUnfollowed)
{
    configure(8, 1);
    fill(1, "127.0.0.2");
    gate.stopCounting();
    const ConnectionGate::Verdict verdict = accept(2, "127.0.0.2");
    EXPECT_TRUE(verdict.admit);
    EXPECT_FALSE(verdict.follow);
    EXPECT_TRUE(verdict.close.empty());
    EXPECT_TRUE(gate.mayEnter("127.0.0.2"));
}
