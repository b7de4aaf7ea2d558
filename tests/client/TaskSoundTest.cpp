// Positional sound through OpenAL's silent driver: what is heard where, sources that follow
// their tanks, and sources that are given back.

#include "client/SoundTestSupport.h"
#include "client/render/Camera.h"
#include "client/sound/TaskSound.h"
#include "foundation/TaskManager.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/Projectile.h"
#include "model/Tank.h"
#include "support/TestSupport.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <gtest/gtest.h>

#include <memory>

using soundtest::LogLines;
using soundtest::SettingsOverride;

namespace {

// Plays shots, explosions and tank engines through OpenAL on a silent driver, then reads the
// sources back to check state, position and gain. The fixture gives TaskSound a view that
// placeCamera() sets; a test places the camera, starts the sound with reset() or addWhenEnabled(),
// reports entities through onEntityAdded() and moves a frame on with update(). Shots become
// one-shot sources that update() takes back after they end, while a tank keeps one looping source
// until it is removed. The empty game exists only so that tanks can be built.
class EmptyGame : public Game {
public:
    void run() override {}
};

// Reads a three-part property of a source. OpenAL writes nothing when a query fails, so a dead
// source gives zeros.
GLVector3<double> sourceVector(unsigned int source, ALenum what)
{
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(source, what, &x, &y, &z);
    return GLVector3<double>(x, y, z);
}

// Stays 0 for a dead source, which equals none of OpenAL's states, so a comparison with AL_PLAYING
// or AL_PAUSED then fails.
ALint sourceState(unsigned int source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Reports a target, which is what draws the listener away from the camera's eye. The entity is
// only referenced and must outlive the camera.
class FollowingCamera : public Camera {
public:
    explicit FollowingCamera(WorldEntity& target) : mTarget(target) {}
    WorldEntity* getTarget() override { return &mTarget; }

private:
    WorldEntity& mTarget;
};

// Offers one camera as the active one; it is put in place through setCameraContext().
class CameraOnly : public CameraContext {
public:
    explicit CameraOnly(Camera& camera) : mCamera(camera) {}
    Camera* getActiveCamera() override { return &mCamera; }

private:
    Camera& mCamera;
};

// Prepares the audio library and the game's definitions but leaves mSound unstarted, so each test
// can set its view or its definitions first.
class PositionalSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        soundtest::useSilentAudioDrivers();
        // Starts ALUT without a context of its own, because the device and context belong to the
        // sound under test.
        alutInitWithoutContext(nullptr, nullptr);
        if (gGameParameters.tanks().empty())
            gGameParameters.load();
        // Captures the fixture, not a copy of the view, so a later placeCamera() shows at the next
        // query.
        mSound.setListenerSource([this](ListenerView& view) {
            view = mView;
            return true;
        });
    }
    void TearDown() override
    {
        // Sources and device must go while ALUT is still up. The destructor of mSound would be too
        // late, since it runs after TearDown().
        mSound.cleanUp();
        alutExit();
    }

    // Looks along +x from the eye. With nothing followed, the listener stands at the eye itself.
    void placeCamera(const GLVector3<double>& eye, const WorldEntity* followed = nullptr)
    {
        mView.eye = eye;
        mView.lookAt = eye + GLVector3<double>(10, 0, 0);
        mView.followed = followed;
    }
    // The projectile joins no game; the caller owns it and reports it to the sound by hand. In the
    // full definitions these tests use 0 for the cannon and 3 for the machine gun.
    std::unique_ptr<Projectile> shot(int definition, const GLVector3<double>& position)
    {
        auto projectile = std::make_unique<Projectile>();
        projectile->setDefinitionId(definition);
        projectile->setPosition(position);
        return projectile;
    }

    // Declared before mSound, so the settings are in force when it is built and are put back only
    // after it is destroyed.
    SettingsOverride mSettings{{{"3dsound_enable", "true"}, {"enable_sound", "true"}, {"3dsound_device", ""}}};
    ListenerView mView;
    EmptyGame mGame;
    TaskSound mSound;
};

} // namespace

TEST(PositionalSoundSwitches, NoDeviceOpensWhenSoundIsOff)
{
    const char* const keys[] = {"3dsound_enable", "enable_sound"};
    for (const char* key : keys) {
        // Turns off one switch per round and restores it at the round's end, so either switch
        // alone has to keep the device closed.
        SettingsOverride off(key, "false");
        TaskSound sound;
        TaskManager gameTasks;
        EXPECT_FALSE(sound.addWhenEnabled(gameTasks)) << key;
        EXPECT_TRUE(gameTasks.tasks().empty()) << key;
        // A direct reset() must respect the switches too, not just addWhenEnabled().
        sound.reset();
        EXPECT_FALSE(sound.isStarted()) << key;
        EXPECT_FALSE(sound.isDeviceOpen()) << key;
        Projectile projectile;
        projectile.setDefinitionId(0);
        // Definition 0 is one that plays when sound is on, so the count of 0 comes from the sound
        // not being started.
        sound.onEntityAdded(&projectile);
        EXPECT_EQ(0u, sound.oneShotCount()) << key;
    }
}

TEST_F(PositionalSound, AShotIsHeardOnlyWithinItsSilenceDistanceOfTheListener)
{
    // Far from the origin: the listener must already be at the camera when the first shot comes.
    placeCamera({800, 800, 60});
    TaskManager gameTasks;
    ASSERT_TRUE(mSound.addWhenEnabled(gameTasks));
    EXPECT_EQ(1u, gameTasks.tasks().size());
    ASSERT_TRUE(mSound.isDeviceOpen());
    // No update() has run yet: starting the sound must already place the listener.
    ASSERT_EQ(800.0, mSound.getListenerPosition().x);

    // The cannon's sound falls silent beyond 900 (|dx| + |dy|); heights do not count.
    const auto near = shot(0, {1200, 1000, 500});
    // 400 + 200 = 600 is within 900. Adding the height difference of 440 would give 1040 and
    // silence the shot.
    mSound.onEntityAdded(near.get());
    EXPECT_EQ(1u, mSound.oneShotCount());
    // 500 + 450 = 950 is beyond 900, although the straight line is only about 673, so this tells
    // the two measures apart.
    const auto far = shot(0, {1300, 1250, 60});
    mSound.onEntityAdded(far.get());
    EXPECT_EQ(1u, mSound.oneShotCount());

    // Placed right at the listener, so distance cannot be the reason for the silence. The
    // explosion types -1 and 1000 lie on either side of the table.
    const auto unknown = shot(42, {800, 800, 60});
    mSound.onEntityAdded(unknown.get());
    mSound.playExplosion(-1, {800, 800, 60});
    mSound.playExplosion(1000, {800, 800, 60});
    EXPECT_EQ(1u, mSound.oneShotCount()) << "types outside the tables play nothing";
    mSound.playExplosion(0, {800, 800, 60});
    EXPECT_EQ(2u, mSound.oneShotCount());

    // An ended source is given back only when update() notices it, so the wait has to keep calling
    // it.
    EXPECT_TRUE(soundtest::waitFor([&] { return mSound.oneShotCount() == 0; }, [&] { mSound.update(0); }))
        << "ended shots give their sources back";
}

TEST_F(PositionalSound, ShotsOfOneKindInOneFrameAreHeardAsOneFromTheNearestAndNeverLouderThanTheirGain)
{
    placeCamera({0, 0, 0});
    mSound.reset();
    // Three cannon shots and a machine-gun burst come with one state: one source for the
    // cannon, moved to the nearest shot, and one for the machine gun.
    const auto middle = shot(0, {200, 0, 0});
    // At 30 + 40 = 70 this beats 200 and 400. It comes second, so the source has to move to it and
    // then stay when the farthest shot arrives.
    const auto nearest = shot(0, {30, 40, 0});
    const auto farthest = shot(0, {400, 0, 0});
    const auto bullet = shot(3, {100, 0, 0});
    // No update() between these calls, which is what makes them one frame.
    for (const Projectile* projectile : {middle.get(), nearest.get(), farthest.get(), bullet.get()})
        mSound.onEntityAdded(const_cast<Projectile*>(projectile));
    ASSERT_EQ(2u, mSound.oneShotCount());
    // The next frame starts sounds of its own.
    mSound.update(0);
    const auto next = shot(0, {300, 0, 0});
    mSound.onEntityAdded(next.get());
    // The shot at 300 is farther than the one at 70 but is not merged into it, because update()
    // began a new frame: 2 + 1 = 3.
    EXPECT_EQ(3u, mSound.oneShotCount());

    // The cannon's source stands at the nearest shot; however near, it is no louder than its
    // gain (the inverse distance model would raise it towards full scale inside its reference
    // distance).
    const unsigned int cannon = mSound.oneShotSources().front();
    // The cannon was reported first, so its source is at the front of the list.
    const GLVector3<double> at = sourceVector(cannon, AL_POSITION);
    EXPECT_FLOAT_EQ(30.0, at.x);
    EXPECT_FLOAT_EQ(40.0, at.y);
    ALfloat gain = 0;
    ALfloat maxGain = 0;
    alGetSourcef(cannon, AL_GAIN, &gain);
    // OpenAL clamps the gain to this maximum after applying distance, so equal values stop a near
    // shot from being raised.
    alGetSourcef(cannon, AL_MAX_GAIN, &maxGain);
    EXPECT_FLOAT_EQ(gain, maxGain);
}

TEST_F(PositionalSound, AnEngineFollowsItsTankAndRestsWhenFarAway)
{
    placeCamera({0, 0, 50});
    mSound.reset();
    Tank tank(mGame);
    tank.setDefinitionId(0); // light engine: silent beyond 500, heard again within 400
    // 100 + 50 = 150 from the listener, so the engine starts out playing.
    tank.setPosition({100, 50, 10});
    tank.setVelocity({80, -160, 0});
    mSound.onEntityAdded(&tank);
    const unsigned int source = mSound.loopSource(&tank);
    ASSERT_NE(0u, source);
    EXPECT_EQ(AL_PLAYING, sourceState(source));
    // The source gets the tank's velocity times -1/80: 80 becomes -1 and -160 becomes 2.
    const GLVector3<double> velocity = sourceVector(source, AL_VELOCITY);
    EXPECT_FLOAT_EQ(-1.0, velocity.x);
    EXPECT_FLOAT_EQ(2.0, velocity.y);

    struct Step {
        GLVector3<double> position;
        ALint state;
    };
    // The order matters, because between 400 and 500 the engine keeps its earlier state: 450 stays
    // paused after 600, while 470 stays playing after 350.
    const Step steps[] = {
        {{300, 300, 10}, AL_PAUSED},   // 600 away
        {{250, 200, 10}, AL_PAUSED},   // 450: between the two distances it stays as it was
        {{-200, 150, 10}, AL_PLAYING}, // 350
        {{-250, 220, 10}, AL_PLAYING}, // 470: still within hearing
    };
    for (const Step& step : steps) {
        tank.setPosition(step.position);
        mSound.update(0);
        EXPECT_EQ(step.state, sourceState(source)) << step.position.x << ", " << step.position.y;
        // The position is followed even while the source is paused, so it is right when the engine
        // is heard again.
        EXPECT_FLOAT_EQ(step.position.y, sourceVector(source, AL_POSITION).y);
    }

    // The source's number was kept from before, so OpenAL can be asked whether it was really
    // deleted and not just forgotten.
    mSound.onEntityRemoved(&tank);
    EXPECT_EQ(0u, mSound.loopSource(&tank));
    EXPECT_FALSE(alIsSource(source));
}

TEST_F(PositionalSound, TheListenerSitsNineTenthsOfTheWayFromTheCameraToTheTankItFollows)
{
    Tank tank(mGame);
    tank.setPosition({100, 200, 0});
    FollowingCamera camera(tank);
    camera.setPose({0, 0, 100}, {0, 10, 100}, {0, 0, 1});
    CameraOnly context(camera);
    // This setting is global and points at locals, so it is cleared again before they go out of
    // scope.
    setCameraContext(&context);

    // The fixture's mSound has a view of its own and is never started here, so the listener read
    // below belongs to this sound.
    TaskSound sound; // no view given: it hears from the game's active camera
    sound.reset();
    sound.update(0);
    setCameraContext(nullptr);
    // From the eye (0, 0, 100) towards the tank at (100, 200, 0): x is 0.9 * 100 = 90, y is 0.9 *
    // 200 = 180 and z is 100 - 0.9 * 100 = 10.
    const GLVector3<double> expected(90, 180, 10);
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_NEAR(expected.x, x, 1e-3);
    EXPECT_NEAR(expected.y, y, 1e-3);
    EXPECT_NEAR(expected.z, z, 1e-3);
    // OpenAL gives the forward vector first, then the up vector. Index 1 is forward y, 10 - 0 = 10
    // and not normalised; index 5 is up z.
    ALfloat orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_FLOAT_EQ(10.0f, orientation[1]) << "looking along the camera";
    EXPECT_FLOAT_EQ(1.0f, orientation[5]);
    // Must come before TearDown() shuts ALUT down.
    sound.cleanUp();
}

TEST_F(PositionalSound, DefinitionsWithGapsAreWalkedWithoutFatalLookups)
{
    // Replaces the global definitions, which has to happen before reset() so that the sound starts
    // with the gaps in place.
    gGameParameters.clear();
    gGameParameters.loadProjectiles(testsupport::fixture("sound/projectiles_gap.xml"));
    placeCamera({0, 0, 0});
    mSound.reset();
    for (const int definition : {1, 2}) {
        // Fired at the listener's own spot, so only the missing definition can keep it silent.
        const auto gap = shot(definition, {0, 0, 0});
        mSound.onEntityAdded(gap.get());
    }
    EXPECT_EQ(0u, mSound.oneShotCount());
    const auto bullet = shot(3, {10, 0, 0});
    mSound.onEntityAdded(bullet.get());
    EXPECT_EQ(1u, mSound.oneShotCount());
    // Ends the sound before its definitions are swapped. TearDown() calls cleanUp() again, so a
    // second call has to be harmless.
    mSound.cleanUp();
    gGameParameters.clear();
    // Puts the full set back for later tests, which share these globals.
    gGameParameters.load();
}

TEST(SoundDescriptionFile, ValuesAndErrors)
{
    soundtest::useSilentAudioDrivers();
    alutInitWithoutContext(nullptr, nullptr);
    // No TaskSound runs here, so the test opens a device and makes a context current itself;
    // OpenAL buffers cannot be created without one.
    ALCdevice* const device = alcOpenDevice(nullptr);
    ASSERT_NE(nullptr, device);
    ALCcontext* const context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);

    // The error is a piece of the expected log line, null when the file loads. Pitch and gain are
    // compared only for files that load.
    struct Case {
        const char* file;
        bool loads;
        const char* error;
        float pitch;
        float gain;
    };
    const Case cases[] = {
        {"no_gain.xml", false, "There is no element gain in file ", 1.0f, 0.0f},
        {"broken_number.xml", false, "Element distance_silence in file ", 1.0f, 0.0f},
        {"missing_wav.xml", false, "Unable to load file sounds/no_such_sound.wav because ", 1.0f, 0.0f},
        {"no_such_description.xml", false, "Probably file not exist or isn't a valid XML file", 1.0f, 0.0f},
        // Without a pitch element the pitch is 1, whatever the gain; a gain of 0 is just silent.
        {"silent_gain.xml", true, nullptr, 1.0f, 0.0f},
        {"own_pitch.xml", true, nullptr, 1.5f, 0.5f},
    };
    for (const Case& c : cases) {
        // Built anew for each file, so every count covers one load.
        LogLines log;
        SoundDescription description;
        EXPECT_EQ(c.loads, loadSoundDescription(testsupport::fixture(std::string("sound/") + c.file), true, description))
            << c.file;
        if (!c.loads) {
            // A failed load leaves no buffer behind, which is why this path can skip the delete.
            EXPECT_EQ(0u, description.buffer) << c.file;
            EXPECT_EQ(1, log.count(c.error)) << c.file;
            continue;
        }
        EXPECT_NE(0u, description.buffer) << c.file;
        EXPECT_EQ(c.pitch, description.pitch) << c.file;
        EXPECT_EQ(c.gain, description.gain) << c.file;
        // After a successful load the buffer belongs to the caller.
        alDeleteBuffers(1, &description.buffer);
    }
    // A context has to stop being current before it is destroyed, and be destroyed before its
    // device closes.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    alutExit();
}
