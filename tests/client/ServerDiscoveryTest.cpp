/*
 * Plays the servers for the client's server search over real UDP sockets and checks the entries it
 * returns and the lines it logs. A responder thread receives each request and sends a scripted
 * list of replies, each with its own delay and source address, while a log sink collects what the
 * search reports from any thread. Asks of one host go to the loopback address, and broadcast
 * searches run inside a network namespace. Reading an answer and splitting an address typed by the
 * player are checked on plain strings, without a socket.
 */
#include "client/app/ServerDiscovery.h"

#include "support/LoopbackNamespace.h"
#include "support/TestSupport.h"
#include "foundation/AddressFraming.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Collects the log lines of every thread while it exists.
class LogLines : public LogAcceptor {
public:
    // Takes the place of the current sink and remembers it, so collectors must end in the reverse
    // order of their making. Each test case makes its own, and its counts start from zero.
    LogLines() : mPrevious(gLog.sink()) { gLog.setSink(this); }
    ~LogLines() override { gLog.setSink(mPrevious); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Kept as the level letter and the text, without the time between them.
    void acceptLine(const std::string& line) override
    {
        // A line such as "E time : text" becomes "E text", so a test can ask for level and text
        // together. Only the first separator counts; a line without one is kept whole.
        const size_t text = line.find(" : ");
        // Lines can come from a search's own thread while the test reads, so each access to the
        // list takes the lock.
        std::lock_guard<std::mutex> guard(mMutex);
        mLines.push_back(text == std::string::npos ? line : line.substr(0, 2) + line.substr(text + 3));
    }
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        int found = 0;
        // Adds one for a line that contains the text, however often it occurs in that line.
        for (const std::string& line : mLines)
            found += line.find(text) != std::string::npos;
        return found;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        std::string text;
        for (const std::string& line : mLines)
            text += line + "\n";
        return text;
    }

private:
    LogAcceptor* mPrevious;
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// A UDP socket bound to a dotted address (port 0: any free one).
int boundSocket(const std::string& address, int port = 0)
{
    // The caller owns the returned handle and must close it. A failed bind closes it here and
    // gives -1.
    const int handle = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(handle);
        return -1;
    }
    return handle;
}

int localPort(int handle)
{
    // With port 0 the system picks the port at bind, and asking the socket is the way to learn
    // which one it took.
    sockaddr_in local;
    socklen_t length = sizeof(local);
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// One datagram a responder sends back, delay milliseconds after the one before (or after
// the request), from the listening socket or from a socket of its own at another address.
struct Reply {
    int delayMilliseconds;
    std::string datagram;
    // Empty means the listening socket, so the reply comes from the very address and port that
    // were asked. Any address given here, even the same one, means a new socket and so a different
    // port.
    std::string fromAddress = std::string();
};

// Stands in for servers: listens on an address, and for each request that comes sends
// its scripted replies to the asker, from wherever the script says.
class ScriptedResponder {
public:
    ScriptedResponder(const std::string& listenAddress, std::vector<Reply> replies, int requestsToIgnore = 0)
        : mListen(boundSocket(listenAddress)), mReplies(std::move(replies)), mIgnore(requestsToIgnore)
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_GE(mListen, 0) << "cannot listen on " << listenAddress;
        // Started last, when the members that serve uses are all set up.
        mThread = std::thread([this] { serve(); });
    }
    ~ScriptedResponder()
    {
        // The thread must have ended before the socket is closed, because serve polls and sends on
        // it until it sees the flag.
        mStop = true;
        mThread.join();
        ::close(mListen);
    }
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    // The tests listen on a port the system chose, so they pass this one to the search.
    int port() const { return localPort(mListen); }
    int requests() const { return mRequests; }
    std::string firstRequest()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFirstRequest;
    }

private:
    // Sleeps in short steps so that the end of the test is not held up.
    bool pause(int milliseconds)
    {
        // Returns false when the responder was told to stop, which tells serve to drop the rest of
        // its script.
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (!mStop && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !mStop;
    }

    void serve()
    {
        while (!mStop) {
            // The wait is limited to 20 ms so that an idle thread soon looks at the stop flag
            // again. A timeout and an error both lead back to the loop's start.
            pollfd entry{mListen, POLLIN, 0};
            if (::poll(&entry, 1, 20) != 1)
                continue;
            char buffer[kMaxDatagramSize];
            sockaddr_in asker;
            socklen_t askerLength = sizeof(asker);
            const ssize_t length = ::recvfrom(mListen, buffer, sizeof(buffer), 0,
                                              reinterpret_cast<sockaddr*>(&asker), &askerLength);
            if (length < 0)
                continue;
            // Only the first request is stored, before anything is sent back, and an ignored one
            // counts as well. A test that has its answer can therefore read the request.
            if (mRequests++ == 0) {
                std::lock_guard<std::mutex> guard(mMutex);
                mFirstRequest.assign(buffer, static_cast<size_t>(length));
            }
            // Dropping requests without an answer makes the client run into its wait and try
            // again.
            if (mIgnore > 0) {
                --mIgnore;
                continue;
            }
            // The script is played to its end before the next request is read; requests that
            // arrive meanwhile wait in the socket.
            for (const Reply& reply : mReplies) {
                // Without this way out, a script of 200 replies 100 ms apart would hold up the
                // destructor for as much as 20 seconds.
                if (!pause(reply.delayMilliseconds))
                    return;
                // A reply with its own address gets a fresh socket, closed again right after the
                // send.
                const int from = reply.fromAddress.empty() ? mListen : boundSocket(reply.fromAddress);
                ::sendto(from, reply.datagram.data(), reply.datagram.size(), 0,
                         reinterpret_cast<const sockaddr*>(&asker), askerLength);
                if (from != mListen)
                    ::close(from);
            }
        }
    }

    const int mListen;
    const std::vector<Reply> mReplies;
    // Touched only by the serving thread once that runs, so it needs neither a lock nor an atomic.
    int mIgnore;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRequests{0};
    std::mutex mMutex;
    std::string mFirstRequest;
    std::thread mThread;
};

// By default the answer carries a player count of 2. A test that passes its own elements replaces
// that count, and the entry then shows -1 unless they include one.
std::string answer(const std::string& ior, const std::string& rest = "<PLAYERCOUNT>2</PLAYERCOUNT>")
{
    return frameDatagram("<?xml version=\"1.0\" ?><QTV_IOR_RESPONSE><IOR>" + ior + "</IOR>" + rest
                         + "</QTV_IOR_RESPONSE>");
}

int millisecondsSince(const Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::vector<std::string> iorsOf(const std::vector<ServerListEntry>& entries)
{
    std::vector<std::string> iors;
    for (const ServerListEntry& entry : entries)
        iors.push_back(entry.ior);
    return iors;
}

TEST(ServerDiscovery, ReadsAnAnswerOrNamesWhyItCarriesNoReference)
{
    const std::string head = "<?xml version=\"1.0\" ?>";
    struct Case {
        std::string text;
        bool accepted;
        std::string logLine;
        ServerListEntry expected;
    };
    // A player count of -1 means the answer gave none. In welcome and map texts a control
    // character or a broken byte becomes "?", while the valid pair for "ü" stays. A reference is
    // not repaired that way: one stray byte refuses the whole answer.
    const Case cases[] = {
        {head + "<QTV_IOR_RESPONSE><IOR>IOR:01</IOR><WELCOME>Hi all</WELCOME><MAPDESCRIPTION>Hills</MAPDESCRIPTION>"
                "<PLAYERCOUNT>3</PLAYERCOUNT></QTV_IOR_RESPONSE>",
         true, "", {"IOR:01", "Hi all", "Hills", "", 3}},
        {head + "<QTV_IOR_RESPONSE><IOR>IOR:02</IOR><WELCOME></WELCOME></QTV_IOR_RESPONSE>", true, "",
         {"IOR:02", "", "", "", -1}},
        {head + "<QTV_IOR_RESPONSE><IOR><![CDATA[]]></IOR></QTV_IOR_RESPONSE>", false, "Server returned empty IOR", {}},
        {head + "<QTV_IOR_RESPONSE><IOR/></QTV_IOR_RESPONSE>", false, "IOR tag is empty", {}},
        {head + "<ERROR>Bad version, server has0.1.3</ERROR>", false,
         "Server response on IOR request: Error: Bad version, server has0.1.3", {}},
        {head + "<ERROR/>", false, "Invalid server response for IOR request", {}},
        {head + "<SOMETHING/>", false, "Invalid server response for IOR request", {}},
        {"<QTV_IOR_RESPONSE><IOR>unclosed", false, "Parsing IOR response failed:", {}},
        // Any host may answer: texts reach the list as clean UTF-8, the last byte included.
        {head + "<QTV_IOR_RESPONSE><IOR>IOR:03</IOR><WELCOME>Hi\x1b[31m all\xff</WELCOME>"
                "<MAPDESCRIPTION>H\xc3\xbcgel\x80</MAPDESCRIPTION></QTV_IOR_RESPONSE>",
         true, "", {"IOR:03", "Hi?[31m all?", "H\xc3\xbcgel?", "", -1}},
        {head + "<QTV_IOR_RESPONSE><IOR>IOR:04\xff</IOR></QTV_IOR_RESPONSE>", false,
         "Server returned an IOR that is no plain text", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogLines log;
        ServerListEntry entry;
        EXPECT_EQ(parseIorResponse(c.text, entry), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(entry.ior, c.expected.ior);
            EXPECT_EQ(entry.welcome, c.expected.welcome);
            EXPECT_EQ(entry.mapDescription, c.expected.mapDescription);
            EXPECT_EQ(entry.playerCount, c.expected.playerCount);
        } else {
            // The leading "E " pins the level as well. The match is on part of the line, so the
            // parser's own words after "Parsing IOR response failed:" do not matter.
            EXPECT_EQ(log.count("E " + c.logLine), 1) << log.all();
        }
    }
}

TEST(ServerDiscovery, OneHostAnswersWellFramedOrNotAtAll)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        bool accepted;
        std::string logLine;
    };
    // A datagram starts with a header of eight characters, so "12345678" has no data at all. The
    // header counts only the data after it: "20      <x>12345</x>" is 20 bytes long in total, but
    // its data are 12, and it is refused.
    const std::vector<Case> cases = {
        {"good", {{0, answer("IOR:AB", "<WELCOME>Hello</WELCOME>")}}, true, ""},
        {"eight bytes", {{0, "12345678"}}, false, "W Bad data size - received only 8 bytes"},
        {"header 0", {{0, "0       <x/>"}}, false, "W Bad header size - received 0       value (interpreted as: 0 )"},
        {"header 5000", {{0, "5000    <x/>"}}, false,
         "W Bad header size - received 5000    value (interpreted as: 5000 )"},
        {"length mismatch", {{0, "20      <x>12345</x>"}}, false,
         "W Invalid request - bad header data size. Header reports 20 bytes, but I've received 12 bytes"},
        {"error answer", {{0, frameDatagram("<?xml version=\"1.0\" ?><ERROR>Version tag empty</ERROR>")}}, false,
         "E Server response on IOR request: Error: Version tag empty"},
        {"silent", {}, false,
         "E Socket not ready for reading for too long. Maybe server didn' responded or firewall blocked packet?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponder server("127.0.0.1", c.replies);
        LogLines log;
        ServerListEntry entry;
        // A stale reference from an earlier ask must be gone after a refusal, so that nobody
        // connects to it.
        entry.ior = "left over";
        EXPECT_EQ(requestServerIor(entry, "127.0.0.1", server.port()), c.accepted);
        // Checked for the refused cases too: what the client sends does not depend on what comes
        // back.
        EXPECT_EQ(server.firstRequest(),
                  frameDatagram("<?xml version=\"1.0\" ?><QTV_IOR_REQUEST><VERSION>0.1.2</VERSION></QTV_IOR_REQUEST>"));
        if (c.accepted) {
            EXPECT_EQ(entry.ior, "IOR:AB");
            EXPECT_EQ(entry.welcome, "Hello");
            EXPECT_EQ(entry.host, "127.0.0.1");
            // This answer replaced the default elements with a welcome text alone, so it carries
            // no count.
            EXPECT_EQ(entry.playerCount, -1);
        } else {
            EXPECT_TRUE(entry.ior.empty());
            EXPECT_EQ(log.count(c.logLine), 1) << log.all();
        }
    }
}

// Anyone who learns the asking port could slip a reference of their own in ahead of the
// server; only the address asked may answer, and others are waited out.
TEST(ServerDiscovery, OneHostTakesTheAnswerOnlyFromTheAddressAsked)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        bool accepted;
    };
    // The false answer comes at once and the real one 200 ms later, so taking the first to arrive
    // would fail. In the second case only the port differs, which shows that address and port are
    // both compared.
    const std::vector<Case> cases = {
        {"another loopback address first",
         {{0, answer("IOR:IMPOSTOR"), "127.0.0.2"}, {200, answer("IOR:REAL")}}, true},
        {"the same address from another port first",
         {{0, answer("IOR:IMPOSTOR"), "127.0.0.1"}, {200, answer("IOR:REAL")}}, true},
        {"only another address", {{0, answer("IOR:IMPOSTOR"), "127.0.0.2"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponder server("127.0.0.1", c.replies);
        LogLines log;
        ServerListEntry entry;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(requestServerIor(entry, "127.0.0.1", server.port()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(entry.ior, "IOR:REAL");
        } else {
            EXPECT_TRUE(entry.ior.empty());
            // A datagram from elsewhere must not cut the wait short: the whole time passes before
            // the ask gives up. The 50 ms leave room for the clocks' rounding.
            EXPECT_GE(millisecondsSince(start), kIorAnswerWaitMilliseconds - 50);
            EXPECT_EQ(log.count("Socket not ready for reading for too long"), 1) << log.all();
        }
    }
}

TEST(ServerDiscovery, ConnectAttemptsAnnounceEachTryAndLookTheNameUpOnce)
{
    {
        SCOPED_TRACE("answers the second request");
        // The final 1 makes the responder swallow the first request, so the first try fails by
        // waiting and the second succeeds.
        ScriptedResponder server("127.0.0.1", {{0, answer("IOR:SECOND")}}, 1);
        LogLines log;
        ServerListEntry entry;
        EXPECT_TRUE(requestServerIorRepeatedly(entry, "localhost", server.port(), 3, 0));
        EXPECT_EQ(entry.ior, "IOR:SECOND");
        // The entry keeps the name as it was given, not the address it resolved to.
        EXPECT_EQ(entry.host, "localhost");
        const std::string first = "I Connecting to server localhost:" + std::to_string(server.port()) + "; try ";
        EXPECT_EQ(log.count(first + "1 of 3"), 1) << log.all();
        EXPECT_EQ(log.count(first + "2 of 3"), 1) << log.all();
        // After an answer the tries that are left are not made.
        EXPECT_EQ(log.count(first + "3 of 3"), 0) << log.all();
    }
    {
        SCOPED_TRACE("a name that does not resolve");
        LogLines log;
        ServerListEntry entry;
        // The .invalid domain is reserved and never resolves. Although five tries are allowed, the
        // failed lookup ends the attempt after one announcement, and nothing is sent.
        EXPECT_FALSE(requestServerIorRepeatedly(entry, "no-such-host.invalid", 32101, 5, 0));
        EXPECT_EQ(log.count("E Cannot resolve server address no-such-host.invalid"), 1) << log.all();
        EXPECT_EQ(log.count("Connecting to server"), 1) << log.all();
        EXPECT_EQ(log.count("Did not sent complete data"), 0) << log.all();
    }
}

// What the broadcast search finds, in a network namespace where a broadcast reaches only
// the test's own sockets.
class LanSearch : public ::testing::Test {
protected:
    static std::vector<ServerListEntry> search(const std::vector<Reply>& replies,
                                               const LanSearchLimits& limits = LanSearchLimits())
    {
        ScriptedResponder servers("0.0.0.0", replies);
        return searchLanServers(servers.port(), limits);
    }
};

TEST_F(LanSearch, ListsWhoAnswersWithinTheSilenceInArrivalOrder)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        const DatagramAddress unnamed{0x7f000017, 0}; // 127.0.0.23
        // The entry shows the name the machine has for the address, or the dotted address if there
        // is none. The test asks the same lookup, so it holds on either kind of machine.
        const std::string unnamedHost = reverseLookup(unnamed).empty() ? "127.0.0.23" : reverseLookup(unnamed);
        LogLines log;
        // The silence in the suite's time: a busy machine's responder can take longer than the
        // players' half second between two of its answers.
        LanSearchLimits limits;
        limits.silenceMilliseconds = testsupport::scaledMilliseconds(kLanSilenceMilliseconds);
        // The last reply comes later than the silence allows after the one before it: with a half
        // second of silence and a time scale of 1, after 800 ms. The search has ended by then and
        // IOR:LATE is not listed.
        const int late = limits.silenceMilliseconds + testsupport::scaledMilliseconds(300);
        const std::vector<ServerListEntry> found =
            search({{0, answer("IOR:B"), "127.0.0.2"},
                    {150, answer("IOR:A", "<MAPDESCRIPTION>Dunes</MAPDESCRIPTION>"), "127.0.0.23"},
                    {100, "20      <x>12345</x>", "127.0.0.3"},
                    {100, frameDatagram("<?xml version=\"1.0\" ?><ERROR>Bad version, server has0.1.3</ERROR>"),
                     "127.0.0.4"},
                    {late, answer("IOR:LATE"), "127.0.0.5"}},
                   limits);
        // B answered first and stays first: this function does not sort. The two bad datagrams
        // that follow are logged and left out of the list.
        ASSERT_EQ(iorsOf(found), (std::vector<std::string>{"IOR:B", "IOR:A"})) << log.all();
        EXPECT_EQ(found[0].playerCount, 2);
        EXPECT_EQ(found[1].playerCount, -1);
        EXPECT_EQ(found[1].mapDescription, "Dunes");
        EXPECT_EQ(found[1].host, unnamedHost);
        EXPECT_EQ(log.count("W Invalid request - bad header data size. Header reports 20 bytes, but I have received "
                            "12 bytes"),
                  1)
            << log.all();
        EXPECT_EQ(log.count("E Server response on IOR request: Error: Bad version"), 1) << log.all();

        const Clock::time_point start = Clock::now();
        // With nobody answering, the search still waits out its silence, here the default one, and
        // then returns an empty list.
        EXPECT_TRUE(search({}).empty());
        EXPECT_GE(millisecondsSince(start), kLanSilenceMilliseconds - 50);
    });
}

// A stream of answers must not hold the search (and the menu's list) forever.
TEST_F(LanSearch, EndsAfterItsTotalTimeOrItsNumberOfServers)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        // An answer every 100 ms for 8 s of the suite's time.
        const int streamLength = static_cast<int>(80 * testsupport::timeScale());
        std::vector<Reply> stream;
        for (int i = 0; i < streamLength; ++i)
            stream.push_back({100, answer("IOR:" + std::to_string(i)), "127.0.0.2"});

        // No silence ends these searches early: a busy machine's responder can be late with its
        // first answer, and they are to end by their time or their number of servers.
        LanSearchLimits shortSearch;
        shortSearch.totalMilliseconds = testsupport::scaledMilliseconds(1000);
        shortSearch.silenceMilliseconds = shortSearch.totalMilliseconds;
        const Clock::time_point start = Clock::now();
        const std::vector<ServerListEntry> inTime = search(stream, shortSearch);
        // The stream would run for about twice this bound, so staying below it shows that the
        // search ended by its own limit. The time to stop the responder is included.
        EXPECT_LT(millisecondsSince(start), testsupport::scaledMilliseconds(4000));
        EXPECT_FALSE(inTime.empty());
        // One second holds about ten of the answers at a time scale of 1, well under the 40
        // allowed here; the wide margin leaves room for a slow machine.
        EXPECT_LT(inTime.size(), static_cast<size_t>(streamLength / 2));

        LanSearchLimits fewServers;
        // The third answer is due after about 300 ms, long before the total time, so the number of
        // servers ends this search.
        fewServers.maxAnswers = 3;
        fewServers.totalMilliseconds = testsupport::scaledMilliseconds(4000);
        fewServers.silenceMilliseconds = fewServers.totalMilliseconds;
        EXPECT_EQ(search(stream, fewServers).size(), 3u);
    });
}

TEST_F(LanSearch, MenuSearchHandsOverSortedResultsAndIsJoinedWhenItsOwnerGoes)
{
    QTV_IN_LOOPBACK_NAMESPACE([] {
        // The search calls handOver from its own thread, and handOver writes to these by
        // reference. They are declared ahead of the searches so that they outlive them.
        std::mutex handOverMutex;
        std::vector<std::vector<std::string>> handedOver;
        const auto handOver = [&](std::vector<ServerListEntry>& found) {
            std::lock_guard<std::mutex> guard(handOverMutex);
            handedOver.push_back(iorsOf(found));
        };
        {
            ScriptedResponder servers("0.0.0.0", {{0, answer("IOR:C"), "127.0.0.2"},
                                                  {50, answer("IOR:A"), "127.0.0.3"},
                                                  {50, answer("IOR:B"), "127.0.0.4"}});
            GetNetworkGames search(handOver);
            ASSERT_TRUE(search.startSearch(servers.port()));
            // A search that is still running refuses a second start.
            EXPECT_FALSE(search.startSearch(servers.port()));
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    std::lock_guard<std::mutex> guard(handOverMutex);
                    return !handedOver.empty();
                },
                10000));
            // The answers arrived as C, A, B; unlike the plain search, this one sorts before it
            // hands them over.
            EXPECT_EQ(handedOver[0], (std::vector<std::string>{"IOR:A", "IOR:B", "IOR:C"}));
            // The ended search's thread is joined by the next start.
            ASSERT_TRUE(testsupport::waitUntil([&] { return !search.isRunning(); }, 5000));
            // A search that has ended still counts as started until its thread is joined, so the
            // two states differ here on purpose.
            EXPECT_TRUE(search.isStarted());
            EXPECT_TRUE(search.startSearch(servers.port()));
        }
        {
            std::vector<Reply> stream;
            for (int i = 0; i < 200; ++i)
                stream.push_back({100, answer("IOR:" + std::to_string(i)), "127.0.0.2"});
            ScriptedResponder servers("0.0.0.0", stream);
            LanSearchLimits longSearch;
            // The search may run for 20 seconds, and the answers last about as long. Neither its
            // time nor a silence can end it within the bound checked below; only the end of its
            // owner can.
            longSearch.totalMilliseconds = 20000;
            const Clock::time_point start = Clock::now();
            {
                GetNetworkGames search(handOver, longSearch);
                ASSERT_TRUE(search.startSearch(servers.port()));
                // Gives the thread time to get into its search, so that the destructor meets it at
                // work and not before its start.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            // The inner block has closed, so the time includes the search's destructor but not the
            // responder's, which is still answering.
            EXPECT_LT(millisecondsSince(start), testsupport::scaledMilliseconds(10000));
        }
    });
}

} // namespace

TEST(ServerAddress, HostOrHostAndPortAndAProblemThatNamesThePart)
{
    struct Case {
        std::string text;
        std::string host; // empty: refused
        long port;        // 0: the default stays
        std::string problem;
    };
    // The port is read as decimal digits only, so "0x10" and "-5" are refused, and so is a number
    // too long for a long. A second colon refuses the address outright, which rules out IPv6 forms
    // such as "::1".
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", 0, ""},
        {"  localhost  ", "localhost", 0, ""},
        {"127.0.0.1:40000", "127.0.0.1", 40000, ""},
        {"server.example:1", "server.example", 1, ""},
        // Decimal always: a leading zero is no octal.
        {"127.0.0.1:010", "127.0.0.1", 10, ""},
        {"", "", 0, "No server address given."},
        {"   ", "", 0, "No server address given."},
        {":40000", "", 0, "The address :40000 has no host before its port."},
        {"127.0.0.1:", "", 0, "The port of the address 127.0.0.1: is no number from 1 to 65535."},
        {"127.0.0.1:0", "", 0, "The port of the address 127.0.0.1:0 is no number from 1 to 65535."},
        {"127.0.0.1:65536", "", 0, "The port of the address 127.0.0.1:65536 is no number from 1 to 65535."},
        {"127.0.0.1:0x10", "", 0, "The port of the address 127.0.0.1:0x10 is no number from 1 to 65535."},
        {"127.0.0.1:-5", "", 0, "The port of the address 127.0.0.1:-5 is no number from 1 to 65535."},
        {"127.0.0.1:99999999999999999999", "", 0,
         "The port of the address 127.0.0.1:99999999999999999999 is no number from 1 to 65535."},
        {"::1", "", 0, "The address ::1 has more than one colon; give HOST or HOST:PORT."},
        // What a message repeats carries no control characters.
        {"a\x1b[2J:x", "", 0, "The port of the address a?[2J:x is no number from 1 to 65535."},
    };
    for (const Case& c : cases) {
        std::string host = "unchanged";
        // Stays 0 when the address names no port, which lets the caller keep its default.
        long port = 0;
        std::string problem;
        const bool usable = splitServerAddress(c.text, host, port, problem);
        // An empty host in the table marks an address that must be refused. The problem text is
        // compared only then, host and port only for a usable address.
        EXPECT_EQ(usable, !c.host.empty()) << "'" << c.text << "'";
        if (usable) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(problem, c.problem) << c.text;
        }
    }
}
