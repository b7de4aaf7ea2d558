// The real client drawing as fast as it can while its player holds fire: the release reaches
// the server, and the tank stops firing.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>

namespace {

// The cannon's reload time, in milliseconds of game time; the server sends 100 states a second.
constexpr int kCannonReloadMs = 1500;
constexpr int kStatesPerSecond = 100;

int playerNamed(const testsupport::GameStateLog& log, const std::string& name)
{
    for (const auto& player : log.newPlayers) {
        if (player.second == name)
            return player.first;
    }
    return -1;
}

// Counts the named player's shots as the states come, before and after the state that brings
// his chat line with the text.
class ShotsAroundChat {
public:
    ShotsAroundChat(int playerId, std::string text) : mPlayerId(playerId), mText(std::move(text)) {}

    void onState(const NETGameState& state)
    {
        int shots = 0;
        for (CORBA::ULong index = 0; index < state.newObjects.newProjectiles.length(); ++index)
            shots += state.newObjects.newProjectiles[index].playerId == mPlayerId ? 1 : 0;
        (mChatSeen ? mAfter : mBefore) += shots;
        for (CORBA::ULong index = 0; index < state.commands.length(); ++index) {
            const std::string command = state.commands[index].in();
            if (command.rfind("chatmessage #", 0) == 0 && command.find(mText) != std::string::npos)
                mChatSeen = true;
        }
    }
    bool chatSeen() const { return mChatSeen; }
    int before() const { return mBefore; }
    int after() const { return mAfter; }

private:
    const int mPlayerId;
    const std::string mText;
    std::atomic<bool> mChatSeen{false};
    std::atomic<int> mBefore{0};
    std::atomic<int> mAfter{0};
};

} // namespace

TEST(HeldFire, AClientAtItsHighestFrameRateStopsFiringWhenFireIsReleased)
{
    // The start-up script takes the first tank, holds fire for five seconds, releases it and then
    // says so: the line goes after the release on the same way to the server, and is run there
    // in the cycle that applied the release or a later one.
    testsupport::JoinedClient game("holder", "sleep 1000\nkey fire true\nsleep 5000\nkey fire false\n/chat released\n",
                                   false, {"--engine_mindelay=0", "--auto_ingame_menu=false"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    int holder = -1;
    ASSERT_TRUE(game.watcher.waitUntil(
        [&holder](const testsupport::GameStateLog& log) { return (holder = playerNamed(log, "holder")) >= 0; }, 60000))
        << game.clientLog();
    // Commands and shots of one state were made before it was sent: the shots of the state that
    // brings the line, and of those before it, were fired before the release.
    ShotsAroundChat shots(holder, "holder: released");
    game.watcher.setStateObserver([&shots](const NETGameState& state) { shots.onState(state); });
    const bool released = game.watcher.waitUntil([&shots](const testsupport::GameStateLog&) { return shots.chatSeen(); }, 60000);
    // Two reloads of game time after the release.
    const int later = game.watcher.states().lastNumber() + 2 * kCannonReloadMs * kStatesPerSecond / 1000;
    const bool waited = released && game.watcher.waitUntil(
        [later](const testsupport::GameStateLog& log) { return log.lastNumber() > later; }, 20000);
    game.watcher.setStateObserver(nullptr);
    ASSERT_TRUE(released) << game.clientLog();
    ASSERT_TRUE(waited);
    RecordProperty("shots_before_release", shots.before());
    RecordProperty("shots_after_release", shots.after());
    EXPECT_GE(shots.before(), 2) << "fire held for five seconds fires the cannon more than once";
    EXPECT_EQ(0, shots.after()) << game.clientLog();
    EXPECT_TRUE(game.client->isRunning());
    ASSERT_TRUE(game.client->waitUntilQuitSignalsHandled());
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}
