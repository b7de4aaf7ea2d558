/*
 * Drives the world through creating, finding and deleting entities and checks the ids, owners, log
 * warnings and memory count that go with it. Creation either yields an entity that is listed,
 * counted and announced to the tasks, or returns null and leaves no trace in the list. Deletion
 * goes by id and, for the typed calls, checks the type first. Landscape objects have their own
 * list and their own ids, which run downwards, yet the same clean-up empties both.
 */
#include "EntityTestSupport.h"
#include "LogCapture.h"

#include "foundation/DataFiles.h"
#include "model/Bonus.h"
#include "model/BonusBox.h"
#include "model/Landscape.h"
#include "model/LandscapeEntity.h"
#include "model/ModelInstance.h"
#include "model/Projectile.h"
#include "model/Tank.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using WorldTest = EntityFixture;

// Keeps the world's own order, so that comparing the result with a list also checks the order of
// creation.
std::vector<int> idsOf(const World& world)
{
    std::vector<int> ids;
    for (const WorldEntity* entity : world.getEntities())
        ids.push_back(entity->getId());
    return ids;
}

} // namespace

TEST_F(WorldTest, AutomaticIdsCountUpFromOneAndExplicitIdsLeaveTheCounterAlone)
{
    EXPECT_EQ(1, world().createProjectile(projectileOf(0))->getId());
    EXPECT_EQ(2, world().createProjectile(projectileOf(0))->getId());
    EXPECT_EQ(7, world().createProjectile(projectileOf(0, 7))->getId());
    // The explicit 7 did not move the counter, which still stands after the two automatic ids.
    EXPECT_EQ(3, world().getNextId());
    EXPECT_EQ(3, world().createBonusBox(0, boxWith(false))->getId());
    // Listed in order of creation and not sorted by id.
    EXPECT_EQ((std::vector<int>{1, 2, 7, 3}), idsOf(world()));
    EXPECT_EQ(7, world().getEntity(7)->getId());
    EXPECT_EQ(nullptr, world().getEntity(4));
}

TEST_F(WorldTest, AnIdInUseIsNeverGivenToASecondEntity)
{
    Projectile* const first = world().createProjectile(projectileOf(0, 2));
    ASSERT_NE(nullptr, first);

    LogCapture log;
    EXPECT_EQ(nullptr, world().createProjectile(projectileOf(0, 2)));
    // An id is taken for every kind of entity at once: a tank or a box cannot share it with a
    // projectile.
    EXPECT_EQ(nullptr, world().createTank(tankAt({0, 0, 0}, 2)));
    EXPECT_EQ(nullptr, world().createBonusBox(0, boxWith(true, 2)));
    EXPECT_EQ(3, log.countContaining("W ")) << "each refusal is a warning";
    EXPECT_EQ(first, world().getEntity(2));
    // The refusal must come before the tank is handed to its player, or the player would point to
    // a tank that the world does not hold.
    EXPECT_EQ(nullptr, player().tank);

    // Automatic ids pass over the ones given explicitly.
    EXPECT_EQ(1, world().createProjectile(projectileOf(0))->getId());
    // The counter reaches 2, finds it in use by the first projectile and moves on to 3.
    EXPECT_EQ(3, world().createProjectile(projectileOf(0))->getId());
    EXPECT_EQ((std::vector<int>{2, 1, 3}), idsOf(world()));

    world().cleanUp();
    EXPECT_TRUE(world().getEntities().empty());
}

TEST_F(WorldTest, TasksHearOfEveryEntityAddedAndRemovedWhileItIsWhole)
{
    // Both listeners exist before the first entity, so both must collect the complete list of
    // notices.
    RecordingTask first(game.getTaskManager());
    RecordingTask second(game.getTaskManager());

    world().createTank(tankAt({0, 0, 0}));
    world().createProjectile(projectileOf(0));
    world().createBonusBox(0, boxWith(false));
    world().createProjectile(projectileOf(2));
    EXPECT_TRUE(world().deleteProjectile(2));
    // Id 3 exists but has the wrong type. The call must fail without a notice, and the box is
    // reported as removed only at the clean-up.
    EXPECT_FALSE(world().deleteTank(3)) << "a bonus box is not a tank";
    world().cleanUp();

    using Notice = RecordingTask::Notice;
    // Each notice holds added or removed, the id and the type. Clean-up goes through the remaining
    // entities in list order, 1, 3 and 4, and the removal notices must still carry the right type,
    // so they have to be sent before the entity is taken apart.
    const std::vector<Notice> expected = {
        {true, 1, kEntityTank},       {true, 2, kEntityProjectile}, {true, 3, kEntityBonusBox},
        {true, 4, kEntityProjectile}, {false, 2, kEntityProjectile}, {false, 1, kEntityTank},
        {false, 3, kEntityBonusBox},  {false, 4, kEntityProjectile},
    };
    EXPECT_EQ(expected, first.notices);
    EXPECT_EQ(expected, second.notices);
    EXPECT_EQ(5, world().getNextId()) << "cleaning up does not reuse ids";
}

TEST_F(WorldTest, TheEntitiesMemoryCountsATanksOwnModelTreeAndGoesWithThem)
{
    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    ASSERT_TRUE(tank);
    // Read while the tank is alone, so that the growth after the next creation is the share of the
    // shot.
    const size_t tankBytes = world().getEntityBytes();
    Projectile* const shot = world().createProjectile(projectileOf(0));
    ASSERT_TRUE(shot);
    const size_t shotBytes = world().getEntityBytes() - tankBytes;
    // The tank turns its turret on a copy of its model's tree; the shot draws its prototype's.
    EXPECT_TRUE(tank->getModelInstance()->ownsTree());
    EXPECT_FALSE(shot->getModelInstance()->ownsTree());
    EXPECT_EQ(World::entityBytes(*shot), shotBytes);
    // A shot that counted its prototype's tree as its own would be likely to exceed this bound;
    // the exact size is left open.
    EXPECT_LT(shotBytes, 4096u);

    // Counted as added, though the model goes before the entity.
    EXPECT_TRUE(world().deleteTank(tank->getId()));
    EXPECT_EQ(shotBytes, world().getEntityBytes());
    world().createBonusBox(0, boxWith(false));
    world().cleanUp();
    // The count is unsigned, so taking off more than was added would wrap round to a huge number
    // instead of passing as 0.
    EXPECT_EQ(0u, world().getEntityBytes());
}

TEST_F(WorldTest, AnEntityWhoseModelFailsIsNeitherAddedNorAnnounced)
{
    RecordingTask task(game.getTaskManager());
    LogCapture log;

    EntityCreationParams ghost = tankAt({0, 0, 0});
    // The model of this definition cannot be set up, so the tank fails after its creation has
    // begun and has to be discarded whole.
    ghost.definitionId = 1;
    EXPECT_EQ(nullptr, world().createTank(ghost));
    EXPECT_EQ(1, log.countContaining("Failed one of object initializations!"));
    EXPECT_TRUE(world().getEntities().empty());
    EXPECT_TRUE(task.notices.empty());
    EXPECT_EQ(nullptr, player().tank);
}

TEST_F(WorldTest, DeletionChecksTheTypeAndWarnsOfWhatFailed)
{
    world().createProjectile(projectileOf(0));
    world().createBonusBox(0, boxWith(false));

    // The member pointer lets one loop try the different deletion calls, which all take an id and
    // return whether they succeeded.
    struct Case {
        bool (World::*remove)(int);
        int id;
        const char* warning;
    };
    // Id 1 is the projectile and id 2 the box, so both exist but have the wrong type; 9 is not in
    // use. The messages are compared letter by letter, spelling included.
    const Case cases[] = {
        {&World::deleteTank, 1, "Tank lookup - NOT Tank!"},
        {&World::deleteTank, 9, "Tank lookup NOT successfull!"},
        {&World::deleteProjectile, 2, "Projectile lookup - NOT Projectile!"},
        {&World::deleteProjectile, 9, "Projectile lookup NOT successfull!"},
        {&World::deleteObject, 9, "Object lookup NOT successfull!"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that exactly one problem can be expected each time.
        LogCapture log;
        EXPECT_FALSE((world().*c.remove)(c.id)) << c.warning;
        ASSERT_EQ(1u, log.problems().size()) << c.warning;
        // rfind from position 0 finds the text only at the very start, so this asks whether the
        // line begins with the warning mark.
        EXPECT_EQ(0u, log.problems()[0].rfind("W ", 0)) << log.problems()[0];
        EXPECT_NE(std::string::npos, log.problems()[0].find(c.warning)) << log.problems()[0];
    }
    EXPECT_EQ(2u, world().getEntities().size());
}

TEST_F(WorldTest, DeletingATankClearsThePlayersTankOnlyWhenItIsHis)
{
    Tank* const wreck = world().createTank(tankAt({0, 0, 0}));
    Tank* const current = world().createTank(tankAt({10, 0, 0}));
    // Creating the second tank has replaced the first as the player's current one, though the
    // first is still in the world.
    ASSERT_EQ(current, player().tank);

    // The player's pointer is cleared only if it is this very tank. Without that comparison,
    // removing an old wreck would take away the tank he is driving.
    EXPECT_TRUE(world().deleteTank(wreck->getId()));
    EXPECT_EQ(current, player().tank);
    // The untyped deletion has to clear the pointer too, or it would be left dangling.
    EXPECT_TRUE(world().deleteObject(current->getId()));
    EXPECT_EQ(nullptr, player().tank);
}

TEST_F(WorldTest, ATankTakesItsDefinitionOwnerAndWeaponPlacesFromItsModel)
{
    // Position and turn are deliberately not neutral: the turret and weapon offsets checked below
    // stay in the model's own frame, so the weapon is at (3, 0, 0) and not at (0, 3, 0).
    const GLQuaternion turned = GLQuaternion::fromAxisAngle({0, 0, 1}, 90.0);
    EntityCreationParams params = tankAt({5, 6, 7});
    params.orientation = turned;
    Tank* const tank = world().createTank(params);
    ASSERT_NE(nullptr, tank);

    EXPECT_EQ(&player(), tank->getOwner());
    EXPECT_EQ(GLVector3<double>(5, 6, 7), tank->getPosition());
    EXPECT_EQ(100, tank->getHitPoints());
    EXPECT_EQ(0, tank->getArmour());
    EXPECT_EQ(50, tank->getMaxArmour());
    EXPECT_EQ(30000, tank->getWeight());
    EXPECT_DOUBLE_EQ(1500.0, tank->getPowerPerSpeed());
    EXPECT_EQ(2, tank->getExplosionId());
    EXPECT_EQ(GLVector3<double>(0, 0, 2), tank->getTurretOffset());
    EXPECT_EQ(GLVector3<double>(3, 0, 0), tank->getWeaponOffset());
    EXPECT_EQ(0, tank->getCurrentWeapon()) << "the server's tank takes its first owned weapon";
    EXPECT_EQ(20, tank->getCurrentAmmo());
    EXPECT_EQ(5000, tank->getWreckTime());
}

TEST_F(WorldTest, AProjectileFliesAlongItsOrientationPlusItsOwnersTankVelocity)
{
    const GLQuaternion up = GLQuaternion::fromAxisAngle({0, -1, 0}, 90.0);  // x turned to z
    EntityCreationParams params = projectileOf(0);
    params.orientation = up;

    // Created while the player has no tank, so nothing is added to the flight speed of 100.
    Projectile* const alone = world().createProjectile(params);
    ASSERT_NE(nullptr, alone);
    EXPECT_NEAR(0.0, alone->getVelocity().x, 1e-9);
    EXPECT_NEAR(100.0, alone->getVelocity().z, 1e-9);
    EXPECT_TRUE(alone->isVelocityPending());
    EXPECT_EQ(10, alone->getDamage());
    EXPECT_EQ(&player(), alone->getOwner());

    Tank* const tank = world().createTank(tankAt({0, 0, 0}));
    tank->setVelocity({3, 4, 0});
    tank->setDamageFactor(2.55);
    // The tank's velocity is added in the world's frame, not turned with the shot: (0, 0, 100) +
    // (3, 4, 0). The damage factor is likewise read at the moment of creation, so later changes
    // affect only later shots.
    Projectile* const fired = world().createProjectile(params);
    EXPECT_NEAR(3.0, fired->getVelocity().x, 1e-9);
    EXPECT_NEAR(4.0, fired->getVelocity().y, 1e-9);
    EXPECT_NEAR(100.0, fired->getVelocity().z, 1e-9);
    EXPECT_EQ(25, fired->getDamage()) << "10 x 2.55 truncated";

    // 10 x -1 is below 0, and 10 x 1e9 exceeds the largest int, 2147483647. In both cases the
    // unscaled damage of 10 remains.
    tank->setDamageFactor(-1.0);
    EXPECT_EQ(10, world().createProjectile(params)->getDamage()) << "a scaled damage below 0 is ignored";
    tank->setDamageFactor(1e9);
    EXPECT_EQ(10, world().createProjectile(params)->getDamage()) << "an overflowing damage is ignored";
}

TEST_F(WorldTest, ABonusBoxCarriesABonusOnlyWhenAskedAndOwnsItUntilPickedUp)
{
    BonusBox* const empty = world().createBonusBox(0, boxWith(false));
    BonusBox* const full = world().createBonusBox(0, boxWith(true));
    EXPECT_EQ(nullptr, empty->getBonus());
    ASSERT_NE(nullptr, full->getBonus());
    EXPECT_EQ(0, full->getBonus()->getDefinitionId());
    EXPECT_DOUBLE_EQ(BonusBox::kMass, full->getMass());
    EXPECT_EQ("crate.xml", full->getModelName());

    // Still carried, the bonus has no other owner and goes with its box (the sanitizer
    // build's world tests catch a leak or a double delete here).
    EXPECT_TRUE(world().deleteObject(full->getId()));
    BonusBox* const other = world().createBonusBox(0, boxWith(true));
    // Taken before the deletion, because the box is gone afterwards and this is then the only way
    // to reach the bonus.
    Bonus* const kept = other->getBonus();
    // With false the box is deleted without its bonus, and whoever asked for that has to delete
    // the bonus.
    EXPECT_TRUE(world().deleteBonusBox(other->getId(), false));
    delete kept;  // left alone when not asked
}

TEST_F(WorldTest, StaticObjectsGetAutomaticIdsCountingDownFromMinusTwo)
{
    // Gives the world a landscape first; the reference taken next is used until the end of the
    // test.
    world().resetLandscape();
    Landscape& landscape = *world().getLandscape();
    LogCapture log;
    // The entries take -2, -3 and -4 in turn, and the one that fails keeps its number.
    landscape.loadStaticObjects(locateFile("static_objects.xml"));

    ASSERT_EQ(2u, landscape.getEntities().size()) << "the object whose model is missing is skipped";
    const LandscapeEntity* const byDefinition = landscape.getEntities().front();
    const LandscapeEntity* const byModel = landscape.getEntities().back();
    EXPECT_EQ(-2, byDefinition->getId());
    EXPECT_EQ(0, byDefinition->getDefinitionId());
    EXPECT_EQ(kEntityLandscape, byDefinition->getTypeCode());
    EXPECT_EQ(GLVector3<double>(1, 2, 3), byDefinition->getPosition());
    EXPECT_EQ(-3, byModel->getId());
    // An object given by its model has no definition, which is marked by -1. The automatic ids
    // begin below that value.
    EXPECT_EQ(-1, byModel->getDefinitionId());
    EXPECT_EQ(byModel, landscape.findLandEntity(-3));
    EXPECT_EQ(1, log.countContaining("Failed one of object initializations!"));

    LandEntityCreationParams params;
    params.definitionId = 0;
    EXPECT_EQ(-5, landscape.createEntity(Landscape::kAutomaticId, params)->getId())
        << "the failed object used up -4";
    // An explicit id is used as it is and may be positive, in contrast to the automatic ones.
    EXPECT_EQ(12, landscape.createEntity(12, params)->getId());

    // Must empty the landscape but keep the object itself, as the checks that follow still go
    // through the reference taken above.
    world().cleanUp();
    EXPECT_TRUE(landscape.getEntities().empty());
    EXPECT_EQ(nullptr, landscape.findLandEntity(-2));
}
