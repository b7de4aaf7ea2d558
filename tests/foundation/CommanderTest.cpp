/*
 * Exercises the Commander queue through a subclass that records what it runs. enqueue stores a
 * command with its origin, and process hands the stored commands to execute, which picks a handler
 * by the first word; a handler may queue further commands. The tests pin the running order, the
 * dropping of empty commands and queuing from other threads.
 */
#include "foundation/Commander.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Looks the first word up in the handler table, as the programs' interpreters do.
class RecordingCommander : public Commander {
public:
    RecordingCommander()
    {
        mHandlers["say"] = [this](std::istringstream& arguments, int origin) {
            std::string rest;
            std::getline(arguments >> std::ws, rest);
            said.emplace_back(rest, origin);
        };
        // Queues rather than runs, so its two commands land behind whatever is already waiting.
        mHandlers["twice"] = [this](std::istringstream& arguments, int origin) {
            std::string word;
            arguments >> word;
            enqueue("say " + word + " one", origin);
            enqueue("say " + word + " two", origin);
        };
    }

    void execute(const std::string& command, int origin) override
    {
        std::istringstream arguments(command);
        std::string word;
        arguments >> word;
        const auto handler = mHandlers.find(word);
        if (handler != mHandlers.end())
            handler->second(arguments, origin);
        // Counts commands without a handler too, so a count of 0 means that nothing reached
        // execute.
        ++executed;
    }

    std::vector<std::pair<std::string, int>> said;
    int executed = 0;
};

using Said = std::vector<std::pair<std::string, int>>;

} // namespace

TEST(CommanderTest, CommandsQueuedByAHandlerRunInTheSameCallInOrder)
{
    RecordingCommander commander;
    commander.enqueue("twice hello", 3);
    commander.enqueue("say first queued", -1);
    commander.process();
    // "twice hello" ran first, but its commands joined the queue behind "say first queued". The
    // same process call went on to run them, with origin 3 passed along.
    EXPECT_EQ(commander.said, (Said{{"first queued", -1}, {"hello one", 3}, {"hello two", 3}}));

    commander.said.clear();
    commander.process();
    EXPECT_TRUE(commander.said.empty());
}

TEST(CommanderTest, EmptyCommandIsNeverQueued)
{
    RecordingCommander commander;
    commander.enqueue("", -1);
    commander.update(0);
    EXPECT_EQ(commander.executed, 0);
}

TEST(CommanderTest, OtherThreadsMayQueueWhileTheQueueRuns)
{
    class Sender : public Thread {
    public:
        explicit Sender(Commander& commander) : mCommander(commander) {}
        int run() override
        {
            for (int i = 0; i < 500; ++i)
                mCommander.enqueue("say x", 1);
            return 0;
        }
        Commander& mCommander;
    };

    // Declared before the senders, which keep a reference to it, so it is destroyed after them.
    RecordingCommander commander;
    Sender first(commander);
    Sender second(commander);
    first.start();
    second.start();
    while (first.isRunning() || second.isRunning())
        commander.process();
    first.stop();
    second.stop();
    // A sender can queue its last commands after the loop's final process call; this one picks
    // them up, making 2 * 500 in all.
    commander.process();
    EXPECT_EQ(commander.said.size(), 1000u);
}
