/*
 * Checks the global log by writing through it and reading its file back. A helper directs gLog to
 * a file in a temporary directory and sets the threshold, since gLog and gUserDirectory are shared
 * by the whole process. The tests cover line format, filtering, the moment text reaches the file,
 * escaping, delivery to a sink and use from several threads. Fatal errors end the process, so
 * those run as death tests in a child whose file the parent reads afterwards.
 */
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using testsupport::TempDir;

namespace {

// Points the log at a file in a temporary user directory for one test.
class LogFile {
public:
    // The directory must be set before openFile, which is given only a file name. The slash is
    // added here because path() is used as a plain prefix.
    explicit LogFile(int threshold)
    {
        gUserDirectory = mDir.path() + "/";
        gLog.openFile("test.log", false);
        gLog.setThreshold(threshold);
    }
    // Puts back the shared threshold and directory for the next test. The temporary directory
    // itself goes after this body, when mDir is destroyed.
    ~LogFile()
    {
        gLog.setThreshold(2);
        gUserDirectory.clear();
    }
    std::vector<std::string> lines() const { return testsupport::readLines(mDir.file("test.log")); }
    std::string text() const { return testsupport::readFile(mDir.file("test.log")); }

private:
    TempDir mDir;
};

class CollectingSink : public LogAcceptor {
public:
    void acceptLine(const std::string& line) override { received.push_back(line); }
    std::vector<std::string> received;
};

} // namespace

TEST(Log, LineHasLevelPrefixTimestampAndText)
{
    LogFile file(2);
    gLog.info() << "hello " << 42 << std::endl;
    gLog.warning() << "careful" << std::endl;
    gLog.error() << "bad " << std::string("thing") << std::endl;
    // Below the threshold, so it must leave no trace: the file has three lines, not four.
    gLog.debug() << "hidden at threshold 2" << std::endl;

    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::regex format("^([IWE]) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : (.*)$");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, format)) << lines[0];
    EXPECT_EQ(match[1], "I");
    EXPECT_EQ(match[2], "hello 42");
    ASSERT_TRUE(std::regex_match(lines[1], match, format));
    EXPECT_EQ(match[1], "W");
    ASSERT_TRUE(std::regex_match(lines[2], match, format));
    EXPECT_EQ(match[2], "bad thing");
}

TEST(Log, ThresholdFiltersLevelsAndTracesRunIntoTheNextLine)
{
    {
        // A higher threshold lets less through: 3 drops info and keeps warnings.
        LogFile file(3);
        gLog.info() << "info" << std::endl;
        gLog.warning() << "warning" << std::endl;
        EXPECT_EQ(file.lines().size(), 1u);
    }
    {
        LogFile file(-1);
        // A trace has no prefix or time of its own and is not ended here, so the next line's "I "
        // follows it directly and both count as one line.
        gLog.setLevel(Log::kTrace) << "trace piece ";
        gLog.info() << "next" << std::endl;
        const auto lines = file.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("trace piece I ", 0), 0u) << lines[0];
    }
}

TEST(Log, ATracePieceIsInTheFileAtOnceWithoutALineAfterIt)
{
    // A reader of the file (someone following it, a test) sees the last trace of a session
    // even when no whole line comes after it.
    LogFile file(-1);
    gLog.setLevel(Log::kTrace) << "Key 96 pressed";
    EXPECT_EQ(file.text(), "Key 96 pressed");
    gLog.setLevel(Log::kTrace) << " Console is " << 0 << std::endl;
    // The expected text has no line break at its end, although the trace was closed with
    // std::endl.
    EXPECT_EQ(file.text(), "Key 96 pressed Console is 0");
}

TEST(Log, ALineReachesTheFileWholeAtItsEndAndOnlyThen)
{
    LogFile file(2);
    gLog.warning() << "on disk " << 1 << " piece";
    EXPECT_EQ(file.text().find("on disk"), std::string::npos);
    // Ends the warning begun above: the pieces of a line may come from separate statements.
    gLog << std::endl;
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" : on disk 1 piece"), std::string::npos) << lines[0];
}

TEST(Log, ControlCharactersInAPieceCannotSplitOrForgeALine)
{
    LogFile file(2);
    // Line feed, carriage return and escape are control characters, and the bytes c2 9b are one
    // encoded in UTF-8. The backslash is escaped as well, so a literal \x41 in the text cannot be
    // mistaken for an escaped byte. Printable UTF-8 such as c3 a9 stays as it is.
    gLog.warning() << "header 1\nE 2099-01-01 forged\r" << std::string("\x1b[2J\xc2\x9b\\x41 \xc3\xa9") << std::endl;
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("header 1\\x0AE 2099-01-01 forged\\x0D\\x1B[2J\\xC2\\x9B\\x5Cx41 \xc3\xa9"), std::string::npos)
        << lines[0];
}

TEST(Log, SinkReceivesWholeLines)
{
    LogFile file(2);
    CollectingSink sink;
    gLog.setSink(&sink);
    gLog.info() << "to the " << "console" << std::endl;
    // The log keeps only a pointer to the sink, so it must be detached before the sink goes out of
    // scope.
    gLog.setSink(nullptr);
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_NE(sink.received[0].find("to the console"), std::string::npos);
}

// Standard error may be a terminal or a pipe that takes its time: a line being written there
// holds the log, but a line below the threshold, which goes nowhere, does not wait for it.
TEST(Log, ALineBelowTheThresholdDoesNotWaitForAnotherThreadsLine)
{
    class StalledSink : public LogAcceptor {
    public:
        void acceptLine(const std::string&) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            writing = true;
            changed.notify_all();
            // Waiting gives up the sink's mutex, so the test can take it to see writing and set
            // released, while the writer stays inside acceptLine.
            changed.wait(lock, [this] { return released; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool writing = false;
        bool released = false;
    };
    LogFile file(2);
    StalledSink sink;
    gLog.setSink(&sink);
    std::thread writer([] { gLog.warning() << "a line to a slow place" << std::endl; });
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        // The debug line may start only once the writer is stuck in the sink, or the test would
        // prove nothing. The predicate also covers a notification sent before this wait began.
        sink.changed.wait(lock, [&sink] { return sink.writing; });
    }
    std::promise<void> debugWritten;
    std::thread debug([&debugWritten] {
        gLog.debug() << "a line nobody reads" << std::endl;
        debugWritten.set_value();
    });
    // The timeout is only the failing case: a debug line that does not block finishes at once and
    // ends the wait early.
    const bool waited =
        debugWritten.get_future().wait_for(testsupport::scaledDuration(std::chrono::milliseconds(5000)))
        == std::future_status::timeout;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        // The writer is released and both threads joined before anything is checked, because
        // destroying a thread that is still joinable ends the process.
        sink.released = true;
    }
    sink.changed.notify_all();
    writer.join();
    debug.join();
    gLog.setSink(nullptr);
    EXPECT_FALSE(waited);
}

TEST(Log, LinesFromSeveralThreadsStayWhole)
{
    LogFile file(2);
    // The word stands at both ends with the number between, so a line mixed from two threads fails
    // the pattern below. Two writers of 500 lines give 1000.
    auto writer = [](const char* word) {
        for (int i = 0; i < 500; ++i)
            gLog.info() << word << " " << i << " " << word << std::endl;
    };
    std::thread first(writer, "alpha");
    std::thread second(writer, "omega");
    first.join();
    second.join();
    const std::regex whole("^I .* : (alpha \\d+ alpha|omega \\d+ omega)$");
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 1000u);
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(LogDeathTest, FatalErrorBeforeTheLogOpensIsShownOnStandardError)
{
    // GoogleTest runs suites named DeathTest before the others, so no test of the Log suite has
    // opened a file yet. The parenthesis is escaped because the expected output is a regular
    // expression.
    EXPECT_EXIT(dieWithError("the reason"), ::testing::ExitedWithCode(1), "the reason\ndie :-\\(");
}

TEST(LogDeathTest, FatalErrorEndsWithDieLineInTheFile)
{
    // The directory belongs to the parent and outlives the child. The child changes its own copy
    // of gUserDirectory and gLog, so nothing has to be restored.
    TempDir dir;
    EXPECT_EXIT(
        {
            gUserDirectory = dir.path() + "/";
            gLog.openFile("fatal.log", false);
            dieWithError("boom");
        },
        ::testing::ExitedWithCode(1), "");
    const auto lines = testsupport::readLines(dir.file("fatal.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" : boom"), std::string::npos);
    EXPECT_EQ(lines[0].substr(0, 2), "E ");
    // The closing line carries no level or time, unlike the reason before it.
    EXPECT_EQ(lines[1], "die :-(");
}

TEST(LogDeathTest, TwoThreadsDyingTogetherEndTheProcessOnce)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            gUserDirectory = dir.path() + "/";
            gLog.openFile("twice.log", false);
            std::thread other([] { dieWithError("other thread"); });
            dieWithError("main thread");
        },
        ::testing::ExitedWithCode(1), "");
    const std::string text = testsupport::readFile(dir.file("twice.log"));
    size_t count = 0;
    // Either thread may win, so only the closing line is counted, not whose reason was logged.
    for (size_t at = text.find("die :-("); at != std::string::npos; at = text.find("die :-(", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
}

TEST(Log, LogErrnoCutsTheDescription)
{
    LogFile file(2);
    // Set after the log file is opened, since opening it may itself change errno.
    errno = ENOENT;
    logErrno("opening");
    const auto lines = file.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" : opening: No such file or directory"), std::string::npos);
}
