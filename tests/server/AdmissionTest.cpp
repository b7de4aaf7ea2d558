/*
 * Checks how joins are admitted per peer: a cap on slots for one connection, a cap for one
 * address, a join rate with a burst, and the log lines that refusals leave. A test calls admit
 * with a made-up caller and gets either a ticket or a null pointer. The slot stays taken while the
 * ticket is held, so tests keep tickets in a vector to fill slots and drop them to free slots.
 * Time moves only when a test changes the fixture's clock, which the gate reads through a lambda.
 */
#include "foundation/RateLimit.h"
#include "foundation/Settings.h"
#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The members are built before the constructor body writes the settings, so gate and admission
// exist before the small limits are in place. The tests therefore rely on limits being read when a
// join is judged, not when these objects are built.
class AdmissionTest : public ::testing::Test {
protected:
    AdmissionTest()
    {
        // The old value has to be read before the new one is written, because the settings are
        // global and the destructor puts back what was saved here.
        for (const auto& setting : kSettings) {
            saved.emplace_back(setting.first, gSettings.getString(setting.first));
            gSettings.set(setting.first, setting.second);
        }
    }
    ~AdmissionTest() override
    {
        for (const auto& setting : saved)
            gSettings.set(setting.first, setting.second);
    }

    const std::vector<std::pair<std::string, std::string>> kSettings = {
        {"network_max_slots_per_address", "3"},
        {"network_max_slots_per_connection", "2"},
        {"network_connect_burst", "4"},
        {"network_connects_per_second", "1"},
    };
    std::vector<std::pair<std::string, std::string>> saved;

    int32_t now = 1000;
    // The lambda captures this and reads now at each call, so adding to now in a test moves the
    // gate's time at once.
    ConnectionGate gate{[this] { return now; }};
    Admission admission{gate};
};

CallerAddress caller(const char* host, int port)
{
    return CallerAddress{host, std::string(host) + ":" + std::to_string(port)};
}

} // namespace

TEST(AdmissionCaller, TheHostIsTakenFromEveryFormOfOrbAddress)
{
    struct Case {
        const char* orbAddress;
        const char* host;
    };
    const Case cases[] = {
        {"giop:tcp:127.0.0.1:40000", "127.0.0.1"},
        {"giop:tcp:[::ffff:10.0.0.7]:40000", "10.0.0.7"},
        {"giop:tcp:[::1]:40000", "::1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callerFromOrbAddress(c.orbAddress).host, c.host) << c.orbAddress;
        EXPECT_EQ(callerFromOrbAddress(c.orbAddress).connection, c.orbAddress);
    }
}

TEST_F(AdmissionTest, OnePeerGetsAFewSlotsPerConnectionAndAddressWhileOthersStillJoin)
{
    std::vector<std::shared_ptr<AdmissionTicket>> held;
    held.push_back(admission.admit(caller("10.0.0.1", 1)));
    held.push_back(admission.admit(caller("10.0.0.1", 1)));
    EXPECT_EQ(admission.admit(caller("10.0.0.1", 1)), nullptr) << "third slot over one connection";
    // A new connection gets past the limit of two per connection and takes the address to its
    // limit of three.
    held.push_back(admission.admit(caller("10.0.0.1", 2)));
    // Port 3 has no slot yet, so only the address limit can refuse this join.
    EXPECT_EQ(admission.admit(caller("10.0.0.1", 3)), nullptr) << "fourth slot of one address";
    for (const auto& ticket : held)
        EXPECT_NE(ticket, nullptr);
    EXPECT_EQ(admission.slotsOf("10.0.0.1"), 3);
    EXPECT_NE(admission.admit(caller("10.0.0.2", 1)), nullptr) << "another peer";

    // A slot given back (a refused join, a player who left) can be taken again.
    held.pop_back();
    EXPECT_EQ(admission.slotsOf("10.0.0.1"), 2);
    // Five seconds at one join a second renew the allowance, so the freed slot alone decides
    // whether the next join gets in.
    now += 5000;
    EXPECT_NE(admission.admit(caller("10.0.0.1", 3)), nullptr);
}

// A join refused for what it asked (a Client object the server would have to connect to) is
// a join like another: it spends one of the peer's joins, and a flood of them is logged like
// his other refusals, once a while with a count.
TEST_F(AdmissionTest, AJoinRefusedForWhatItAskedSpendsAJoinAndIsLoggedOnceAWhile)
{
    LogCapture capture;
    const char* const reason = "names a Client object the server could reach only over a connection of its own";
    // The ticket dies when the lambda returns, which gives the slot back. That is why four joins
    // in a row never meet the slot limits and slotsOf is 0 afterwards, although the four joins
    // stay spent.
    const auto joinAndBeRefused = [&](int port) {
        const std::shared_ptr<AdmissionTicket> ticket = admission.admit(caller("10.0.0.5", port));
        ASSERT_NE(ticket, nullptr) << port;
        admission.refuse(*ticket, reason);
    };
    for (int port = 0; port < 4; ++port)
        joinAndBeRefused(port);
    EXPECT_EQ(admission.slotsOf("10.0.0.5"), 0);
    EXPECT_EQ(admission.admit(caller("10.0.0.5", 4)), nullptr) << "the burst is spent";
    const std::string line = std::string("Connect refused: 10.0.0.5 ") + reason;
    EXPECT_TRUE(capture.has(line + " (0 more refused since the last report)"));
    now += 10000;
    joinAndBeRefused(5);
    // Four refusals came at the same moment: the first was logged with a count of 0, the other
    // three were only counted. The next line for this reason, 10 s later, reports those 3.
    EXPECT_TRUE(capture.has(line + " (3 more refused since the last report)"));
    EXPECT_TRUE(capture.has("Connect refused: 10.0.0.5 asks to join too often (0 more refused since the last report)"))
        << "each kind of refusal has its own line";
}

TEST_F(AdmissionTest, JoinsOfOnePeerAreRateLimitedAfterABurst)
{
    int admitted = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        // The ticket is dropped at the end of the condition, so no slot stays taken and the burst
        // of 4 is the only thing that stops the 300 attempts.
        if (admission.admit(caller("10.0.0.9", attempt)))
            ++admitted;
    }
    EXPECT_EQ(admitted, 4);
    now += 1000;
    EXPECT_NE(admission.admit(caller("10.0.0.9", 1000)), nullptr);
    EXPECT_EQ(admission.admit(caller("10.0.0.9", 1001)), nullptr);
    // Across the wrap of the tick count the refill still counts forwards.
    now = 0x7fffffff - 500;
    EXPECT_NE(admission.admit(caller("10.0.0.9", 1002)), nullptr);
    // With the count going from 0x7fffffff on to 0, this is 501 + 600 = 1101 ms after the time
    // before, not a step back.
    now = 600;
    EXPECT_NE(admission.admit(caller("10.0.0.9", 1003)), nullptr);
}

TEST_F(AdmissionTest, RefusalsOfManyPeersMakeOnlyAFewLinesWithTheirCounts)
{
    LogCapture log;
    std::vector<std::string> hosts;
    for (int index = 0; index < 4000; ++index)
        hosts.push_back("10.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1));
    // Each peer asks more often than it may: its burst is let in, the rest refused.
    std::vector<std::shared_ptr<AdmissionTicket>> held;
    // The tickets are kept, so a peer runs into its limit of three slots before its burst of four
    // is used up. Its later attempts are refused for the slots it holds, which is the reason the
    // last log line names.
    for (const std::string& host : hosts) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (auto ticket = admission.admit(CallerAddress{host, host + ":" + std::to_string(attempt)}))
                held.push_back(ticket);
        }
    }
    const auto linesWith = [&log](const std::string& text) {
        int count = 0;
        for (const std::string& line : log.lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_EQ(linesWith("Connect refused: "), LogThrottle::kLinesPerInterval);
    EXPECT_EQ(linesWith("(0 more refused since the last report)"), LogThrottle::kLinesPerInterval);

    now += 10000;
    EXPECT_EQ(admission.admit(CallerAddress{hosts[0], hosts[0] + ":9"}), nullptr);
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // The line is matched in two pieces because the number between them, the refusals of other
    // peers, is left open.
    EXPECT_NE(lines.back().find("Connect refused: 10.0.0.1 holds as many player slots as one address may (0 more "
                                "refused since the last report; "),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find(" of other peers not logged)"), std::string::npos) << lines.back();
    EXPECT_EQ("", gate.inconsistency());
}

// Six players behind one router, where the operator lets an address hold six slots, join at
// the same moment; once they are in, joining again goes at the rate.
TEST_F(AdmissionTest, AnAddressMayFillItsSlotsAtOnceThenJoinsAtTheRate)
{
    // The burst setting is still 4, yet six joins at one moment must pass: an address may always
    // join at once as often as it may hold slots.
    gSettings.set("network_max_slots_per_address", "6");
    std::vector<std::shared_ptr<AdmissionTicket>> held;
    for (int machine = 0; machine < 6; ++machine) {
        held.push_back(admission.admit(caller("10.0.0.3", machine)));
        EXPECT_NE(held.back(), nullptr) << "machine " << machine;
    }
    held.clear();
    EXPECT_EQ(admission.admit(caller("10.0.0.3", 10)), nullptr) << "leaving gave no joins back";
    now += 1000;
    EXPECT_NE(admission.admit(caller("10.0.0.3", 11)), nullptr);
}
