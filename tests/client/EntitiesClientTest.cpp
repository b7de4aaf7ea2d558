// The client's bodies of the shared game model: the score-table order, the public position
// that effects follow, and the operations that belong to the server.

#include "foundation/Log.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Game.h"
#include "model/HistoryPoint.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "protocol/RemoteInterfaces.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Gives the tests a Game they can construct; run() does nothing, so players and entities change
// only through the direct calls a test makes.
class EmptyGame : public Game {
public:
    void run() override {}
};

// Sets the hit points and leaves the other fields as the constructor made them. The caller owns
// the point and hands it on to a tank.
std::unique_ptr<TanksHistoryPoint> pointWithHitPoints(int hitPoints)
{
    std::unique_ptr<TanksHistoryPoint> point(new TanksHistoryPoint());
    point->hitPoints = hitPoints;
    return point;
}

} // namespace

TEST(GameRanking, ScoreThenKillsThenMoreDeathsThenTheLowerId)
{
    struct Entry {
        int score;
        int kills;
        int deaths;
    };
    // Added in slot order 0..5.
    const Entry entries[] = {{3, 2, 0}, {1, 0, 0}, {3, 2, 0}, {5, 0, 9}, {3, 2, 1}, {3, 4, 0}};
    EmptyGame game;
    for (const Entry& entry : entries) {
        Player player;
        player.score = entry.score;
        player.kills = entry.kills;
        player.deaths = entry.deaths;
        // The expected order below is written in ids, so it holds only when the ids 0 to 5 follow
        // the order of these calls.
        game.addPlayer(std::move(player), -1);
    }
    game.sortPlayersByRank();
    std::vector<int> order;
    for (const Player* player : game.getPlayers())
        order.push_back(player->id);
    // Player 3 leads with score 5 in spite of no kills. Of the four with score 3, player 5 comes
    // first with four kills, then player 4, whose one death ranks above none. Players 0 and 2 are
    // equal in all three values, so the lower id decides, and player 1 with score 1 is last.
    EXPECT_EQ((std::vector<int>{3, 5, 4, 0, 2, 1}), order);
}

TEST(EntitiesClient, ATankLearnsItsWeaponFromTheServer)
{
    EmptyGame game;
    Tank tank(game);
    EXPECT_EQ(-1, tank.getCurrentWeapon());
}

TEST(EntitiesClient, ADeathReceivedInAPointStartsOneFollowedPosition)
{
    EmptyGame game;
    Tank tank(game);
    tank.setHitPoints(100);
    tank.setPosition({1, 2, 3});
    tank.setCurrentHistoryPoint(pointWithHitPoints(100));
    tank.applyHistoryPoint(0);
    // The applied point still has 100 hit points, so no followed position may exist yet.
    EXPECT_FALSE(tank.getPublicInfo());

    std::unique_ptr<TanksHistoryPoint> death = pointWithHitPoints(0);
    death->position = GLVector3<double>(4, 5, 6);
    tank.setCurrentHistoryPoint(std::move(death));
    tank.applyHistoryPoint(0);
    const RefCounterPtr<PublicInfo> followed = tank.getPublicInfo();
    ASSERT_TRUE(followed);
    // These values come from the death's history point (4, 5, 6) and not from the earlier
    // setPosition (1, 2, 3), so the point's position must be applied before the followed one is
    // made.
    EXPECT_EQ(4.0f, followed->getPosition()[0]);
    EXPECT_EQ(6.0f, followed->getPosition()[2]);

    tank.applyHistoryPoint(0);
    // Zero was applied twice by now; a further drop to -5 must not count as a new death either, or
    // effects holding the first object would lose the tank.
    tank.setCurrentHistoryPoint(pointWithHitPoints(-5));
    tank.applyHistoryPoint(0);
    EXPECT_EQ(followed, tank.getPublicInfo()) << "a wreck does not die again";

    tank.setPosition({7, 8, 9});
    // The new position is written into the object already handed out, which is why the reference
    // taken at the death sees it.
    tank.updatePublicInfo(0);
    EXPECT_EQ(8.0f, followed->getPosition()[1]) << "the position follows the wreck";
}

TEST(EntitiesClientDeathTest, OperationsOfTheServerEndTheClient)
{
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[] { Projectile().handleCollisionLandscapeServer({0, 0, 0}, {0, 0, 1}); },
         "Error: Cannot call this method on client!"},
        {[] { Projectile().handleCollisionWEntityServer(1, {0, 0, 0}, {0, 0, 1}); },
         "Error: Cannot call this method on client!"},
        {[] { BonusBox().handleCollisionWEntityServer(1, {0, 0, 0}, {0, 0, 1}); },
         "Can't call BonusBox::handleCollisionWEntityServer on client"},
        {[] {
             EmptyGame game;
             Tank(game).checkDeath(nullptr);
         },
         "Cannot call this method on client!"},
        {[] {
             EmptyGame game;
             Tank(game).handleOutOfBounds();
         },
         "Cannot call this method on client!"},
        {[] { Bonus(0).update(0); }, "Not valid call on client."},
        {[] {
             Projectile projectile;
             // Gives the projectile the current point that pack() is called on below.
             projectile.createHistoryPoint(0);
             NETGameState state;
             projectile.getCurrentHistoryPoint()->pack(state);
         },
         "die :-\\("},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so the exit ends only that child. Its message is
        // matched as a regular expression against standard error, hence the echo switched on
        // inside the statement and the escaped bracket in the last pattern.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                c.call();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}
