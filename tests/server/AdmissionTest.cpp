#include "foundation/Settings.h"
#include "server/Admission.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class AdmissionTest : public ::testing::Test {
protected:
    AdmissionTest()
    {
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
    Admission admission{[this] { return now; }};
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
    held.push_back(admission.admit(caller("10.0.0.1", 2)));
    EXPECT_EQ(admission.admit(caller("10.0.0.1", 3)), nullptr) << "fourth slot of one address";
    for (const auto& ticket : held)
        EXPECT_NE(ticket, nullptr);
    EXPECT_EQ(admission.slotsOf("10.0.0.1"), 3);
    EXPECT_NE(admission.admit(caller("10.0.0.2", 1)), nullptr) << "another peer";

    // A slot given back (a refused join, a player who left) can be taken again.
    held.pop_back();
    EXPECT_EQ(admission.slotsOf("10.0.0.1"), 2);
    now += 5000;
    EXPECT_NE(admission.admit(caller("10.0.0.1", 3)), nullptr);
}

TEST_F(AdmissionTest, JoinsOfOnePeerAreRateLimitedAfterABurst)
{
    int admitted = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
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
    now = 600;
    EXPECT_NE(admission.admit(caller("10.0.0.9", 1003)), nullptr);
}

// Six players behind one router, where the operator lets an address hold six slots, join at
// the same moment; once they are in, joining again goes at the rate.
TEST_F(AdmissionTest, AnAddressMayFillItsSlotsAtOnceThenJoinsAtTheRate)
{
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
