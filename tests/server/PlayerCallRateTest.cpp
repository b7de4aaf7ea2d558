#include "server/defence/Admission.h"
#include "server/defence/PlayerCallRate.h"
#include "server/QueuedCalls.h"
#include "server/RemoteCallSink.h"
#include "server/Server_i.h"
#include "tests/server/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

PlayerCallRate::Limits smallLimits()
{
    PlayerCallRate::Limits limits;
    limits.chatBurst = 2;
    limits.chatPerSecond = 0.5;
    limits.commandBurst = 3;
    limits.commandsPerSecond = 2;
    limits.buttonBurst = 5;
    limits.buttonsPerSecond = 10;
    return limits;
}

int countTaken(PlayerCallRate& rate, PlayerCallRate::Kind kind, int tries)
{
    int taken = 0;
    for (int attempt = 0; attempt < tries; ++attempt)
        taken += rate.take(kind, 0) ? 1 : 0;
    return taken;
}

int countLines(LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Keeps what the servant hands over, as the game's queue does until the game applies it.
class QueueingSink : public RemoteCallSink {
public:
    void playerConnected(const std::string&, Client_ptr, std::shared_ptr<AdmissionTicket>) override {}
    void playerDisconnected(const PlayerKey&) override { calls.push_back("leave"); }
    void commandReceived(const std::string& command, const PlayerKey&) override { calls.push_back(command); }
    void inputReceived(int button, bool pressed, double, double, const PlayerKey&) override
    {
        calls.push_back("button " + std::to_string(button) + (pressed ? " down" : " up"));
    }
    void gameInfoRequested(const PlayerKey&, std::shared_ptr<QueuedCall> queued) override
    {
        calls.push_back("info");
        infoRequests.push_back(std::move(queued));
    }
    void aimReceived(std::shared_ptr<PendingAim> aim, const PlayerKey&) override
    {
        calls.push_back("aim");
        aims.push_back(std::move(aim));
    }

    // The game applies the aim queued as the index-th one.
    double takeYaw(size_t index)
    {
        double yaw = 0.0;
        double pitch = 0.0;
        aims.at(index)->take(yaw, pitch);
        return yaw;
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<PendingAim>> aims;
    std::vector<std::shared_ptr<QueuedCall>> infoRequests;
};

int countOf(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

} // namespace

TEST(PlayerCallRate, EachKindHasItsBurstThenItsRate)
{
    int32_t now = 1000;
    PlayerCallRate rate(smallLimits(), "10.0.0.1", [&now] { return now; });

    EXPECT_EQ(3, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    // Commands used up leave the other kinds' own buckets whole.
    EXPECT_EQ(5, countTaken(rate, PlayerCallRate::Kind::Button, 100));
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Chat, 100));

    now += 1000;
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    EXPECT_EQ(5, countTaken(rate, PlayerCallRate::Kind::Button, 100));
    EXPECT_EQ(0, countTaken(rate, PlayerCallRate::Kind::Chat, 100));
    now += 250;
    EXPECT_EQ(0, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Button, 100));
    now += 750;
    EXPECT_EQ(1, countTaken(rate, PlayerCallRate::Kind::Chat, 100));

    // A long pause refills the burst, never more.
    now += 60000;
    EXPECT_EQ(3, countTaken(rate, PlayerCallRate::Kind::Command, 100));
}

// The report names the player whose call was refused, never a neighbour of his.
TEST(PlayerCallRate, RefusalsAreLoggedOncePerKindAndPlayerEveryTenSecondsWithACount)
{
    LogCapture log;
    int32_t now = 5000;
    HostCallRates rates([&now] { return now; });
    std::shared_ptr<PlayerCallRate> flooder = rates.join("10.0.0.7", smallLimits());
    std::shared_ptr<PlayerCallRate> honest = rates.join("10.0.0.7", smallLimits());
    for (int second = 0; second < 25; ++second) {
        for (int call = 0; call < 1000; ++call) {
            flooder->take(PlayerCallRate::Kind::Command, 7);
            flooder->take(PlayerCallRate::Kind::Button, 7);
        }
        EXPECT_TRUE(honest->take(PlayerCallRate::Kind::Command, 8));
        now += 1000;
    }
    // 25 s of refusals: the first refusal, then one report at 10 s and one at 20 s, per kind.
    EXPECT_EQ(3, countLines(log, "Player 7 of 10.0.0.7 sends commands faster than a player may"));
    EXPECT_EQ(3, countLines(log, "Player 7 of 10.0.0.7 sends button changes faster than a player may"));
    EXPECT_EQ(0, countLines(log, "Player 8"));
    // The report at 10 s counts the refusals after the first one: in the first second the
    // burst of 3 went through, in each of the nine after it the 2 of the refill.
    const int unreported = (1000 - 3 - 1) + 9 * (1000 - 2);
    EXPECT_TRUE(log.has("sends commands faster than a player may; refused (" + std::to_string(unreported) + " more"))
        << log.lines().front();
}

// Each player of a host has buckets of his own; those he leaves with stay with the host, and
// a player of the host who joins later takes the emptiest, or full ones when none is left.
TEST(PlayerCallRate, EachPlayerHasHisOwnRatesWhichHisHostKeepsWhenHeGoes)
{
    int32_t now = 1000;
    HostCallRates rates([&now] { return now; });
    const PlayerCallRate::Limits limits = smallLimits();
    const PlayerCallRate::Kind chat = PlayerCallRate::Kind::Chat;
    std::shared_ptr<PlayerCallRate> flooder = rates.join("10.0.0.1", limits);
    std::shared_ptr<PlayerCallRate> beside = rates.join("10.0.0.1", limits);
    EXPECT_EQ(2, countTaken(*flooder, chat, 100));
    EXPECT_EQ(1, countTaken(*beside, chat, 1)) << "the flood of his neighbour refuses him nothing";
    std::shared_ptr<PlayerCallRate> other = rates.join("10.0.0.2", limits);
    EXPECT_EQ(2, countTaken(*other, chat, 100)) << "nor anybody's of another host";

    // Both leave, the flooder emptier; three come back at once.
    flooder.reset();
    beside.reset();
    EXPECT_EQ(2u, rates.keptBuckets("10.0.0.1", chat));
    now += 500;
    std::shared_ptr<PlayerCallRate> first = rates.join("10.0.0.1", limits);
    std::shared_ptr<PlayerCallRate> second = rates.join("10.0.0.1", limits);
    std::shared_ptr<PlayerCallRate> third = rates.join("10.0.0.1", limits);
    EXPECT_EQ(0u, rates.keptBuckets("10.0.0.1", chat));
    EXPECT_EQ(0, countTaken(*first, chat, 100)) << "the emptiest: the flooder's, refilled a quarter";
    EXPECT_EQ(1, countTaken(*second, chat, 100)) << "the other one left";
    EXPECT_EQ(2, countTaken(*third, chat, 100)) << "more players than ever at once: a full one";
    // Every kind is chosen by itself.
    EXPECT_EQ(3, countTaken(*first, PlayerCallRate::Kind::Command, 100));
}

// A host that joins, floods and leaves over and over, with up to three players at once, gets
// no more calls through than three players who stay.
TEST(PlayerCallRate, ComingAndGoingGetsAHostNoMoreThanAsManyPlayersWhoStay)
{
    int32_t now = 1000;
    HostCallRates rates([&now] { return now; });
    const PlayerCallRate::Limits limits = smallLimits();
    std::vector<std::shared_ptr<PlayerCallRate>> players;
    int passed = 0;
    const int seconds = 20;
    for (int step = 0; step < seconds * 10; ++step, now += 100) {
        // Every 100 ms one player leaves (the oldest) and one or two join, up to three.
        if (players.size() == 3)
            players.erase(players.begin());
        while (players.size() < static_cast<size_t>(1 + step % 3))
            players.push_back(rates.join("10.0.0.5", limits));
        for (const std::shared_ptr<PlayerCallRate>& player : players)
            passed += countTaken(*player, PlayerCallRate::Kind::Chat, 10);
    }
    const double mostForThree = 3 * (limits.chatBurst + limits.chatPerSecond * seconds);
    EXPECT_LE(passed, static_cast<int>(mostForThree) + 1);
    EXPECT_LE(rates.keptBuckets("10.0.0.5", PlayerCallRate::Kind::Chat) + players.size(), 3u);
}

// A host is forgotten a minute after its last player left, not before, and not while one
// plays; buckets slower to fill keep it until they are full.
TEST(PlayerCallRate, AHostIsForgottenAMinuteAfterItsLastPlayerLeft)
{
    int32_t now = 1000;
    HostCallRates rates([&now] { return now; });
    const PlayerCallRate::Limits limits = smallLimits();
    {
        std::shared_ptr<PlayerCallRate> staying = rates.join("10.0.0.1", limits);
        std::shared_ptr<PlayerCallRate> leaving = rates.join("10.0.0.1", limits);
        leaving.reset();
        now += 10 * HostCallRates::kForgetAfterMilliseconds;
        EXPECT_EQ(1u, rates.hostCount()) << "while a player of the host plays";
        EXPECT_EQ(1u, rates.keptBuckets("10.0.0.1", PlayerCallRate::Kind::Button));
    }
    now += HostCallRates::kForgetAfterMilliseconds - 1;
    EXPECT_EQ(1u, rates.hostCount());
    now += 1;
    EXPECT_EQ(0u, rates.hostCount());

    PlayerCallRate::Limits slow = limits;
    slow.chatPerSecond = 0.01;
    rates.join("10.0.0.4", slow);
    now += HostCallRates::kForgetAfterMilliseconds;
    EXPECT_EQ(1u, rates.hostCount());
    now += 200 * 1000;
    EXPECT_EQ(0u, rates.hostCount());
}

// A client at any frame rate, over ten seconds: an aim every frame, fire pressed and released
// every 1.5 s and a steering key changed eight times a second, more than a player's hands do.
// Every button change reaches the game, in order; a flood of them only the host's bucket.
TEST(PlayerCallRate, AnHonestClientsButtonChangesAllPassWhateverItsFrameRate)
{
    struct Case {
        int frameMs;
        int steeringChangesPerSecond;
        bool honest;
    };
    const Case cases[] = {{16, 8, true}, {5, 8, true}, {1, 8, true}, {1, 1000, false}};
    for (const Case& c : cases) {
        int32_t now = 1000;
        HostCallRates rates([&now] { return now; });
        QueueingSink sink;
        Server_i* const servant = new Server_i(PlayerKey{1, 1}, sink, rates.join("127.0.0.1", PlayerCallRate::Limits()));
        std::vector<std::string> sent;
        const auto change = [&](int button, bool pressed) {
            servant->sendInputButton(button, pressed, 0.0, 0.0);
            sent.push_back("button " + std::to_string(button) + (pressed ? " down" : " up"));
        };
        for (int ms = 0; ms < 10000; ms += c.frameMs, now += c.frameMs) {
            servant->sendYawPitch(ms, 1.0);
            if (ms % 1500 < c.frameMs)
                change(4, ms % 3000 < c.frameMs);
            const int steeringPeriod = std::max(1, 1000 / c.steeringChangesPerSecond);
            if (ms % steeringPeriod < c.frameMs)
                change(0, (ms / steeringPeriod) % 2 == 0);
        }
        std::vector<std::string> passed;
        for (const std::string& call : sink.calls) {
            if (call != "aim")
                passed.push_back(call);
        }
        if (c.honest) {
            EXPECT_EQ(sent, passed) << "a frame every " << c.frameMs << " ms";
        } else {
            EXPECT_LE(passed.size(), 200u + 100u * 10u + 1u) << "the host's bucket bounds a flood";
            EXPECT_GE(passed.size(), 200u + 100u * 10u - 10u);
        }
        servant->_remove_ref();
    }
}

// What waits for the game of one player: the newest aim, which never passes a button change;
// one request for the game's information, apart from the commands' rate; one leave.
TEST(PlayerCallRate, AimsInfoRequestsAndLeavingWaitOnceEach)
{
    PlayerCallRate::Limits limits = smallLimits();
    limits.commandsPerSecond = 0;
    QueueingSink sink;
    Server_i* const servant = new Server_i(PlayerKey{2, 1}, sink, std::make_shared<PlayerCallRate>(limits));

    for (double yaw : {1.0, 2.0, 3.0})
        servant->sendYawPitch(yaw, 0.0);
    EXPECT_EQ(3.0, sink.takeYaw(0));
    servant->sendYawPitch(4.0, 0.0);
    servant->sendYawPitch(5.0, 0.0);
    servant->sendInputButton(4, true, 5.0, 0.0);
    servant->sendYawPitch(6.0, 0.0);
    EXPECT_EQ((std::vector<std::string>{"aim", "aim", "button 4 down", "aim"}), sink.calls);
    EXPECT_EQ(5.0, sink.takeYaw(1));
    EXPECT_EQ(6.0, sink.takeYaw(2));
    // An aim the game let go of unapplied (a map that ended) is waited on no longer.
    sink.aims.clear();
    servant->sendYawPitch(7.0, 0.0);
    ASSERT_EQ(1u, sink.aims.size());
    EXPECT_EQ(7.0, sink.takeYaw(0));

    sink.calls.clear();
    for (int call = 0; call < 20; ++call)
        servant->sendCommand("/weapon 1");
    EXPECT_EQ(3, countOf(sink.calls, "/weapon 1"));
    for (int call = 0; call < 20; ++call)
        servant->gameInfoRequest();
    EXPECT_EQ(1, countOf(sink.calls, "info")) << "the commands' rate is spent, the request waits once";
    sink.infoRequests.clear();
    servant->gameInfoRequest();
    EXPECT_EQ(2, countOf(sink.calls, "info")) << "answered, the next request is queued";

    for (int call = 0; call < 100; ++call)
        servant->disconnect();
    EXPECT_EQ(1, countOf(sink.calls, "leave"));
    servant->_remove_ref();
}
