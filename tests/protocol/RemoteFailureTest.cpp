/*
 * Throws one exception after another into a catch-all that calls reportRemoteFailure, and checks
 * what that leaves behind. CORBA exceptions are expected to become one error line each and let the
 * caller go on, so reportOf collects the log lines in process and returns them. An omniORB fatal
 * error or a non-CORBA exception is expected to end the program with status 1, so those run as
 * death tests in a child process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "foundation/Log.h"
#include "protocol/RemoteFailure.h"

namespace {

class LineCollector : public LogAcceptor {
public:
    void acceptLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The text of each error line, after the level and the time.
std::vector<std::string> reportOf(const std::function<void()>& failingCall, const std::string& prefix)
{
    LineCollector collector;
    // The sink points at a local object, so it has to be taken out again before this function
    // returns.
    gLog.setSink(&collector);
    try {
        failingCall();
    } catch (...) {
        reportRemoteFailure(prefix);
    }
    gLog.setSink(nullptr);
    std::vector<std::string> texts;
    for (const std::string& line : collector.lines) {
        const size_t start = line.find(" : ");
        // Cuts an error line after its first " : ", so "E <time> : text" gives "text". A line of
        // another level stays whole and so fails the comparison instead of passing as an error.
        texts.push_back(line.rfind("E ", 0) == 0 && start != std::string::npos ? line.substr(start + 3) : line);
    }
    return texts;
}

TEST(RemoteFailure, CorbaExceptionsAreLoggedAndTheCallerGoesOn)
{
    const std::string prefix = "Can't send data to player 3(player id)";
    struct Case {
        const char* description;
        std::function<void()> call;
        std::string expected;
    };
    const Case cases[] = {
        {"system exception with a minor code",
         [] { throw CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO); },
         prefix + " with message: TRANSIENT_ConnectFailed"},
        {"system exception without a minor text", [] { throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE); },
         prefix + " with message: "},
        {"other CORBA exception", [] { throw CORBA::ORB::InvalidName(); }, prefix + " with exception name: InvalidName"},
    };
    // The whole list is compared, so a second line for the same failure breaks the test too.
    for (const Case& c : cases)
        EXPECT_EQ(std::vector<std::string>{c.expected}, reportOf(c.call, prefix)) << c.description;
}

TEST(RemoteFailureDeathTest, FatalAndUnknownErrorsEndTheProgram)
{
    // The threadsafe style starts the test binary anew for the child instead of only forking, so
    // threads of earlier tests do not matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto fatal = [] {
        try {
            throw omniORB::fatalException("giopStream.cc", 321, "stream broken");
        } catch (...) {
            // The two texts differ on purpose: the pattern below shows that a fatal error is
            // reported with the second.
            reportRemoteFailure("Can't send game info callback to player 2(player id)",
                                "Can't game info connect callback to player 2(player id)");
        }
    };
    EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(1),
                "Can't game info connect callback to player 2\\(player id\\) caused by omniORB fatal error:.*"
                "  file: giopStream.cc.*  line: 321.*  mesg: stream broken.*die :-\\(");

    const auto unknown = [] {
        try {
            throw 42;
        } catch (...) {
            reportRemoteFailure("Can't connect");
        }
    };
    EXPECT_EXIT(unknown(), ::testing::ExitedWithCode(1), "Can't connect caused by unknown error\\..*die :-\\(");
}

} // namespace
