// What each client hears of the world's entities: an entity once it has a present point,
// then its point whenever it moved, and its going.

#include "NetworkFixture.h"

#include "model/World.h"
#include "server/PlayerNetDataServer.h"

#include <gtest/gtest.h>

#include <vector>

using nettest::PlainEntity;

namespace {

// These helpers keep the order of the message, so comparing the vectors checks the order and
// duplicates as well as the ids.
std::vector<int> announcedIds(const NETGameState& state)
{
    std::vector<int> ids;
    for (CORBA::ULong index = 0; index < state.newObjects.newProjectiles.length(); ++index)
        ids.push_back(state.newObjects.newProjectiles[index].entityId);
    return ids;
}

std::vector<int> historyIds(const NETGameState& state)
{
    std::vector<int> ids;
    for (CORBA::ULong index = 0; index < state.history.basicPoints.length(); ++index)
        ids.push_back(state.history.basicPoints[index].entityId);
    return ids;
}

// A deletion carries nothing but the id, so the elements are copied as they are.
std::vector<int> deletedIds(const NETGameState& state)
{
    std::vector<int> ids;
    for (CORBA::ULong index = 0; index < state.deletedObjects.length(); ++index)
        ids.push_back(state.deletedObjects[index]);
    return ids;
}

} // namespace

class PackerEntities : public nettest::PackingFixture {};

TEST_F(PackerEntities, AnnouncesAnEntityOnceItHasAPresentPointAndOnlyOnce)
{
    const int player = addHuman("anna");
    addEntity(1).stepTo(GLVector3<double>(1, 2, 3), 990);
    // Without a step this entity has no present point, so the first message must leave it out
    // instead of announcing it with a made-up pose.
    PlainEntity& unstepped = addEntity(2);

    const NETGameState first = pack(player);
    EXPECT_EQ(std::vector<int>{1}, announcedIds(first));
    EXPECT_EQ(3.0f, first.newObjects.newProjectiles[0].posZ);
    // Announced with its present pose, so no point of it in the same message.
    EXPECT_TRUE(historyIds(first).empty());

    // The entity became known only now, so it is announced in the second message, although it was
    // in the world during the first.
    unstepped.stepTo(GLVector3<double>(5, 5, 5), 1000);
    const NETGameState second = pack(player);
    EXPECT_EQ(std::vector<int>{2}, announcedIds(second));
    EXPECT_TRUE(historyIds(second).empty());

    // Nothing moved since the second message, so both entities are known and neither has anything
    // to tell.
    const NETGameState third = pack(player);
    EXPECT_TRUE(announcedIds(third).empty());
    EXPECT_TRUE(historyIds(third).empty());
}

TEST_F(PackerEntities, SendsPointsOfMovedEntitiesOnly)
{
    const int player = addHuman("anna");
    PlainEntity& mover = addEntity(1);
    PlainEntity& sitter = addEntity(2);
    mover.stepTo(GLVector3<double>(0, 0, 0), 980);
    sitter.stepTo(GLVector3<double>(7, 7, 7), 980);
    // The result is not needed: this message announces both entities, so that later ones can only
    // carry points of them.
    pack(player);

    mover.stepTo(GLVector3<double>(0, 1, 0), 990);
    // A newer time stamp alone is no change.
    sitter.stepTo(GLVector3<double>(7, 7, 7), 990);
    const NETGameState moved = pack(player);
    // ASSERT stops the test here if the list is wrong, since the next lines read its first
    // element.
    ASSERT_EQ(std::vector<int>{1}, historyIds(moved));
    EXPECT_EQ(1.0f, moved.history.basicPoints[0].posY);
    EXPECT_EQ(990, moved.history.basicPoints[0].timeStamp);

    // The point just sent is now what the client knows, so the same point isn't sent again.
    EXPECT_TRUE(historyIds(pack(player)).empty());

    // Below the tolerance of a history point's comparison.
    mover.stepTo(GLVector3<double>(0, 1.00005, 0), 1000);
    // The step is 1.00005 - 1 = 0.00005, too small to count as a movement even with a newer time
    // stamp.
    EXPECT_TRUE(historyIds(pack(player)).empty());
}

TEST_F(PackerEntities, EachClientHearsFromWhereHeIs)
{
    const int early = addHuman("early");
    PlainEntity& entity = addEntity(1);
    entity.stepTo(GLVector3<double>(0, 0, 0), 990);
    pack(early);
    // Early was told of x = 0 and has yet to hear of x = 3, while late has heard nothing at all
    // when he joins.
    entity.stepTo(GLVector3<double>(3, 0, 0), 1000);

    const int late = addHuman("late");
    const NETGameState lateFirst = pack(late);
    EXPECT_EQ(std::vector<int>{1}, announcedIds(lateFirst));
    // The announcement carries the present x = 3, not the position at which early met the entity.
    EXPECT_EQ(3.0f, lateFirst.newObjects.newProjectiles[0].posX);
    EXPECT_TRUE(historyIds(lateFirst).empty());

    const NETGameState earlySecond = pack(early);
    EXPECT_TRUE(announcedIds(earlySecond).empty());
    // Late's message came first and didn't use up early's point: what a client knows is kept for
    // him alone.
    EXPECT_EQ(std::vector<int>{1}, historyIds(earlySecond));
}

TEST_F(PackerEntities, ReportsAGoneEntityOnceToEveryClientThatKnewIt)
{
    const int knowing = addHuman("knowing");
    for (int id = 1; id <= 3; ++id)
        addEntity(id).stepTo(GLVector3<double>(id, 0, 0), 990);
    pack(knowing);
    // He joins before the removals but gets his first message after them, so he never knew
    // entities 1 and 3 and must not hear that they are gone.
    const int stranger = addHuman("stranger");

    World& world = *game.getWorld();
    // Entity 3 goes before entity 1, but the expected list is {1, 3}: the ids come in ascending
    // order, not in that of the removals.
    world.removeEntity(world.getEntity(3));
    world.removeEntity(world.getEntity(1));

    EXPECT_EQ((std::vector<int>{1, 3}), deletedIds(pack(knowing)));
    EXPECT_TRUE(deletedIds(pack(knowing)).empty());
    const NETGameState strangerFirst = pack(stranger);
    EXPECT_TRUE(deletedIds(strangerFirst).empty());
    EXPECT_EQ(std::vector<int>{2}, announcedIds(strangerFirst));
    // The gone entities are forgotten along with the report, which leaves entity 2 alone, so the
    // list can't grow with every entity that ever existed.
    EXPECT_EQ(1u, netData(knowing).getKnownEntities().entries().size());
}
