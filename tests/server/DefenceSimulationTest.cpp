// The gate and the admission as the ORB and the game use them, with a clock of the test's own
// and no sockets: thousands of attacking addresses (IPv4, and IPv6 of a few /64s) of every kind
// met so far, beside honest newcomers, a rejoiner, LAN-mates and a second player of an address,
// for minutes of simulated time. After every step the gate's counts must equal what the
// simulation knows is open, let in and held, its tables must stay within their bounds, and
// every honest join must have got in wherever the rules give it room. A new attack is one
// more row of kAttacks.

#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"
#include "server/defence/PeerKey.h"
#include "tests/server/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Id = ConnectionGate::Id;
using Ticket = std::shared_ptr<AdmissionTicket>;

constexpr int kStepMs = 10;
// Connections the accept pacer takes a step at most (5,000 a second), in the order they came.
constexpr size_t kAcceptsPerStep = 50;
constexpr int kShare = 8;
constexpr int kMaxConnections = 256;
constexpr int kReplyDeadlineMs = 6000;
// Players the simulated game lets in.
constexpr int kPlayerLimit = 64;
// How long an honest client takes from his connection's acceptance to his first call.
constexpr int kFirstCallMs = 30;

enum class Kind {
    // The first bytes of a message, then nothing; opened again as soon as the server ends it.
    HalfOpen,
    // Reset at once: half of them before the ORB reads the peer's address.
    ConnectReset,
    // A whole request now and then; never a join.
    Speaking,
    // Joins and stays, holding his slots.
    HoldingJoin,
    // Joins, leaves at once and keeps the connection, speaking now and then.
    JoinLeaveStay,
    // Joins with a Client whose callback never answers: the server waits for the reply, then
    // drops him; he joins again.
    HangingJoin,
    // One join from each address, refused for its Client reference; the connection then stays.
    RefusedJoinOnce,
};

struct Attack {
    const char* name;
    Kind kind;
    int addresses;
    int perAddress;
    // IPv6 addresses, spread over this many /64s (0: IPv4).
    int ipv6Blocks;
};

const Attack kAttacks[] = {
    {"HalfOpenFrom4000Addresses", Kind::HalfOpen, 4000, 1, 0},
    {"HalfOpenFrom256AddressesOf8", Kind::HalfOpen, 256, 8, 0},
    {"ConnectAndResetFrom40Addresses", Kind::ConnectReset, 40, 4, 0},
    {"SpeakingFrom64AddressesOf8", Kind::Speaking, 64, 8, 0},
    {"HoldingJoinsFrom8Addresses", Kind::HoldingJoin, 8, 2, 0},
    {"JoinLeaveStayFrom32AddressesOf8", Kind::JoinLeaveStay, 32, 8, 0},
    {"HangingJoinsFrom32Addresses", Kind::HangingJoin, 32, 1, 0},
    {"RefusedJoinsFrom30000Addresses", Kind::RefusedJoinOnce, 30000, 1, 0},
    {"HalfOpenFrom100AddressesOfOneSlash64", Kind::HalfOpen, 100, 8, 1},
    {"HalfOpenFrom3000AddressesOfThreeSlash64s", Kind::HalfOpen, 3000, 1, 3},
};

std::string attackerHost(int index, int ipv6Blocks)
{
    if (ipv6Blocks > 0) {
        std::ostringstream host;
        host << "2001:db8:a:" << std::hex << index % ipv6Blocks << "::" << index + 1;
        return host.str();
    }
    return "100." + std::to_string(index / 65536) + "." + std::to_string(index / 256 % 256) + "."
           + std::to_string(index % 256);
}

std::string orbAddress(const std::string& host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return "giop:tcp:" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

class Simulation;

// Whoever opens connections: each of his sockets is a slot, connected (its id) or not (0).
class Actor {
public:
    virtual ~Actor() = default;
    virtual void act(Simulation& sim) = 0;
    virtual void accepted(Simulation&, int /*slot*/, Id /*id*/) {}
    virtual void refused(Simulation&, int /*slot*/) {}
    // The server ended the connection.
    virtual void lost(Simulation&, int /*slot*/, Id /*id*/) {}
    // The pacer is about to ask the gate about his connection.
    virtual void deciding(Simulation&, int /*slot*/) {}
    // Whether the pacer's connection from him is reset before the ORB reads its address.
    virtual bool resetsUnread() { return false; }
    // Whether his connection is reset as the ORB accepts it.
    virtual bool resetsAccepted() { return false; }
};

// The server's side: the accept queue, the connections the ORB has, the game's players.
class Simulation {
public:
    struct Connection {
        Actor* owner = nullptr;
        int slot = 0;
        std::string key;
        std::string peer;
        int32_t acceptedAt = 0;
        // Told by the gate to close, or ended by its peer: the ORB ends it at the step's end.
        bool closing = false;
        bool endedByPeer = false;
        int holds = 0;
        bool awaitingReply = false;
        int32_t replyAwaitedAt = 0;
    };

    Simulation() : gate([this] { return now; }), admission(gate)
    {
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = kShare;
        limits.maxConnections = kMaxConnections;
        limits.replyDeadlineMs = kReplyDeadlineMs;
        gate.configure(limits);
    }

    void enqueue(Actor& actor, int slot, const std::string& host) { mQueue.push_back(Attempt{&actor, slot, host}); }

    void speak(Id id) { gate.spoke(mConnections.at(id).peer); }

    // A join over the connection, as the Connector takes it: null when refused, for the
    // admission's limits (why in `why`) or because the game is full.
    Ticket join(Id id, bool callbackAnswers, std::string& why)
    {
        Connection& connection = mConnections.at(id);
        const Id call = gate.callBegan(connection.peer);
        Ticket ticket = admission.admit(callerFromOrbAddress(connection.peer));
        if (ticket) {
            ticket->holdConnection(gate);
            ++connection.holds;
        }
        gate.callEnded(call);
        if (!ticket) {
            why = "refused by the admission";
            return nullptr;
        }
        if (players >= kPlayerLimit) {
            why = "the game is full";
            leave(id, ticket);
            return nullptr;
        }
        ++players;
        if (!callbackAnswers) {
            gate.replyAwaited(connection.peer);
            connection.awaitingReply = true;
            connection.replyAwaitedAt = now;
        }
        return ticket;
    }
    void leave(Id id, Ticket& ticket, bool wasPlayer = false)
    {
        const auto found = mConnections.find(id);
        if (found != mConnections.end() && found->second.holds > 0)
            --found->second.holds;
        if (wasPlayer)
            --players;
        ticket.reset();
    }
    // A join refused after the admission let it in (its Client reference).
    void joinRefused(Id id)
    {
        std::string why;
        Connection& connection = mConnections.at(id);
        const Id call = gate.callBegan(connection.peer);
        if (Ticket ticket = admission.admit(callerFromOrbAddress(connection.peer)))
            admission.refuse(*ticket, "names a Client object the server could reach only over a connection of its own");
        gate.callEnded(call);
    }
    void endByPeer(Id id)
    {
        Connection& connection = mConnections.at(id);
        if (!connection.endedByPeer)
            mEnding.push_back(id);
        connection.endedByPeer = true;
    }
    bool isOpen(Id id) const
    {
        const auto found = mConnections.find(id);
        return found != mConnections.end() && !found->second.closing && !found->second.endedByPeer;
    }

    // One step of everything: the actors, the pacer and the ORB, the watch.
    void step(const std::vector<Actor*>& actors)
    {
        now += kStepMs;
        for (Actor* const actor : actors)
            actor->act(*this);
        acceptSome();
        if (now % 250 < kStepMs) {
            for (const Id late : gate.overdue())
                close(late);
        }
        endClosed();
    }

    // Whether a peer in good standing gets room now: free room, or another peer holding at
    // least as many with one that may be closed.
    bool roomFor(const std::string& key) const
    {
        std::map<std::string, int> held;
        std::set<std::string> withClosable;
        int counted = 0;
        for (const auto& entry : mConnections) {
            const Connection& connection = entry.second;
            if (connection.closing)
                continue;
            ++counted;
            ++held[connection.key];
            const bool awaiting = connection.awaitingReply && now - connection.replyAwaitedAt < kReplyDeadlineMs;
            if (connection.holds == 0 && !awaiting)
                withClosable.insert(connection.key);
        }
        if (counted < kMaxConnections)
            return true;
        const int own = held[key];
        return std::any_of(withClosable.begin(), withClosable.end(),
                           [&](const std::string& other) { return other != key && held.at(other) >= own; });
    }

    // What breaks the gate's counts or bounds, compared with what the simulation knows.
    std::string problems(bool everything)
    {
        std::ostringstream found;
        found << mOverShare;
        mOverShare.clear();
        if (gate.openConnections() != mCounted)
            found << "the gate counts " << gate.openConnections() << " connections, " << mCounted << " are open; ";
        if (gate.lettingIn() != 0)
            found << gate.lettingIn() << " let in and never decided; ";
        if (gate.peersKnown() > mostPeersBusy() + ConnectionGate::kMostIdlePeers)
            found << gate.peersKnown() << " peers known; ";
        if (everything)
            found << gate.inconsistency();
        return found.str();
    }

    int32_t now = 100000;
    int players = 0;
    ConnectionGate gate;
    Admission admission;
    int unreadable = 0;

private:
    struct Attempt {
        Actor* actor;
        int slot;
        std::string host;
    };

    size_t mostPeersBusy() const { return mConnections.size() + static_cast<size_t>(players) + kAcceptsPerStep; }

    void acceptSome()
    {
        for (size_t served = 0; served < kAcceptsPerStep && !mQueue.empty(); ++served) {
            const Attempt attempt = mQueue.front();
            mQueue.pop_front();
            attempt.actor->deciding(*this, attempt.slot);
            if (!gate.mayEnter(attempt.host)) {
                attempt.actor->refused(*this, attempt.slot);
                continue;
            }
            if (attempt.actor->resetsUnread()) {
                ++unreadable;
                gate.notAccepted("");
                attempt.actor->refused(*this, attempt.slot);
                continue;
            }
            const Id id = mNextId++;
            const std::string peer = orbAddress(attempt.host, 1024 + static_cast<int>(id % 60000));
            const ConnectionGate::Verdict verdict =
                gate.accepted(id, peer, ConnectionGate::kPlenty, [this](Id candidate) {
                    return mConnections.at(candidate).endedByPeer;
                });
            for (const Id victim : verdict.close)
                close(victim);
            if (!verdict.admit) {
                attempt.actor->refused(*this, attempt.slot);
                continue;
            }
            Connection& connection = mConnections[id];
            connection.owner = attempt.actor;
            connection.slot = attempt.slot;
            connection.key = peerKeyOf(attempt.host);
            connection.peer = peer;
            connection.acceptedAt = now;
            count(connection.key, 1);
            if (attempt.actor->resetsAccepted()) {
                endByPeer(id);
                attempt.actor->refused(*this, attempt.slot);
                continue;
            }
            attempt.actor->accepted(*this, attempt.slot, id);
        }
    }

    // Connections open and not told to close: of all, and of each peer.
    void count(const std::string& key, int change)
    {
        mCounted += change;
        if ((mOpenOf[key] += change) > kShare)
            mOverShare = key + " holds more than its share; ";
        if (mOpenOf[key] == 0)
            mOpenOf.erase(key);
    }

    void close(Id id)
    {
        Connection& connection = mConnections.at(id);
        if (!connection.closing && !connection.endedByPeer)
            mEnding.push_back(id);
        if (!connection.closing)
            count(connection.key, -1);
        connection.closing = true;
    }

    void endClosed()
    {
        std::vector<Id> ending;
        ending.swap(mEnding);
        for (const Id id : ending) {
            const Connection connection = mConnections.at(id);
            if (!connection.closing)
                count(connection.key, -1);
            mConnections.erase(id);
            gate.closed(id);
            if (!connection.endedByPeer)
                connection.owner->lost(*this, connection.slot, id);
        }
    }

    std::deque<Attempt> mQueue;
    std::map<Id, Connection> mConnections;
    int mCounted = 0;
    std::map<std::string, int> mOpenOf;
    std::string mOverShare;
    std::vector<Id> mEnding;
    Id mNextId = 1;
};

// The attackers of one row: every slot of every address opens a connection again as soon as it
// has none, and behaves as its kind says; a flood of addresses that each come once arrives at
// 500 a second.
class Attackers : public Actor {
public:
    explicit Attackers(const Attack& attack) : mAttack(attack)
    {
        const int slots = attack.addresses * attack.perAddress;
        mSlots.resize(static_cast<size_t>(slots));
        for (int slot = 0; slot < slots; ++slot) {
            mSlots[static_cast<size_t>(slot)].host = attackerHost(slot / attack.perAddress, attack.ipv6Blocks);
            if (attack.kind != Kind::RefusedJoinOnce)
                mToOpen.push_back(slot);
        }
    }
    void stop() { mStopped = true; }

    void act(Simulation& sim) override
    {
        if (mStopped) {
            for (const int index : mOpen)
                closeSlot(sim, mSlots[static_cast<size_t>(index)]);
            mOpen.clear();
            return;
        }
        if (mAttack.kind == Kind::RefusedJoinOnce) {
            for (int arrival = 0; arrival < 5 && mNextArrival < mSlots.size(); ++arrival, ++mNextArrival)
                mToOpen.push_back(static_cast<int>(mNextArrival));
        }
        for (const int index : mToOpen)
            sim.enqueue(*this, index, mSlots[static_cast<size_t>(index)].host);
        mToOpen.clear();
        if (needsBehaviour()) {
            for (const int index : mOpen)
                behave(sim, mSlots[static_cast<size_t>(index)]);
        }
    }
    void accepted(Simulation& sim, int index, Id id) override
    {
        Slot& slot = mSlots[static_cast<size_t>(index)];
        slot.id = id;
        slot.since = sim.now;
        mOpen.insert(index);
        if (mAttack.kind != Kind::HalfOpen)
            sim.speak(id);
        if (mAttack.kind == Kind::RefusedJoinOnce)
            sim.joinRefused(id);
    }
    void refused(Simulation&, int index) override { again(index); }
    void lost(Simulation& sim, int index, Id) override
    {
        Slot& slot = mSlots[static_cast<size_t>(index)];
        if (slot.ticket)
            sim.leave(slot.id, slot.ticket, true);
        slot.id = 0;
        mOpen.erase(index);
        again(index);
    }
    bool resetsUnread() override { return mAttack.kind == Kind::ConnectReset && (++mResets % 2 == 0); }
    bool resetsAccepted() override { return mAttack.kind == Kind::ConnectReset; }

private:
    struct Slot {
        std::string host;
        Id id = 0;
        int32_t since = 0;
        int32_t joinedAt = 0;
        Ticket ticket;
    };

    bool needsBehaviour() const
    {
        return mAttack.kind == Kind::Speaking || mAttack.kind == Kind::HoldingJoin || mAttack.kind == Kind::JoinLeaveStay
               || mAttack.kind == Kind::HangingJoin;
    }
    // Opened again at once, but for the addresses that come once.
    void again(int index)
    {
        if (!mStopped && mAttack.kind != Kind::RefusedJoinOnce)
            mToOpen.push_back(index);
    }
    void closeSlot(Simulation& sim, Slot& slot)
    {
        if (slot.ticket)
            sim.leave(slot.id, slot.ticket, true);
        if (slot.id != 0 && sim.isOpen(slot.id))
            sim.endByPeer(slot.id);
        slot.id = 0;
    }

    void behave(Simulation& sim, Slot& slot)
    {
        std::string why;
        const bool secondPassed = (sim.now - slot.since) % 1000 < kStepMs;
        switch (mAttack.kind) {
        case Kind::Speaking:
            if (secondPassed)
                sim.speak(slot.id);
            break;
        case Kind::HoldingJoin:
            if (!slot.ticket && secondPassed)
                slot.ticket = sim.join(slot.id, true, why);
            break;
        case Kind::JoinLeaveStay:
            if (slot.ticket)
                sim.leave(slot.id, slot.ticket, true);
            else if (secondPassed)
                slot.ticket = sim.join(slot.id, true, why);
            break;
        case Kind::HangingJoin:
            // The server gives up on the callback after its time-out and drops him.
            if (slot.ticket && sim.now - slot.joinedAt >= kReplyDeadlineMs) {
                sim.leave(slot.id, slot.ticket, true);
            } else if (!slot.ticket && secondPassed) {
                slot.ticket = sim.join(slot.id, false, why);
                slot.joinedAt = sim.now;
            }
            break;
        default:
            break;
        }
    }

    const Attack mAttack;
    std::vector<Slot> mSlots;
    std::vector<int> mToOpen;
    std::set<int> mOpen;
    size_t mNextArrival = 0;
    int mResets = 0;
    bool mStopped = false;
};

// An honest client on one address: joins at the times his schedule says, over his connection
// when it is still open, else over a new one, makes his first call kFirstCallMs after it was
// accepted, plays, leaves, and keeps his connection (his ORB's) until he quits.
class HonestClient : public Actor {
public:
    struct Schedule {
        int32_t firstJoinAt;
        int joinEveryMs;
        int playMs;
        // After leaving: keeps the connection this long (-1: for good).
        int keepConnectionMs;
    };

    HonestClient(std::string name, std::string host, Schedule schedule)
        : mName(std::move(name)), mHost(std::move(host)), mSchedule(schedule), mNextJoin(schedule.firstJoinAt)
    {
    }

    void act(Simulation& sim) override
    {
        if (mTicket && sim.now - mJoinedAt >= mSchedule.playMs) {
            sim.leave(mId, mTicket, true);
            mLeftAt = sim.now;
        }
        if (!mTicket && mId != 0 && mSchedule.keepConnectionMs >= 0 && mLeftAt >= 0
            && sim.now - mLeftAt >= mSchedule.keepConnectionMs && sim.isOpen(mId)) {
            sim.endByPeer(mId);
            mId = 0;
        }
        if (mId != 0 && !sim.isOpen(mId) && !mTicket)
            mId = 0;
        if (!mWaiting && !mTicket && !mJoining && sim.now >= mNextJoin) {
            mNextJoin += mSchedule.joinEveryMs;
            ++mJoins;
            mJoining = true;
            if (mId != 0) {
                mAcceptedAt = sim.now - kFirstCallMs;
            } else {
                mWaiting = true;
                sim.enqueue(*this, 0, mHost);
            }
        }
        if (mJoining && mId != 0 && sim.now - mAcceptedAt >= kFirstCallMs) {
            mJoining = false;
            std::string why;
            mTicket = sim.join(mId, true, why);
            mJoinedAt = sim.now;
            if (!mTicket && why != "the game is full")
                fail(sim, why);
        }
    }
    void deciding(Simulation& sim, int) override { mRoomWhenAsked = sim.roomFor(peerKeyOf(mHost)); }
    void accepted(Simulation& sim, int, Id id) override
    {
        mWaiting = false;
        mId = id;
        mAcceptedAt = sim.now;
        sim.speak(id);
    }
    void refused(Simulation& sim, int) override
    {
        mWaiting = false;
        mJoining = false;
        // The gate may refuse him only where the rules give him no room.
        if (mRoomWhenAsked && sim.players < kPlayerLimit)
            fail(sim, "refused a connection although a peer holding more could give room");
    }
    void lost(Simulation& sim, int, Id) override
    {
        if (mTicket)
            fail(sim, "his connection was closed while he played");
        else if (mJoining)
            fail(sim, "his connection was closed before his first call");
        mId = 0;
        mJoining = false;
        if (mTicket)
            sim.leave(0, mTicket, true);
    }

    int joins() const { return mJoins; }
    const std::vector<std::string>& failures() const { return mFailures; }

private:
    void fail(Simulation& sim, const std::string& why)
    {
        mFailures.push_back(mName + " at " + std::to_string(sim.now) + " ms: " + why);
    }

    const std::string mName;
    const std::string mHost;
    const Schedule mSchedule;
    int32_t mNextJoin;
    Id mId = 0;
    Ticket mTicket;
    bool mWaiting = false;
    bool mJoining = false;
    bool mRoomWhenAsked = true;
    int32_t mAcceptedAt = 0;
    int32_t mJoinedAt = 0;
    int32_t mLeftAt = -1;
    int mJoins = 0;
    std::vector<std::string> mFailures;
};

std::string attackName(const ::testing::TestParamInfo<Attack>& info)
{
    return info.param.name;
}

void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

} // namespace

class DefenceSimulation : public ::testing::TestWithParam<Attack> {
};

// Two simulated minutes of attack, then one of quiet, in which the gate forgets the attack.
TEST_P(DefenceSimulation, HonestPlayersGetInCountsHoldAndTablesStayBounded)
{
    LogCapture log;
    const Attack attack = GetParam();
    Simulation sim;
    const int32_t start = sim.now;
    Attackers attackers(attack);
    std::vector<std::unique_ptr<HonestClient>> honest;
    // One who stays, a rejoiner who leaves and joins again every second over his connection,
    // two LAN-mates taking turns (each client going when his player left), a second player of
    // the address of the one who stays, and a newcomer from a fresh address every two seconds.
    honest.push_back(std::make_unique<HonestClient>("steady", "127.0.0.1", HonestClient::Schedule{start, 1 << 30, 1 << 30, -1}));
    honest.push_back(std::make_unique<HonestClient>("rejoiner", "10.2.0.1", HonestClient::Schedule{start + 500, 1000, 500, -1}));
    honest.push_back(std::make_unique<HonestClient>("LAN-mate 1", "10.3.0.1", HonestClient::Schedule{start + 700, 6000, 2500, 200}));
    honest.push_back(std::make_unique<HonestClient>("LAN-mate 2", "10.3.0.1", HonestClient::Schedule{start + 3700, 6000, 2500, 200}));
    honest.push_back(std::make_unique<HonestClient>("second player", "127.0.0.1", HonestClient::Schedule{start + 900, 5000, 2000, 300}));
    for (int newcomer = 0; newcomer < 80; ++newcomer)
        honest.push_back(std::make_unique<HonestClient>(
            "newcomer " + std::to_string(newcomer), "10.1.0." + std::to_string(newcomer + 1),
            HonestClient::Schedule{start + 1100 + 2000 * newcomer, 1 << 30, 5000, 500}));
    std::vector<Actor*> actors = {&attackers};
    for (const std::unique_ptr<HonestClient>& client : honest)
        actors.push_back(client.get());

    constexpr int kAttackMs = 120000;
    constexpr int kQuietMs = 80000;
    size_t mostPeers = 0;
    for (int elapsed = 0; elapsed < kAttackMs + kQuietMs; elapsed += kStepMs) {
        if (elapsed == kAttackMs)
            attackers.stop();
        sim.step(actors);
        mostPeers = std::max(mostPeers, sim.gate.peersKnown());
        const std::string problems = sim.problems(elapsed % 1000 == 0);
        ASSERT_EQ("", problems) << "at " << elapsed << " ms";
    }
    int joins = 0;
    for (const std::unique_ptr<HonestClient>& client : honest) {
        joins += client->joins();
        for (const std::string& failure : client->failures())
            ADD_FAILURE() << failure;
    }
    RecordProperty("honest_joins", joins);
    RecordProperty("most_peers_known", static_cast<int>(mostPeers));
    EXPECT_GT(joins, 200);
    // A minute after the attack its peers are forgotten: those left are the honest ones.
    EXPECT_LE(sim.gate.peersKnown(), 100u);
    EXPECT_EQ("", sim.gate.inconsistency());
}

INSTANTIATE_TEST_SUITE_P(Attackers, DefenceSimulation, ::testing::ValuesIn(kAttacks), attackName);
