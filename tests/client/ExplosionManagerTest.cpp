// Particle explosions on a clock of the test's own: births, speeds and lifetimes within the
// definition, the emitter, steps of the task, follow-ups and explosions that follow a position.

#include "client/GLContext.h"
#include "client/render/ExplosionManager.h"
#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// Runs an ExplosionManager on fixture definitions with a clock that stands still until a test
// moves it. Sounds are recorded instead of played, so tests can check which explosion types
// started and in what order.
class Explosions : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGameParameters.clear();
        gGameParameters.loadExplosions(testsupport::fixture("definitions/explosions_particles.xml"));
        // A fixed seed makes the random births, speeds and lifetimes the same on each run of a
        // test.
        platform::seedRandom(22);
        makeManager();
    }

    void TearDown() override
    {
        mManager.reset();
        // gSettings outlives the fixture, so a changed value would otherwise carry over into later
        // tests.
        gSettings.set("explosions_min_delay", "20");
        gSettings.set("explosions_skip_on_slow_cpu", "false");
        // Other tests load the game's own tables when they find them empty.
        gGameParameters.clear();
    }

    void makeManager()
    {
        // The clock reads mNow through this at each call. A test that wants another starting time
        // sets mNow before calling makeManager().
        mManager.reset(new ExplosionManager([this] { return mNow; }));
        mManager->setSoundPlayer([this](int type, const GLVector3<double>&) { mSounds.push_back(type); });
        // This is the manager's own reset(), not the pointer's: the task's elapsed time counts
        // from the current mNow.
        mManager->reset();
    }

    // Moves the clock on and lets the task run.
    void runTo(int32_t now)
    {
        // The clock has to be moved before the update, because whatever asks the clock during the
        // update must see the same time as the argument.
        mNow = now;
        mManager->update(now);
    }

    // Checks the count at each use, so a test calling it also states that no follow-up has joined
    // the list.
    Explosion& only()
    {
        EXPECT_EQ(1u, mManager->explosions().size());
        return *mManager->explosions().front();
    }

    int32_t mNow = 1000;
    std::unique_ptr<ExplosionManager> mManager;
    std::vector<int> mSounds;
};

// Returns degrees, from the dot product divided by both lengths. Rounding can push the cosine of
// nearly parallel vectors just past 1, where acos gives NaN and the range checks would fail; the
// clamp prevents that.
double angleBetween(const GLVector3<float>& a, const GLVector3<float>& b)
{
    const double cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / (a.length() * b.length());
    return std::acos(std::max(-1.0, std::min(1.0, cosine))) * 180.0 / M_PI;
}

} // namespace

TEST_F(Explosions, ParticlesAreBornWithinTheDefinitionsRanges)
{
    const GLVector3<float> origin(10, 20, 30);
    const GLVector3<float> up(0, 0, 1);
    float lowestSpeed = 100.0f, highestSpeed = 0.0f;
    float shortestLife = 100.0f, longestLife = 0.0f;
    double widestGlobal = 0.0;
    int particles = 0;
    for (int run = 0; run < 200; ++run) {
        mManager->addExplosion(0, origin, up);
        // The clock stands still, so explosions of earlier runs stay in the list; the newest one
        // is at the front.
        const Explosion& explosion = *mManager->explosions().front();
        ASSERT_EQ(10, explosion.getParticleCount());
        for (int i = 0; i < explosion.getParticleCount(); ++i, ++particles) {
            // With the normal along z, x and y give the distance from the axis, at most 2, and z
            // gives the height. The small tolerances cover float rounding when the origin is
            // subtracted again.
            const GLVector3<float> offset = explosion.initialPosition(i) - origin;
            EXPECT_LE(std::hypot(offset.x, offset.y), 2.0f + 1e-4f);
            // Height: from + (to - from) x r x (the unit vector's z).
            EXPECT_GE(offset.z, -1.0f - 1e-4f);
            EXPECT_LE(offset.z, 3.0f + 1e-4f);
            EXPECT_GE(explosion.speed(i), 3.0f);
            EXPECT_LE(explosion.speed(i), 9.0f);
            EXPECT_GE(explosion.acceleration(i), -2.0f);
            EXPECT_LE(explosion.acceleration(i), -1.0f);
            EXPECT_GE(explosion.birth(i), 0.0f);
            EXPECT_LE(explosion.birth(i), 0.2f);
            EXPECT_GE(explosion.lifeSpan(i), 0.5f);
            EXPECT_LE(explosion.lifeSpan(i), 1.2f);
            EXPECT_NEAR(1.0, explosion.direction(i).length(), 1e-4);
            EXPECT_LE(angleBetween(explosion.direction(i), up), 30.0 + 1e-2);
            EXPECT_NEAR(1.0, explosion.globalAcceleration(i).length(), 1e-4);
            // Measured from the x axis, not from the explosion's normal, which points along z
            // here.
            const double global = angleBetween(explosion.globalAcceleration(i), GLVector3<float>(1, 0, 0));
            EXPECT_LE(global, 10.0 + 1e-2);
            widestGlobal = std::max(widestGlobal, global);
            EXPECT_EQ(0.0f, explosion.colour(i)[3]) << "unborn particles are invisible";
            EXPECT_EQ(0.5f, explosion.colour(i)[1]);
            EXPECT_EQ(2.0f, explosion.size(i));
            lowestSpeed = std::min(lowestSpeed, explosion.speed(i));
            highestSpeed = std::max(highestSpeed, explosion.speed(i));
            shortestLife = std::min(shortestLife, explosion.lifeSpan(i));
            longestLife = std::max(longestLife, explosion.lifeSpan(i));
        }
    }
    EXPECT_EQ(2000, particles);
    // The draws spread over the whole range.
    EXPECT_LT(lowestSpeed, 3.3f);
    // The speeds range from 3 to 9, so 8.7 marks off the top twentieth. Among 2000 evenly spread
    // draws about a hundred land there; a narrowed range would show up here.
    EXPECT_GT(highestSpeed, 8.7f);
    EXPECT_LT(shortestLife, 0.55f);
    EXPECT_GT(longestLife, 1.15f);
    EXPECT_GT(widestGlobal, 5.0) << "an axis along x spreads too";
    EXPECT_EQ(200u, mSounds.size());
}

TEST_F(Explosions, EmitterKeepsItsTargetWhileItEmitsAndStepsFollowTheGameTime)
{
    mManager->addExplosion(0, {0, 0, 0}, {0, 0, 1});
    const int32_t start = mNow;
    EXPECT_EQ(10, only().getParticleCount());
    struct Step {
        int32_t at;
        int count;
    };
    // Follow-ups (after 0.5 s) go to the front; the emitting explosion stays at the back.
    const Step steps[] = {{200, 30}, {300, 40}, {400, 50}, {700, 50}, {990, 50}};
    // The count grows by 10 each 100 ms: 10 at the start, 30 at 200 ms, 50 at 400 ms. It then
    // holds at 50 although lifetimes begin at 0.5 s, so particles that die before the emitter
    // stops are replaced.
    for (const Step& step : steps) {
        runTo(start + step.at);
        EXPECT_EQ(step.count, mManager->explosions().back()->getParticleCount()) << step.at;
    }
    int last = 50;
    // Strides of 30 ms exceed the 20 ms step, so each round runs the task. The last round is at
    // 1970 ms, before the explosion's 2 s are over; after that back() would be the follow-up.
    for (int32_t at = 1010; at <= 1990; at += 30) {
        runTo(start + at);
        const int count = mManager->explosions().back()->getParticleCount();
        EXPECT_LE(count, last) << "no births after the emitter stops, at " << at;
        last = count;
        // Every particle fades in and out within the definition's alpha.
        const Explosion& explosion = *mManager->explosions().back();
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(explosion.colour(i)[3], 0.0f);
            EXPECT_LE(explosion.colour(i)[3], 0.8f + 1e-5f);
        }
    }
    EXPECT_LT(last, 50) << "particles die once the emitter stops";
}

TEST_F(Explosions, TaskStepsOnceEnoughGameTimeHasGathered)
{
    struct Case {
        const char* skip;
        int32_t elapsed;
        int steps;
        int backlog;
    };
    // A step runs while more than 20 ms are waiting: 45 leaves 25, then 5, which makes two steps.
    // Exactly 20 is not enough. With skipping on, one step is made and the remaining time is
    // dropped.
    const Case cases[] = {
        {"false", 15, 0, 15},
        {"false", 45, 2, 5},
        {"true", 45, 1, 0},
        {"false", 20, 0, 20},
    };
    for (const Case& c : cases) {
        gSettings.set("explosions_skip_on_slow_cpu", c.skip);
        // A new manager starts with no steps and no backlog, so the counts belong to this case
        // alone even though mNow keeps growing from case to case.
        makeManager();
        runTo(mNow + c.elapsed);
        EXPECT_EQ(c.steps, mManager->getStepCount()) << c.elapsed << " skip " << c.skip;
        EXPECT_EQ(c.backlog, mManager->getBacklog()) << c.elapsed << " skip " << c.skip;
    }
}

// The game time's stamps wrap after 2^31 ms and again after 2^32 ms: an explosion that spans
// either boundary keeps its times as anywhere else.
TEST_F(Explosions, FollowUpStartsOnceAtItsTimeAndTheExplosionEndsAfterItsDuration)
{
    // The second start passes 2^31 after 1001 ms and the third passes zero after 1000 ms. Both
    // boundaries therefore lie between the follow-up's start and the end of the first explosion.
    for (const int32_t start : {1000, INT32_MAX - 1000, -1000}) {
        SCOPED_TRACE(start);
        mNow = start;
        makeManager();
        mSounds.clear();
        // Plain signed addition would overflow for the second start, which is undefined in C++.
        const auto at = [start](int ms) { return gameTimeAfter(start, ms); };
        const GLVector3<float> origin(5, 6, 7);
        const GLVector3<float> normal(0, 1, 0);
        mManager->addExplosion(0, origin, normal);
        runTo(at(480));
        EXPECT_EQ(1u, mManager->explosions().size());
        runTo(at(510));
        ASSERT_EQ(2u, mManager->explosions().size());
        const Explosion& followUp = *mManager->explosions().front();
        EXPECT_EQ(1, followUp.getType());
        // The follow-up is due at 500 ms but takes the time of the update that starts it.
        EXPECT_EQ(at(510), followUp.getStartTime());
        EXPECT_EQ(origin, followUp.getOrigin());
        EXPECT_EQ(normal, followUp.getNormal());
        EXPECT_EQ(3, followUp.getParticleCount());
        EXPECT_TRUE(mManager->explosions().back()->isFollowUpFired());
        EXPECT_EQ((std::vector<int>{0, 1}), mSounds);

        runTo(at(1500));
        EXPECT_EQ(2u, mManager->explosions().size()) << "one follow-up only";
        runTo(at(2000));
        EXPECT_EQ(2u, mManager->explosions().size()) << "2 s have not passed yet";
        runTo(at(2030));
        ASSERT_EQ(1u, mManager->explosions().size());
        // The follow-up is 1520 ms old here and outlives the explosion that started it.
        EXPECT_EQ(1, mManager->explosions().front()->getType());
    }
}

TEST_F(Explosions, ParticleReachesItsPeakAlphaAtAThirdOfItsLife)
{
    mManager->addExplosion(1, {0, 0, 0}, {0, 0, 1});
    const int32_t start = mNow;
    struct Sample {
        int32_t at;
        float alpha;
    };
    // Peak 0.5, the fourth number of the colour; 6.75 a (1 - a)^2 at age a.
    const Sample samples[] = {{0, 0.0f}, {333, 0.5f}, {500, 0.5f * 6.75f * 0.5f * 0.25f}, {1000, 0.0f}};
    for (const Sample& sample : samples) {
        // One step exactly at the time.
        mNow = start + sample.at - 25;
        // Keeps the explosions and restarts the task's elapsed time 25 ms before the sample. That
        // is enough for one step and leaves 5 ms, so the particles are not computed at some other
        // time as well.
        mManager->reset();
        runTo(start + sample.at);
        ASSERT_EQ(3, only().getParticleCount()) << sample.at;
        EXPECT_NEAR(sample.alpha, only().colour(0)[3], 2e-3) << sample.at;
    }
    // At exactly 1000 ms the particles were transparent but still counted; they go only once their
    // life is exceeded.
    runTo(start + 1030);
    EXPECT_EQ(0, only().getParticleCount());
}

TEST_F(Explosions, FollowingExplosionMovesWithThePositionItHolds)
{
    RefCounterPtr<PublicInfo> followed(new PublicInfo(std::unique_ptr<float[]>(new float[3]{1, 2, 3})));
    mManager->addFollowingExplosion(followed, 0);
    const int32_t start = mNow;
    EXPECT_EQ(GLVector3<float>(1, 2, 3), only().getOrigin());
    // No normal is passed for a following explosion; it points up along z.
    EXPECT_EQ(GLVector3<float>(0, 0, 1), only().getNormal());
    followed->setPosition({10, 20, 30});
    // The explosion shares the PublicInfo, so moving it is enough; the origin is taken over at the
    // next update.
    runTo(start + 100);
    EXPECT_EQ(GLVector3<float>(10, 20, 30), only().getOrigin());
    runTo(start + 520);
    ASSERT_EQ(2u, mManager->explosions().size());
    EXPECT_EQ(followed, mManager->explosions().front()->getFollowed()) << "the follow-up follows too";

    // Nothing to follow: an empty explosion that runs out silently.
    mManager->cleanUp();
    mSounds.clear();
    // Covers both ways of having no position: an empty reference, and a PublicInfo without
    // coordinates.
    mManager->addFollowingExplosion(RefCounterPtr<PublicInfo>(), 1);
    mManager->addFollowingExplosion(RefCounterPtr<PublicInfo>(new PublicInfo(nullptr)), 1);
    EXPECT_EQ(0, mManager->explosions().front()->getParticleCount());
    EXPECT_TRUE(mSounds.empty());
    runTo(mNow + 3100);
    EXPECT_TRUE(mManager->explosions().empty());
}

TEST_F(Explosions, SpritesComeThroughTheDataSearchWithOrWithoutAnAlphaFile)
{
    ASSERT_TRUE(ensureGLContext());
    const struct {
        int type;
        const char* key;
    } cases[] = {{0, "data/textures/particle_fire.png"}, {1, "data/textures/particle_smoke.png"}};
    for (const auto& c : cases) {
        const TextureRef texture = mManager->getTexture(c.type);
        ASSERT_TRUE(texture) << c.type;
        // The search may put a folder in front of the name, so only the relative part is compared.
        EXPECT_NE(std::string::npos, texture->getName().find(c.key)) << texture->getName();
        ASSERT_NE(nullptr, texture->getPayload());
        EXPECT_NE(0u, texture->getPayload()->id) << c.key;
    }
    // A type outside the table gives an empty reference, not a texture.
    EXPECT_FALSE(mManager->getTexture(-1));
}
