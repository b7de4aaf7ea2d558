#include "server/Admission.h"
#include "server/PlayerCallRate.h"
#include "server/RemoteCallSink.h"
#include "server/Server_i.h"
#include "tests/server/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    limits.inputBurst = 5;
    limits.inputsPerSecond = 10;
    return limits;
}

int countTaken(PlayerCallRate& rate, PlayerCallRate::Kind kind, int tries)
{
    int taken = 0;
    for (int attempt = 0; attempt < tries; ++attempt)
        taken += rate.take(kind) ? 1 : 0;
    return taken;
}

int countLines(LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace

TEST(PlayerCallRate, EachKindHasItsBurstThenItsRate)
{
    int32_t now = 1000;
    PlayerCallRate rate(4, smallLimits(), [&now] { return now; });

    EXPECT_EQ(3, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    // Commands used up leave the other kinds' own buckets whole.
    EXPECT_EQ(5, countTaken(rate, PlayerCallRate::Kind::Input, 100));
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Chat, 100));

    now += 1000;
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    EXPECT_EQ(5, countTaken(rate, PlayerCallRate::Kind::Input, 100));
    EXPECT_EQ(0, countTaken(rate, PlayerCallRate::Kind::Chat, 100));
    now += 250;
    EXPECT_EQ(0, countTaken(rate, PlayerCallRate::Kind::Command, 100));
    EXPECT_EQ(2, countTaken(rate, PlayerCallRate::Kind::Input, 100));
    now += 750;
    EXPECT_EQ(1, countTaken(rate, PlayerCallRate::Kind::Chat, 100));

    // A long pause refills the burst, never more.
    now += 60000;
    EXPECT_EQ(3, countTaken(rate, PlayerCallRate::Kind::Command, 100));
}

TEST(PlayerCallRate, RefusalsAreLoggedOncePerKindAndPlayerEveryTenSecondsWithACount)
{
    LogCapture log;
    int32_t now = 5000;
    PlayerCallRate rate(7, smallLimits(), [&now] { return now; });
    for (int second = 0; second < 25; ++second) {
        countTaken(rate, PlayerCallRate::Kind::Command, 1000);
        countTaken(rate, PlayerCallRate::Kind::Input, 1000);
        now += 1000;
    }
    // 25 s of refusals: the first refusal, then one report at 10 s and one at 20 s, per kind.
    EXPECT_EQ(3, countLines(log, "Player 7 sends commands faster than a player may"));
    EXPECT_EQ(3, countLines(log, "Player 7 sends input calls faster than a player may"));
    // The report at 10 s counts the refusals after the first one: in the first second the
    // burst of 3 went through, in each of the nine after it the 2 of the refill.
    const int unreported = (1000 - 3 - 1) + 9 * (1000 - 2);
    EXPECT_TRUE(log.has("Player 7 sends commands faster than a player may; refused (" + std::to_string(unreported) + " more"))
        << log.lines().front();
}

namespace {

class CountingSink : public RemoteCallSink {
public:
    void playerConnected(const std::string&, Client_ptr, std::shared_ptr<AdmissionTicket>) override {}
    void playerDisconnected(int) override {}
    void commandReceived(const std::string&, int) override { ++commands; }
    void inputReceived(int, bool, double, double, int) override { ++inputs; }
    void gameInfoRequested(int) override { ++commands; }
    void yawPitchReceived(double, double, int) override { ++inputs; }

    int commands = 0;
    int inputs = 0;
};

} // namespace

TEST(PlayerCallRate, PlayersObjectDropsCallsBeyondTheRate)
{
    LogCapture log;
    CountingSink sink;
    PlayerCallRate::Limits limits = smallLimits();
    limits.commandsPerSecond = 0;
    limits.inputsPerSecond = 0;
    limits.chatPerSecond = 0;
    Server_i* const servant = new Server_i(2, sink, limits);
    for (int call = 0; call < 50; ++call) {
        servant->sendCommand("/chat flood");
        servant->sendCommand("  /chat  spaced");
        servant->sendCommand("/chatter");
        servant->gameInfoRequest();
        servant->sendYawPitch(1.0, 2.0);
        servant->sendInputButton(1, true, 0.0, 0.0);
    }
    // Chat has its own two; "/chatter" is another command, which shares the three of the
    // game information requests.
    EXPECT_EQ(2 + 3, sink.commands);
    EXPECT_EQ(5, sink.inputs);
    EXPECT_EQ(1, countLines(log, "Player 2 sends commands faster"));
    servant->_remove_ref();
}
