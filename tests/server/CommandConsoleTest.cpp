/*
 * Feeds text to the console reader and checks which commands come out of it. The reader queues one
 * command per line with origin -1, and process then hands them to a commander that just records
 * them. The two steps run one after the other on the test's thread, so no waiting is needed.
 */
#include "LogCapture.h"
#include "foundation/Commander.h"
#include "server/ConsoleText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class QueueingCommander : public Commander {
public:
    void execute(const std::string& command, int origin) override { executed.emplace_back(command, origin); }
    std::vector<std::pair<std::string, int>> executed;
};

using Executed = std::vector<std::pair<std::string, int>>;

// Reads the whole input on this thread, as the console thread would, and runs what it queued.
Executed typeOnConsole(const std::string& input)
{
    QueueingCommander commander;
    std::istringstream stream(input);
    ConsoleText console(commander, stream);
    EXPECT_EQ(console.run(), 0);
    commander.process();
    return commander.executed;
}

} // namespace

TEST(CommandConsoleTest, LinesBecomeOperatorCommands)
{
    // The last line has no line break and still counts, while empty lines queue nothing.
    EXPECT_EQ(typeOnConsole("/chat hi\n\n/nextmap\n/quit"),
              (Executed{{"/chat hi", -1}, {"/nextmap", -1}, {"/quit", -1}}));
    EXPECT_TRUE(typeOnConsole("").empty());
    // A terminal that ends its lines with CR LF: the CR is no part of the command.
    EXPECT_EQ(typeOnConsole("/newmap arena.xml\r\n\r\n/quit\r\n"), (Executed{{"/newmap arena.xml", -1}, {"/quit", -1}}));
}

TEST(CommandConsoleTest, ALongLineIsCutAndEndsTheConsole)
{
    const std::string exact(ConsoleText::kMaxLineLength, 'a');
    EXPECT_EQ(typeOnConsole(exact + "\n/quit\n"), (Executed{{exact, -1}, {"/quit", -1}}));

    // 6 + 294 = 300 characters, of which the first 255 are queued. The "/quit" after it is never
    // read, while after a line of exactly the maximum length reading goes on.
    const std::string longLine = "/chat " + std::string(294, 'b');
    ASSERT_EQ(longLine.size(), 300u);
    EXPECT_EQ(typeOnConsole(longLine + "\n/quit\n"), (Executed{{longLine.substr(0, 255), -1}}));
}

TEST(CommandConsoleTest, StopIsRefused)
{
    LogCapture capture;
    QueueingCommander commander;
    std::istringstream stream;
    ConsoleText console(commander, stream);
    // The call reports 0 although it stops nothing; the log line is the only sign of the refusal.
    EXPECT_EQ(console.stop(), 0);
    EXPECT_TRUE(capture.has("E ") && capture.has("Stop isn't supported by ConsoleText!"));
}
