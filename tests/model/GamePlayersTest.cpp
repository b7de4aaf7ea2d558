/*
 * Checks how a game hands out player slots, takes over what a joining player brings, and refuses
 * impossible ids. A player's id is its slot number, and removing a player leaves a hole that a
 * later one may fill. Adding with -1 asks for a free slot, while other ids name one. Misuse ends
 * the process, so those cases run in child processes.
 */
#include "EntityTestSupport.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Counts how often network data is destroyed.
class CountedNetData : public PlayerNetData {
public:
    // Keeps a reference to the counter, so the counter must outlive the object.
    explicit CountedNetData(int& destroyed) : mDestroyed(destroyed) {}
    ~CountedNetData() override { ++mDestroyed; }

private:
    int& mDestroyed;
};

Player named(const std::string& name)
{
    Player player;
    player.name = name;
    return player;
}

} // namespace

TEST(GamePlayers, FreeSlotsAreFilledFromTheLowestAndExplicitIdsGrowTheSlots)
{
    TestGame game;
    EXPECT_EQ(0, game.addPlayer(named("a"), -1));
    EXPECT_EQ(1, game.addPlayer(named("b"), -1));
    EXPECT_EQ(2, game.addPlayer(named("c"), -1));
    game.removePlayer(1);
    EXPECT_EQ((std::vector<int>{0, 2}), game.getPlayerIds());
    EXPECT_EQ(1, game.addPlayer(named("d"), -1));
    EXPECT_EQ("d", game.getPlayer(1)->name);
    EXPECT_EQ(1, game.getPlayer(1)->slot);

    // An explicit id of 5 extends the slots to six, leaving 3 and 4 empty. Occupied slots alone
    // are listed, so this player is at index 3 of the list, and the next free slot is 3.
    EXPECT_EQ(5, game.addPlayer(named("e"), 5));
    EXPECT_EQ(6, game.getPlayerSlotCount());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 5}), game.getPlayerIds());
    ASSERT_EQ(4u, game.getPlayers().size());
    EXPECT_EQ("e", game.getPlayers()[3]->name);
    EXPECT_EQ(3, game.addPlayer(named("f"), -1));

    game.removeAllPlayers();
    EXPECT_TRUE(game.getPlayers().empty());
    EXPECT_EQ(6, game.getPlayerSlotCount()) << "the slots stay";
}

TEST(GamePlayers, TheGameTakesOverThePlayersNetworkData)
{
    // Declared before the game so that it is still alive when the game destroys its remaining
    // players.
    int destroyed = 0;
    TestGame game;
    Player joining = named("net");
    joining.netData.reset(new CountedNetData(destroyed));
    joining.admin = true;
    const int id = game.addPlayer(std::move(joining), -1);
    // Network data has a single owner: after the move the caller's pointer is empty and the game's
    // player holds the object.
    EXPECT_EQ(nullptr, joining.netData);
    EXPECT_NE(nullptr, game.getPlayer(id)->netData);
    EXPECT_TRUE(game.getPlayer(id)->admin);
    EXPECT_EQ(0, destroyed);
    game.removePlayer(id);
    EXPECT_EQ(1, destroyed);
}

TEST(GamePlayers, ValidityOfIdsAndClearingTheReadyFlags)
{
    TestGame game;
    game.addPlayer(named("a"), -1);
    game.addPlayer(named("b"), 2);
    game.getPlayer(0)->ready = true;
    game.getPlayer(2)->ready = true;
    game.clearPlayerFlags();
    EXPECT_FALSE(game.getPlayer(0)->ready);
    EXPECT_FALSE(game.getPlayer(2)->ready);

    // The players hold 0 and 2, so 1 is an empty slot within range and 3 lies just past the last
    // one.
    const struct {
        int id;
        bool valid;
    } cases[] = {{-1, false}, {-2, false}, {0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, game.isValidPlayer(c.id)) << c.id;
}

TEST(GamePlayersDeathTest, AnOccupiedSlotOrAnIdThatCannotBeASlotIsFatal)
{
    struct Case {
        int id;
        const char* message;
    };
    // -1 is a request for a free slot, so -2 is the first negative id refused. The highest allowed
    // id is 65535.
    const Case cases[] = {
        {0, "Something is wrong. Wanted to add allready existing ID."},
        {-2, "Invalid player ID -2"},
        {Game::kMaxPlayerId + 1, "Invalid player ID 65536"},
        {2147483647, "Invalid player ID 2147483647"},
    };
    // The first player added in the child takes slot 0, which makes id 0 an occupied slot in the
    // first case.
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                TestGame game;
                game.addPlayer(Player(), -1);
                game.addPlayer(Player(), c.id);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.id;
    }
    // Adding at the highest id has to succeed, so the exit comes from asking for 3, an empty slot
    // well inside the range.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            TestGame game;
            game.addPlayer(Player(), Game::kMaxPlayerId);
            game.getPlayer(3);
        },
        ::testing::ExitedWithCode(1), "Invalid player ID 3");
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            TestGame game;
            game.removePlayer(0);
        },
        ::testing::ExitedWithCode(1), "Invalid player ID 0");
}
