/*
 * Loads a fixture file of explosion definitions and checks which entries reach the table and with
 * what values. Set-up repeats the load for each test and keeps the captured log along with two
 * message counts, so the tests themselves only read results. They cover entries that are refused,
 * one definition with its fields filled in, and values that are missing or malformed yet accepted.
 */
#include "model/GameParameters.h"

#include "model/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ExplosionDefinitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture must exist before the load for its messages to be counted. It ends with this
        // function, so what the tests need is copied into members.
        LogCapture capture;
        mParams.loadExplosions(testsupport::fixture("definitions/explosions.xml"));
        mLines = capture.lines();
        mDropped = capture.countContaining("Can't load explosion!");
        mInvalidId = capture.countContaining("Wanted invalid ID for explosion -4");
    }

    GameParameters mParams;
    std::vector<std::string> mLines;
    int mDropped = 0;
    int mInvalidId = 0;
};

TEST_F(ExplosionDefinitions, BrokenDefinitionsAreSkippedOneByOne)
{
    // Ids 2 (no next_explosion), -4 (negative id) and 5 (no emitter speed, no explicit_alpha).
    EXPECT_EQ(3, mDropped);
    EXPECT_EQ(1, mInvalidId);
    // The table is indexed by id, so the highest loaded id, 6, gives seven slots. Slots 2 and 5
    // belong to refused definitions. Slot 4 has no definition of its own, since -4 gets no slot at
    // all.
    ASSERT_EQ(7u, mParams.explosions().size());
    const bool expectedValid[] = {true, true, false, true, false, false, true};
    for (int id = 0; id < 7; ++id)
        EXPECT_EQ(expectedValid[id], mParams.explosions()[id].valid) << id;
    EXPECT_DOUBLE_EQ(4.0f, mParams.getExplosionParams(6).duration);
    EXPECT_EQ(0, mParams.getExplosionParams(6).next_explosion_id);
}

TEST_F(ExplosionDefinitions, CompleteDefinitionFillsEveryField)
{
    const ExplosionParams& e = mParams.getExplosionParams(0);
    EXPECT_EQ("boom.wav", e.sound);
    EXPECT_FLOAT_EQ(2.0f, e.duration);
    EXPECT_EQ(20, e.emitter.particles_initial);
    EXPECT_EQ(60, e.emitter.particles_max);
    EXPECT_FLOAT_EQ(40.0f, e.emitter.speed);
    EXPECT_FLOAT_EQ(0.5f, e.emitter.stop_emit);
    EXPECT_EQ(1, e.next_explosion_id);
    EXPECT_FLOAT_EQ(0.25f, e.next_explosion_delay);

    const ExplosionParticleParams& p = e.particle;
    EXPECT_FLOAT_EQ(1.5f, p.position_radius);
    // Attributes read like a stream: leading blanks skipped, trailing text ignored.
    EXPECT_FLOAT_EQ(0.5f, p.position_height.from);
    EXPECT_FLOAT_EQ(1.5f, p.position_height.to);
    EXPECT_FLOAT_EQ(60.0f, p.velocity_direction.deviance);
    // Vector values are compared whole, so a missing or surplus component fails as well as a wrong
    // one.
    EXPECT_EQ((std::vector<float>{0, 0, 1}), p.velocity_direction.vector);
    EXPECT_FLOAT_EQ(2.0f, p.velocity_magnitude.from);
    EXPECT_FLOAT_EQ(-1.0f, p.velocity_acceleration.to);
    EXPECT_EQ((std::vector<float>{0, 0, -4}), p.velocity_global_acceleration.vector);
    EXPECT_FLOAT_EQ(0.3f, p.time_birth.to);
    EXPECT_FLOAT_EQ(1.5f, p.time_spanlife.to);
    EXPECT_EQ((std::vector<float>{1.0f, 0.6f, 0.2f, 0.9f}), p.color);
    EXPECT_EQ("textures/fire.png", p.sprite_file);
    EXPECT_EQ("fire_alpha.png", p.explicit_alpha);
    EXPECT_EQ(kBlendingAdditive, p.blending);
    EXPECT_FLOAT_EQ(2.5f, p.size);
}

TEST_F(ExplosionDefinitions, LenientValuesStillLoad)
{
    const ExplosionParams& e = mParams.getExplosionParams(1);
    EXPECT_EQ("", e.sound);                             // no sound element
    EXPECT_FLOAT_EQ(0.0f, e.duration);                  // "2.5 s" leaves the field as it was
    // -1 stands for no following explosion; 0 would be a real id, as definition 6 shows.
    EXPECT_EQ(-1, e.next_explosion_id);
    EXPECT_EQ((std::vector<float>{0.5f, 0.5f}), e.particle.color);  // stops at "grey"
    EXPECT_EQ("smoke", e.particle.sprite_file);         // one word
    EXPECT_EQ("", e.particle.explicit_alpha);           // present and empty: no alpha image
    EXPECT_EQ(kBlendingNone, e.particle.blending);      // "Additive" is not "additive"

    // An empty sound name is silence, not a broken definition.
    EXPECT_EQ("", mParams.getExplosionParams(3).sound);
    EXPECT_EQ(kBlendingInterpolation, mParams.getExplosionParams(3).particle.blending);
}

} // namespace
