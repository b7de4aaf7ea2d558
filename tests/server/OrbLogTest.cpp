// The ORB's messages in the server's log: one line each; once the ORB serves, what peers cause
// at most once a while per kind and peer, a few lines of each kind, with counts, while the
// ORB's own trouble is told beside any flood; and never a line a peer could split or forge.

#include "server/defence/OrbLog.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Holds what the text has to lose: the prefix with thread number and time, a line break in the
// middle and one at the end. The quoted name is the part that varies within the kind.
const char* const kImplementationWarning = "omniORB: (3) 2024-05-01 12:00:00.123456: WARNING -- received GIOP request "
                                           "'_implementation'.\n This operation is not supported.  CORBA::NO_IMPLEMENT "
                                           "was raised.\n";

// The address is given with its port, and an IPv6 address in brackets, as the ORB writes them.
std::string refusedFrom(const std::string& address)
{
    return "omniORB: (12) 2024-05-01 12:00:01.000001: Connection from giop:tcp:" + address
           + " is rejected because the server keeps no more connections of that address\n";
}

class OrbLogThrottle : public ::testing::Test {
protected:
    // The log reads this clock, in milliseconds, through the lambda, so a test lets time pass by
    // adding to it and never has to wait.
    int32_t now = 5000;
    OrbLog log{[this] { return now; }};
    LogCapture capture;

    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int linesWith(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : capture.lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
};

} // namespace

TEST(OrbLogText, IsTheMessageOnOneSafeLineWithoutTheOrbsPrefix)
{
    struct Case {
        std::string message;
        std::string text;
    };
    // A line break becomes a space and other control characters become a question mark: "a\r\nE"
    // turns into "a? E". The break before " This operation" therefore leaves two spaces, and one
    // at the very end leaves nothing.
    const std::vector<Case> cases = {
        {kImplementationWarning, "WARNING -- received GIOP request '_implementation'.  This operation is not "
                                 "supported.  CORBA::NO_IMPLEMENT was raised."},
        {"omniORB: (7) Initialising incoming endpoints.\n", "Initialising incoming endpoints."},
        {"omniORB: (?) 2024-05-01 12:00:00.000001: Version: 4.2.5\n", "Version: 4.2.5"},
        {"omniORB: 2024-05-01 12:00:00.000001: Configuration option: traceLevel = 2\n",
         "Configuration option: traceLevel = 2"},
        {"omniORB: Error: Unable to create an endpoint of this description: giop:tcp::80\n",
         "Error: Unable to create an endpoint of this description: giop:tcp::80"},
        // What a peer sent cannot end the line or start another.
        {"omniORB: (3) Warning: method 'a\r\nE 2024-05-01 12:00:00 : forged\x1b[2J' cannot be directly invoked upon.",
         "Warning: method 'a? E 2024-05-01 12:00:00 : forged?[2J' cannot be directly invoked upon."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, OrbLog::textOf(c.message)) << c.message;
    // The message is a hundred times longer than the limit, so one message can't fill the log.
    EXPECT_LE(OrbLog::textOf("omniORB: " + std::string(100000, 'x')).size(), 1000u) << "a dump is cut";
}

TEST(OrbLogText, MessagesOfOneKindDifferOnlyInWhatVaries)
{
    // A kind is made from the cleaned text, not from the raw message, so the prefix's thread
    // number and time can't tell two messages apart.
    const auto kind = [](const std::string& message) { return OrbLog::kindOf(OrbLog::textOf(message)); };
    EXPECT_EQ(kind(refusedFrom("127.0.0.2:40000")), kind(refusedFrom("10.1.200.7:5")));
    EXPECT_EQ(kind(refusedFrom("[::ffff:192.168.3.4]:1")), kind(refusedFrom("[::ffff:10.0.0.7]:40000")));
    // Thread number, time and quoted name all differ here, and the kind is still the same.
    EXPECT_EQ(kind(kImplementationWarning),
              kind("omniORB: (99) 2024-05-02 01:02:03.000009: WARNING -- received GIOP request '_interface_x'.\n This "
                   "operation is not supported.  CORBA::NO_IMPLEMENT was raised.\n"));
    EXPECT_NE(kind(kImplementationWarning), kind(refusedFrom("127.0.0.2:40000")));
    // The option's name stands without quotes, so it remains part of the kind.
    EXPECT_NE(kind("omniORB: Configuration option: traceLevel = 2"),
              kind("omniORB: Configuration option: maxGIOPConnectionPerServer = 5"));
    EXPECT_LE(OrbLog::kindOf(std::string(100000, 'x') + " 1").size(), 200u);
}

TEST_F(OrbLogThrottle, TheStartUpsMessagesAllGoOutAsTheOrbsLines)
{
    // Three messages of one kind at one moment would be throttled later. Before startThrottling()
    // each gets its line.
    for (const char* const address : {"127.0.0.1:1", "127.0.0.1:2", "127.0.0.1:3"})
        log.take(refusedFrom(address).c_str());
    log.take(kImplementationWarning);
    ASSERT_EQ(4u, capture.lines().size());
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this level letter.
    EXPECT_EQ(0u, capture.lines()[0].rfind("I ", 0)) << capture.lines()[0];
    EXPECT_NE(std::string::npos, capture.lines()[2].find(" : omniORB: Connection from giop:tcp:127.0.0.1:3 is rejected"));
    EXPECT_EQ(0u, capture.lines()[3].rfind("W ", 0)) << "the ORB's warnings are the log's";
}

TEST(OrbLogText, NamesThePeerWhoseAddressItHolds)
{
    struct Case {
        std::string text;
        std::string host;
    };
    // The brackets of an IPv6 address are removed, and so is the ::ffff: before a mapped IPv4
    // address. The server's own endpoint has an empty host, as in "giop:tcp::32100", so it is
    // passed over and the peer that follows is named.
    const std::vector<Case> cases = {
        {OrbLog::textOf(refusedFrom("127.0.0.2:40000")), "127.0.0.2"},
        {OrbLog::textOf(refusedFrom("[::ffff:10.0.0.7]:40000")), "10.0.0.7"},
        {OrbLog::textOf(refusedFrom("[2001:db8::7]:40000")), "2001:db8::7"},
        {"Error: Unable to create an endpoint of this description: giop:tcp::80", ""},
        {"giopWorker for giop:tcp::32100 serves giop:tcp:192.168.1.5:999.", "192.168.1.5"},
        {OrbLog::textOf(kImplementationWarning), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.host, OrbLog::peerHostOf(c.text)) << c.text;
}

TEST_F(OrbLogThrottle, OnceTheOrbServesEachKindIsSaidOnceAWhilePerPeerWithACount)
{
    log.startThrottling();
    for (int index = 0; index < 3000; ++index) {
        log.take(kImplementationWarning);
        log.take(refusedFrom("127.0." + std::to_string(index / 250) + "." + std::to_string(index % 250) + ":4000").c_str());
        now += 1;
    }
    EXPECT_EQ(1, linesWith("'_implementation'"));
    // All 3000 addresses are different, so a limit per peer would let each through. The limit per
    // kind is what holds here.
    EXPECT_EQ(LogThrottle::kLinesPerInterval, linesWith("is rejected because"));

    now += 10000;
    log.take(kImplementationWarning);
    // The first of the 3000 warnings was logged, which leaves 2999 to be counted on the next line.
    EXPECT_EQ(1, linesWith("CORBA::NO_IMPLEMENT was raised. (2999 more like it not logged)"));
    log.take(refusedFrom("127.0.0.0:4001").c_str());
    EXPECT_EQ(1, linesWith("that address (2995 others not logged)"));
}

// A minute of a flood from thousands of addresses, of what a peer can make the ORB say, and
// then lines that are not the flood's: each is said.
TEST_F(OrbLogThrottle, AFloodOfPeersHidesNeitherAnotherPeerNorTheOrbsOwnTrouble)
{
    log.startThrottling();
    for (int second = 0; second < 60; ++second, now += 1000) {
        for (int index = 0; index < 3000; ++index)
            log.take(refusedFrom("10.1." + std::to_string(index / 250) + "." + std::to_string(index % 250) + ":4000").c_str());
    }
    // 60 rounds of 3000 make 180000 messages. A minute touches at most seven spans of ten seconds,
    // and each may add one interval's worth of lines.
    EXPECT_LE(capture.lines().size(), 7u * LogThrottle::kLinesPerInterval);
    struct Case {
        const char* message;
        const char* said;
    };
    const Case cases[] = {
        {"omniORB: Connection from giop:tcp:192.168.7.7:999 is rejected because the server keeps no more connections "
         "of that address\n",
         "Connection from giop:tcp:192.168.7.7:999 is rejected"},
        {"omniORB: (5) Cannot create a worker for this endpoint: giop:tcp:10.1.0.0:5\n",
         "the system refused the server a new thread"},
        {"omniORB: Unable to start new thread. Task queued.", "omniORB: Unable to start new thread."},
        {"omniORB: ORB shutdown is complete.", "omniORB: ORB shutdown is complete."},
    };
    // The clock stands still between the cases, so none of them gets its line merely because a new
    // interval began.
    for (const Case& c : cases) {
        log.take(c.message);
        EXPECT_EQ(1, linesWith(c.said)) << c.message;
    }
}

TEST_F(OrbLogThrottle, KindsMadeOfAPeersOwnWordsAreBounded)
{
    // The thousand messages carry only 100 different names, "xy" up to x with 100 y, ten times
    // each, all at the same moment.
    log.startThrottling();
    // A quoted name is not a kind of its own; a peer's own words in a message are.
    for (int index = 0; index < 1000; ++index)
        log.take(("omniORB: Warning: method x" + std::string(static_cast<size_t>(index % 100 + 1), 'y')
                  + " cannot be directly invoked upon.").c_str());
    // Each kind up to the bound has its one line, and what lies beyond it shares one further
    // allowance of kLinesPerInterval lines.
    EXPECT_EQ(OrbLog::kMostPeerKinds + LogThrottle::kLinesPerInterval, capture.lines().size());
}

TEST_F(OrbLogThrottle, ARefusedThreadIsToldApartFromTheOtherMessages)
{
    log.startThrottling();
    // A hundred different kinds at one moment use up what peers' messages may write before the
    // refused threads come.
    for (int index = 0; index < 100; ++index)
        log.take(("omniORB: Warning: kind " + std::string(static_cast<size_t>(index + 1), 'k')).c_str());
    // Taken as a baseline, so the next check counts only the lines of refused threads.
    const size_t peerLines = capture.lines().size();
    for (int index = 0; index < 40; ++index)
        log.take("omniORB: (5) 2024-05-01 12:00:00.000001: Cannot create a worker for this endpoint: giop:tcp:127.0.0.2:5\n");
    EXPECT_EQ(peerLines + 1, capture.lines().size());
    EXPECT_EQ(1, linesWith("CORBA connection closed: the system refused the server a new thread"));
    // The ORB's wording is replaced, not logged beside the server's own line.
    EXPECT_EQ(0, linesWith("Cannot create a worker"));
    now += 10000;
    log.take("omniORB: Cannot create a worker for this endpoint: giop:tcp:127.0.0.3:5\n");
    // One of the 40 was logged, so 39 are counted. This message names another address than those
    // did, so refused threads are counted together and not per peer.
    EXPECT_EQ(1, linesWith("a new thread (39 more like it not logged)"));
}
