/*
 * Starts a real address service on a loopback port and checks its answers, its dropped datagrams
 * and its log lines from the asking side. The fixture starts the service and keeps asking until it
 * gets an answer, so a test body begins with a service that listens. Each test then opens its own
 * Asker, sends framed requests and compares the raw datagram or the body inside the frame. What
 * the game publishes through the running service shows up in the next answer. The last test needs
 * no running service, only a port that is already taken.
 */
#include "server/IORTransferServer.h"

#include "LogCapture.h"
#include "support/TestSupport.h"
#include "foundation/AddressFraming.h"
#include "foundation/Datagram.h"
#include "foundation/Platform.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <memory>

namespace {

const char* const kIor = "IOR:010000000f00000049444c3a436f6e6e6563746f723a312e3000";
const char* const kWelcome = "Welcome to the test server";
const std::string kDeclaration = "<?xml version=\"1.0\" ?>";

// The version has to equal the one the server reports in its bad version error, or each test built
// on this request would get an error body.
std::string validRequest()
{
    return frameDatagram(iorRequestBody("0.1.2"));
}

// The asking side, over loopback.
class Asker {
public:
    explicit Asker(int port) : mPort(port), mSocket(openDatagramSocket()) {}
    ~Asker() { closeSocket(mSocket); }

    // The answer's raw datagram; empty when none comes in time.
    std::string ask(const std::string& datagram, int milliseconds = 2000)
    {
        // A failed or short send returns the same empty string as a timeout, so an empty result
        // alone does not tell which of them happened.
        if (sendDatagram(mSocket, datagram.data(), datagram.size(), "127.0.0.1", mPort)
            != static_cast<int>(datagram.size()))
            return std::string();
        if (waitReadable(mSocket, milliseconds) != 1)
            return std::string();
        // The receive call is given no size, so the buffer must be large enough beforehand; it
        // holds the largest datagram and one byte more.
        std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
        DatagramAddress sender;
        const int length = receiveDatagram(mSocket, buffer.data(), sender);
        // The length is passed on explicitly, so a zero byte inside the answer would not cut the
        // string short. Zero and negative lengths both become the empty string.
        return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
    }

    // The answer's body, after checking its frame.
    std::string askBody(const std::string& datagram)
    {
        const std::string answer = ask(datagram);
        const FrameCheck frame = checkFrame(answer.data(), static_cast<int>(answer.size()));
        // EXPECT is used because ASSERT cannot return from a function that has a result. A bad
        // frame marks the test as failed, and the caller still gets a body to compare.
        EXPECT_EQ(frame.status, FrameStatus::Ok) << "answer: '" << answer << "'";
        return frame.body;
    }

private:
    int mPort;
    SocketHandle mSocket;
};

// A running address service on its own port.
class AddressService : public ::testing::Test {
protected:
    void startService(int port, const std::string& welcome = kWelcome)
    {
        mPort = port;
        mService = std::make_unique<IORTransferServer>(static_cast<uint16_t>(port), kIor, welcome);
        mService->start();
        // Requests sent before the socket is bound are lost, so ask until one is answered.
        Asker asker(port);
        // Late answers to these short probes arrive at this local socket, which closes on return,
        // so a test's own Asker cannot take one for its answer.
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (!asker.ask(validRequest(), 50).empty())
                return;
        }
        // Reached after 40 waits of up to 50 ms each, about two seconds. FAIL leaves only this
        // function, not the test that called it.
        FAIL() << "the address service does not answer on port " << port;
    }
    void TearDown() override
    {
        // The pointer is null when a test has already reset the service or never started one.
        if (mService)
            mService->stop();
    }

    int mPort = 0;
    std::unique_ptr<IORTransferServer> mService;
};

// The texts go in unescaped, so this fits only texts without markup characters. The count is text
// as well, which lets callers pass "-1" for a game that has published nothing yet.
std::string successBody(const std::string& welcome, const std::string& description, const std::string& count)
{
    return kDeclaration + "<QTV_IOR_RESPONSE><IOR>" + kIor + "</IOR><WELCOME>" + welcome + "</WELCOME><MAPDESCRIPTION>"
         + description + "</MAPDESCRIPTION><PLAYERCOUNT>" + count + "</PLAYERCOUNT></QTV_IOR_RESPONSE>";
}

} // namespace

TEST_F(AddressService, AnswersWithTheIorAndWhatTheGamePublished)
{
    startService(testsupport::freePortPair());
    Asker asker(mPort);

    const std::string before = asker.ask(validRequest());
    const std::string expectedBefore = successBody(kWelcome, "", "-1");
    // The frame header is eight characters wide: the body size in decimal, filled up with blanks.
    // Five blanks are right here because the size of this body has three digits.
    EXPECT_EQ(before.substr(0, 8), std::to_string(expectedBefore.size()) + "     ");
    EXPECT_EQ(before.substr(8), expectedBefore);

    mService->publish(3, "Alpha Valley");
    EXPECT_EQ(asker.askBody(validRequest()), successBody(kWelcome, "Alpha Valley", "3"));
}

TEST_F(AddressService, AnswersBadRequestsWithTheirError)
{
    startService(testsupport::freePortPair());
    Asker asker(mPort);
    struct Case {
        std::string request;
        std::string error;
    };
    // Every request gets a correct frame, so the errors come from the body alone. A wrong root
    // element gives the same error as a missing version, a comment inside the tag counts as empty,
    // and "0.1.2 beta" shows that the whole version text must match, not just its beginning.
    const Case cases[] = {
        {"hello", "Error document empty."},
        {"<QTV_IOR_REQUEST><VERSION>0.1.2</VERSION>", "Error reading Element value."},
        {kDeclaration + "<OTHER><VERSION>0.1.2</VERSION></OTHER>", "Version tag not found"},
        {kDeclaration + "<QTV_IOR_REQUEST></QTV_IOR_REQUEST>", "Version tag not found"},
        {kDeclaration + "<QTV_IOR_REQUEST><VERSION></VERSION></QTV_IOR_REQUEST>", "Version tag empty"},
        {kDeclaration + "<QTV_IOR_REQUEST><VERSION><!-- none --></VERSION></QTV_IOR_REQUEST>", "Version tag empty"},
        {iorRequestBody("0.1.1"), "Bad version, server has0.1.2"},
        {iorRequestBody("0.1.2 beta"), "Bad version, server has0.1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(asker.askBody(frameDatagram(c.request)), kDeclaration + "<ERROR>" + c.error + "</ERROR>");
    }
}

TEST_F(AddressService, DropsBadFramesWithAWarningAndGoesOnServing)
{
    startService(testsupport::freePortPair());
    Asker asker(mPort);
    // Created after the service has answered, so lines logged during the start are not captured.
    LogCapture log;
    struct Case {
        std::string datagram;
        std::string warning; // empty: answered
    };
    const std::string twelve = "<x>12345</x>";
    // The body is 3 + 5 + 4 = 12 bytes. A header of 12 therefore fits and gets an answer, if only
    // an error, while 13 is one too many and gets none. The last case is 8 + 5000 = 5008 bytes
    // long.
    const Case cases[] = {
        {"12      " + twelve, ""},
        {"13      " + twelve, "Invalid request - bad header data size. Header reports 13 bytes, but I have received 12 bytes"},
        {"0       " + twelve, "Bad header size - received 0       value (interpreted as: 0 )"},
        {"12      ", "Bad data size - received only 8 bytes"},
        // Longer than any datagram of the exchange: refused by the receive, never cut short,
        // and told in one line.
        {"4096    " + std::string(5000, 'x'), "Datagram of 5008 bytes from 127.0.0.1 is longer than any request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram.substr(0, 20));
        if (c.warning.empty()) {
            EXPECT_EQ(asker.askBody(c.datagram), kDeclaration + "<ERROR>Version tag not found</ERROR>");
            continue;
        }
        EXPECT_EQ(asker.ask(c.datagram, 200), "");
        // The capture keeps the lines of earlier cases, so this holds from the second warning on;
        // the text below is what tells the cases apart.
        EXPECT_TRUE(log.waitFor("W ")) << "no warning at all";
        EXPECT_TRUE(log.waitFor(" : " + c.warning));
    }
    // A refused receive must not be handled further as if it were a datagram of -1 bytes.
    EXPECT_FALSE(log.has("Bad data size - received only -1"));

    // More of the same cause from the same sender within a while are not logged one by one:
    // a flood of them must not cost a log line each.
    for (const std::string header : {"        ", "5000    "})
        EXPECT_EQ(asker.ask(header + twelve, 200), "");
    EXPECT_EQ(asker.askBody(validRequest()), successBody(kWelcome, "", "-1"));
    size_t badHeaderLines = 0;
    for (const std::string& line : log.lines())
        badHeaderLines += line.find("Bad header size") != std::string::npos ? 1 : 0;
    // The one line belongs to the header of 0 in the table above; the two headers sent afterwards
    // add none.
    EXPECT_EQ(badHeaderLines, 1u);
}

TEST_F(AddressService, AcceptsABodyOfTheLargestSize)
{
    startService(testsupport::freePortPair());
    Asker asker(mPort);
    std::string request = iorRequestBody("0.1.2");
    // Blanks after the root element leave the XML valid, so the body can be filled up to the limit
    // exactly.
    request += std::string(kMaxFrameBodySize - request.size(), ' ');
    const std::string datagram = frameDatagram(request);
    // Without this check a change in the framing could move the datagram off the limit and the
    // test would no longer reach it.
    ASSERT_EQ(datagram.size(), kMaxDatagramSize);
    EXPECT_EQ(asker.askBody(datagram), successBody(kWelcome, "", "-1"));
}

TEST_F(AddressService, TextsWithMarkupReachTheClientUnchanged)
{
    const std::string welcome = "<b>Tom & Jerry's</b> server";
    startService(testsupport::freePortPair(), welcome);
    mService->publish(2, "Valley <of> death & glory");
    Asker asker(mPort);

    TiXmlDocument answer;
    // The answer is parsed instead of compared as text, so the test does not depend on how the
    // service escapes the markup.
    answer.Parse(asker.askBody(validRequest()).c_str());
    ASSERT_FALSE(answer.Error()) << answer.ErrorDesc();
    const TiXmlElement* response = answer.FirstChildElement("QTV_IOR_RESPONSE");
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response->FirstChildElement("IOR")->GetText(), kIor);
    EXPECT_EQ(std::string(response->FirstChildElement("WELCOME")->GetText()), welcome);
    EXPECT_EQ(std::string(response->FirstChildElement("MAPDESCRIPTION")->GetText()), "Valley <of> death & glory");
    EXPECT_STREQ(response->FirstChildElement("PLAYERCOUNT")->GetText(), "2");
}

TEST_F(AddressService, AnswerTooLongForAnyReaderIsNotSent)
{
    startService(testsupport::freePortPair());
    Asker asker(mPort);
    LogCapture log;
    // The description alone fills the largest body, so with the tags and the other fields around
    // it the answer is bound to be too long.
    mService->publish(1, std::string(kMaxFrameBodySize, 'm'));
    EXPECT_EQ(asker.ask(validRequest(), 300), "");
    EXPECT_TRUE(log.waitFor(" : Sending reply did not succeeded - probably too much data"));

    // A later publish replaces the long text, and the same service answers again without a
    // restart.
    mService->publish(1, "Short");
    EXPECT_EQ(asker.askBody(validRequest()), successBody(kWelcome, "Short", "1"));
}

TEST_F(AddressService, StopsWithinOneSecond)
{
    startService(testsupport::freePortPair());
    const auto start = std::chrono::steady_clock::now();
    // Only stop is timed. The reset comes after the second clock reading and leaves a null pointer
    // for TearDown.
    mService->stop();
    const auto took = std::chrono::steady_clock::now() - start;
    mService.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), testsupport::scaledMilliseconds(1500));
    // The port is free again.
    SocketHandle socket = openDatagramSocket();
    // Binding would fail if the stopped service still held its socket.
    EXPECT_EQ(bindSocket(socket, mPort), 0);
    closeSocket(socket);
}

TEST(AddressServiceDeathTest, PortInUseEndsTheProgram)
{
    const int port = testsupport::freePortPair();
    SocketHandle holder = openDatagramSocket();
    ASSERT_EQ(bindSocket(holder, port), 0);
    // The block runs in a child process whose error output is matched against the pattern, so the
    // log has to be echoed there. The port is held by the socket above, which makes the bind fail.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            IORTransferServer service(port, kIor, kWelcome);
            service.run();
        },
        ::testing::ExitedWithCode(1), "Cannot bind socket for listening to reply IOR\ndie :-\\(");
    closeSocket(holder);
}
