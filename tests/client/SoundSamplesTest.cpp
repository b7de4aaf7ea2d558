// Samples through the mixer: channels are taken and given back, chunks are shared and freed,
// and samples never touch a sound system that has gone.

#include "client/SoundTestSupport.h"
#include "client/sound/SoundSamplesManagerSDL.h"
#include "client/sound/SoundSystemSDL.h"
#include "support/TestSupport.h"

#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using soundtest::LogLines;
using soundtest::waitFor;

namespace {

// Drives samples through SDL's mixer and checks who holds each channel, how long a loaded chunk
// lives and when a sample is released. A sample takes a channel in play() and reports a negative
// one once it has given it back. An end comes in two steps: the mixer frees the channel by itself,
// and the manager acts on it later, in update(), so the tests choose when to call update() to hold
// that gap open or close it. Samples belong either to a unique_ptr or, after setAutoRelease(), to
// themselves, and liveSampleCount() counts both kinds.
const char* const kShortSample = "sounds/hud_hit_small.wav";
const char* const kLongSample = "sounds/expl_tank.wav";

class MixerSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the sound system is built, because SDL reads the driver variable when
        // audio starts. A driver already set in the environment is kept.
        soundtest::useSilentAudioDrivers();
        mSystem = std::make_unique<SoundSystem_SDL>();
        ASSERT_TRUE(mSystem->isAudioOpen()) << SDL_GetError();
        // A borrowed pointer into mSystem, good only while the sound system lives.
        mSamples = SoundSamplesManager_SDL::peekInstance();
        ASSERT_EQ(mSamples, mSystem->getSamples());
    }

    // Lets the main thread finish what the audio thread reported, until done holds.
    bool finishUntil(const std::function<bool()>& done)
    {
        // update() runs before each look at done, so conditions that need the main thread's part
        // can come true.
        return waitFor(done, [this] { mSamples->update(0); });
    }

    std::unique_ptr<SoundSystem_SDL> mSystem;
    SoundSamplesManager_SDL* mSamples = nullptr;
};

} // namespace

TEST_F(MixerSamples, ASampleEndsByItselfAndGivesItsChannelBack)
{
    std::unique_ptr<ISoundSample> kept(mSamples->createSample(kShortSample));
    kept->play(false);
    // Noted while the sample still holds it, since getChannel() turns negative after the end.
    const int channel = static_cast<SoundSample_SDL&>(*kept).getChannel();
    ASSERT_GE(channel, 0);
    EXPECT_EQ(kept.get(), mSamples->sampleOnChannel(channel));

    ASSERT_TRUE(finishUntil([&] { return static_cast<SoundSample_SDL&>(*kept).getChannel() < 0; }));
    EXPECT_EQ(nullptr, mSamples->sampleOnChannel(channel));

    // The audio thread only records the end; the sample is released on the main thread.
    ISoundSample* const own = mSamples->createSample(kShortSample);
    // From here nobody else deletes own, so the pointer must not be used once update() may have
    // released it.
    own->setAutoRelease();
    own->play(false);
    SDL_Delay(300);
    // No update() ran during the delay, so both kept and own still count: 2. The updates that
    // follow release own and leave 1.
    EXPECT_EQ(2u, mSamples->liveSampleCount());
    ASSERT_TRUE(finishUntil([&] { return mSamples->liveSampleCount() == 1; }));

    // Samples that belong to themselves are gone once they have ended.
    for (int i = 0; i < 5; ++i) {
        ISoundSample* const sample = mSamples->createSample(kShortSample);
        sample->setAutoRelease();
        sample->play(false);
    }
    // The count settles at 1, not 0, because kept has ended but is still held by its unique_ptr.
    EXPECT_TRUE(finishUntil([&] { return mSamples->liveSampleCount() == 1; }));
}

TEST_F(MixerSamples, PlayingASampleAgainRestartsItOnAFreeChannel)
{
    std::unique_ptr<ISoundSample> sample(mSamples->createSample(kLongSample));
    SoundSample_SDL& mixed = static_cast<SoundSample_SDL&>(*sample);
    // A loop does not end by itself, so the only end in this test is the one the second play()
    // causes.
    sample->play(true);
    const int first = mixed.getChannel();
    ASSERT_GE(first, 0);
    sample->play(true);
    ASSERT_GE(mixed.getChannel(), 0);
    mSamples->update(0);
    EXPECT_EQ(sample.get(), mSamples->sampleOnChannel(mixed.getChannel()))
        << "the end of the first start must not end the second";
    // The restart may land on the same channel or on another; only in the second case must the
    // first one be empty.
    if (mixed.getChannel() != first) {
        EXPECT_EQ(nullptr, mSamples->sampleOnChannel(first));
    }
}

TEST_F(MixerSamples, AnEndNotYetFinishedDoesNotStopTheNextSampleOnThatChannel)
{
    std::unique_ptr<ISoundSample> ended(mSamples->createSample(kShortSample));
    std::unique_ptr<ISoundSample> next(mSamples->createSample(kLongSample));
    ended->play(false);
    const int channel = static_cast<SoundSample_SDL&>(*ended).getChannel();
    ASSERT_GE(channel, 0);
    // The mixer has let the channel go; the main thread has not heard of it yet.
    ASSERT_TRUE(waitFor([channel] { return Mix_Playing(channel) == 0; }));
    // No update() may come between the wait and this play(), or the first end would be finished
    // and the case under test would vanish.
    next->play(true);
    ASSERT_EQ(channel, static_cast<SoundSample_SDL&>(*next).getChannel()) << "the first free channel is taken again";

    // The channel now belongs to next, so a destructor that halted it by its remembered number
    // would cut off the wrong sample.
    ended.reset();
    EXPECT_EQ(1, Mix_Playing(channel));
    mSamples->update(0);
    EXPECT_EQ(next.get(), mSamples->sampleOnChannel(channel));
}

TEST_F(MixerSamples, ASampleOwningItselfWhoseEndIsNotFinishedIsReleasedWhenItsChannelIsGivenAgain)
{
    std::unique_ptr<ISoundSample> next(mSamples->createSample(kLongSample));
    ISoundSample* const own = mSamples->createSample(kShortSample);
    own->setAutoRelease();
    own->play(false);
    // The last use of own: update() below releases it.
    const int channel = static_cast<SoundSample_SDL*>(own)->getChannel();
    ASSERT_GE(channel, 0);
    // The audio thread has recorded the end; before the main thread finishes it, the channel
    // goes to the next sample.
    ASSERT_TRUE(waitFor([channel] { return Mix_Playing(channel) == 0; }));
    next->play(true);
    ASSERT_EQ(channel, static_cast<SoundSample_SDL&>(*next).getChannel());

    mSamples->update(0);
    // Only next is left. A count of 2 would mean that own was forgotten when its channel changed
    // hands.
    EXPECT_EQ(1u, mSamples->liveSampleCount()) << "the ended sample that owned itself is released";
    EXPECT_EQ(next.get(), mSamples->sampleOnChannel(channel));
    EXPECT_EQ(1, Mix_Playing(channel));
}

TEST_F(MixerSamples, StopAllEndsEveryLoopAtOnce)
{
    std::vector<std::unique_ptr<ISoundSample>> loops;
    for (int i = 0; i < 3; ++i) {
        loops.emplace_back(mSamples->createSample(kLongSample));
        loops.back()->play(true);
    }
    ISoundSample* const own = mSamples->createSample(kLongSample);
    own->setAutoRelease();
    own->play(true);
    // No update() follows, so stopAll() itself has to clear the channels and release the sample
    // that owns itself.
    mSamples->stopAll();
    for (const auto& loop : loops)
        EXPECT_EQ(-1, static_cast<SoundSample_SDL&>(*loop).getChannel());
    EXPECT_EQ(loops.size(), mSamples->liveSampleCount()) << "the looping sample that owned itself is gone";
}

TEST_F(MixerSamples, WhenEveryChannelIsBusyTheNextSampleDoesNotPlay)
{
    std::vector<std::unique_ptr<ISoundSample>> loops;
    // One loop for each channel leaves none free, and loops do not give theirs back during the
    // test.
    for (int i = 0; i < mSamples->getChannelCount(); ++i) {
        loops.emplace_back(mSamples->createSample(kLongSample));
        loops.back()->play(true);
    }
    // Collecting starts after the channels are filled, so the message counted below can only come
    // from extra.
    LogLines log;
    std::unique_ptr<ISoundSample> extra(mSamples->createSample(kLongSample));
    extra->play(false);
    EXPECT_EQ(-1, static_cast<SoundSample_SDL&>(*extra).getChannel());
    // The text is matched exactly as the log writes it, spelling included.
    EXPECT_EQ(1, log.count("Consider enlarging number of chanells"));
}

TEST_F(MixerSamples, OneFileIsLoadedOnceWhileSamplesUseIt)
{
    std::unique_ptr<ISoundSample> first(mSamples->createSample(kShortSample));
    std::unique_ptr<ISoundSample> second(mSamples->createSample(kShortSample));
    EXPECT_EQ(1u, mSamples->itemCount());
    // The count stays at 1 because second still uses the chunk; it drops to 0 only with the second
    // reset.
    first.reset();
    EXPECT_EQ(1u, mSamples->itemCount());
    second.reset();
    EXPECT_EQ(0u, mSamples->itemCount()) << "the chunk goes with its last sample";
    // The file was unloaded a moment ago, so this has to load it afresh.
    std::unique_ptr<ISoundSample> again(mSamples->createSample(kShortSample));
    EXPECT_EQ(1u, mSamples->itemCount());
}

TEST_F(MixerSamples, AMissingFileGivesASilentSampleThatEndsAtOnce)
{
    // Must exist before createSample(), which is where the load failure is logged.
    LogLines log;
    ISoundSample* const sample = mSamples->createSample("sounds/no_such_sample.wav");
    EXPECT_EQ(1, log.count("Unable to load file sounds/no_such_sample.wav themed as"));
    sample->setAutoRelease();
    // With nothing to play the sample ends inside play() and, owning itself, is released there.
    // The count is 0 without any update(), and the pointer is dead afterwards.
    sample->play(false);
    EXPECT_EQ(0u, mSamples->liveSampleCount());
    EXPECT_EQ(0u, mSamples->itemCount());
}

TEST_F(MixerSamples, ASampleOutlivingItsSoundSystemStaysSilent)
{
    std::unique_ptr<ISoundSample> playing(mSamples->createSample(kLongSample));
    playing->play(true);
    ISoundSample* const own = mSamples->createSample(kLongSample);
    own->setAutoRelease();
    own->play(true);

    // mSamples dangles from here on, so the test asks peekInstance() instead.
    mSystem.reset();
    EXPECT_EQ(nullptr, SoundSamplesManager_SDL::peekInstance());
    playing->play(false);
    EXPECT_EQ(-1, static_cast<SoundSample_SDL&>(*playing).getChannel());
    // Deleted by hand so that the destructor also runs with the manager already gone.
    playing.reset();
}

// SDL's disk driver writes what the mixer plays: silence until a sample starts.
TEST(MixerOutput, APlayedSampleReachesTheAudioDevice)
{
    // Declared outside the inner block, so the directory outlasts the sound system that writes
    // into it.
    testsupport::TempDir directory;
    const std::string output = directory.file("mixer.raw");
    // These overwrite what is set, unlike useSilentAudioDrivers(), which keeps an existing value.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    // Silence is written as zero bytes here, so a single other byte means that a sample was heard.
    const auto writtenSound = [&output] {
        const std::string bytes = testsupport::readFile(output);
        return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte != 0; });
    };
    {
        SoundSystem_SDL system;
        ASSERT_TRUE(system.isAudioOpen()) << SDL_GetError();
        // Waits for some output first; an empty file would pass the silence check without proving
        // anything.
        ASSERT_TRUE(waitFor([&] { return testsupport::readFile(output).size() > 8192; }));
        EXPECT_FALSE(writtenSound());
        ISoundSample* const sample = system.getSamples()->createSample("sounds/pick_power.wav");
        sample->setAutoRelease();
        sample->play(false);
        EXPECT_TRUE(waitFor(writtenSound));
    }
    // useSilentAudioDrivers() does not overwrite, so without this a later test in the same process
    // would still write to disk.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}
