// The sound front: switches and volumes from the console and the options, the silent
// fallback, themes, and a client without sound.

#include "client/SoundTestSupport.h"
#include "client/sound/SoundControl.h"
#include "client/sound/SoundInterfaces.h"
#include "client/sound/SoundSamplesManagerSDL.h"
#include "client/sound/SoundSystemEmpty.h"
#include "client/sound/SoundTheme.h"
#include "foundation/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using soundtest::SettingsOverride;

namespace {

// Every setting the sound front writes, put back after each test.
std::vector<std::pair<std::string, std::string>> soundSettings(std::vector<std::pair<std::string, std::string>> values)
{
    // A test that makes the front write some other key must add it here, or its value would carry
    // over into later tests.
    const char* const written[] = {"enable_sound",  "enable_samples", "enable_music",
                                   "samples_volume", "music_volume",  "sound_theme"};
    for (const char* key : written) {
        // A value given by the test wins; the other keys are listed with their present value,
        // which changes nothing but gets them restored. For {{"enable_sound", "false"}} the result
        // is that pair followed by the five others.
        const bool given = std::any_of(values.begin(), values.end(), [key](const auto& v) { return v.first == key; });
        if (!given)
            values.emplace_back(key, gSettings.getString(key));
    }
    return values;
}

// Each test calls start() itself instead of relying on SetUp, so it can choose settings or change
// the environment before the sound system is built.
class SoundFront : public ::testing::Test {
protected:
    void start(std::vector<std::pair<std::string, std::string>> settings = {})
    {
        soundtest::useSilentAudioDrivers();
        // The overrides must be in place before init, which picks the sound system by them: with
        // enable_sound "false" it builds the silent one.
        mSettings = std::make_unique<SettingsOverride>(soundSettings(std::move(settings)));
        mControl.init(mTasks);
    }
    void TearDown() override
    {
        // The control goes down first, while the theme and the test's settings still stand. The
        // settings come back last, so anything written during shutdown is undone too.
        mControl.shutdown();
        SoundTheme::deleteInstance();
        mSettings.reset();
    }

    // Asks the control anew on each call and dereferences without a check, so it is usable only
    // after start(). This is the sound system's own music, which differs from the music manager's
    // while music is off.
    ISoundMusic& music() { return *mControl.getSoundSystem()->getMusic(); }
    ISoundSamplesManager& samples() { return *mControl.getSoundSystem()->getSamples(); }

    std::unique_ptr<SettingsOverride> mSettings;
    // Declared before mControl, which gets a reference to it in init, so it is destroyed after the
    // control.
    TaskManager mTasks;
    SoundControl mControl;
};

} // namespace

TEST_F(SoundFront, SwitchingSoundOffAndOnKeepsTheVolumes)
{
    start();
    // Two different volumes, so that mixing up samples and music would show.
    mControl.setSamplesVolume(40);
    mControl.setMusicVolume(70);
    mControl.setSamplesEnabled(false);
    mControl.setMusicEnabled(false);
    EXPECT_EQ("false", gSettings.getString("enable_samples"));
    EXPECT_EQ("false", gSettings.getString("enable_music"));
    mControl.setSamplesEnabled(true);
    mControl.setMusicEnabled(true);
    EXPECT_EQ("true", gSettings.getString("enable_samples"));
    EXPECT_EQ(40, samples().getVolume());
    EXPECT_EQ(70, music().getVolume());
    EXPECT_EQ("40", gSettings.getString("samples_volume"));
    EXPECT_EQ("70", gSettings.getString("music_volume"));
}

TEST_F(SoundFront, VolumesAboveTheTopAreCappedForMusicOnly)
{
    start();
    mControl.setMusicVolume(200);
    mControl.setSamplesVolume(200);
    // 128 is the mixer's MIX_MAX_VOLUME. The cap applies to the playing volume, while the setting
    // keeps the 200 that was asked for.
    EXPECT_EQ(128, music().getVolume());
    EXPECT_EQ(200, samples().getVolume());
    EXPECT_EQ("200", gSettings.getString("music_volume"));
}

TEST_F(SoundFront, MusicOffRestsThePlaylistAndOnStartsASongAtOnce)
{
    start();
    ASSERT_TRUE(music().isPlaying()) << "init starts a song";
    mControl.setMusicEnabled(false);
    EXPECT_FALSE(music().isPlaying());
    // Switching off points the music manager at the fallback's music; the sound system itself
    // stays, which is why music() can still be asked.
    EXPECT_EQ(mControl.getFallbackSystem()->getMusic(), mControl.getMusicManager().getMusic());
    // Gives the tasks several chances to start another song, which a single check right after the
    // switch would miss.
    for (int i = 0; i < 5; ++i)
        mTasks.runCycle(false);
    EXPECT_FALSE(music().isPlaying()) << "no new song while music is off";
    mControl.setMusicEnabled(true);
    EXPECT_TRUE(music().isPlaying());
}

TEST_F(SoundFront, SamplesOffStopsThemAndSendsNewOnesToSilence)
{
    start();
    // The counters belong to the SDL manager alone, and the cast also proves that the mixer opened
    // instead of falling back to silence.
    auto* const mixer = dynamic_cast<SoundSamplesManager_SDL*>(&samples());
    ASSERT_NE(nullptr, mixer);
    mControl.playSample("sounds/expl_tank.wav");
    EXPECT_EQ(1u, mixer->liveSampleCount());
    mControl.setSamplesEnabled(false);
    EXPECT_EQ(0u, mixer->liveSampleCount()) << "the playing sample stopped and released itself";
    mControl.playSample("sounds/expl_tank.wav");
    EXPECT_EQ(0u, mixer->liveSampleCount());
    // The second request must not even leave a loaded item in the mixer.
    EXPECT_EQ(0u, mixer->itemCount());
}

TEST_F(SoundFront, WithoutSoundEverythingRunsSilent)
{
    start({{"enable_sound", "false"}});
    EXPECT_NE(nullptr, dynamic_cast<SoundSystem_Empty*>(mControl.getSoundSystem()));
    // Peeking does not create the manager, so null shows that the mixer was never built.
    EXPECT_EQ(nullptr, SoundSamplesManager_SDL::peekInstance());
    mControl.playSample("sounds/hud_hit_small.wav");
    EXPECT_TRUE(music().isPlaying()) << "the silent music reports the song it was asked for";
    EXPECT_EQ(0, music().getVolume());
}

TEST_F(SoundFront, WithoutAnAudioDeviceTheMixerRunsSilent)
{
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    // Created before start() because the message is logged during init.
    soundtest::LogLines log;
    start();
    // The environment belongs to the whole process, so the working driver is named again before
    // later tests run.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(1, log.count("Unable to inicialize audio: "));
    EXPECT_NE(nullptr, dynamic_cast<SoundSamplesManager_Empty*>(&samples()));
    mControl.playSample("sounds/hud_hit_small.wav");
    mControl.setMusicVolume(50);
    EXPECT_TRUE(music().isPlaying());
}

TEST_F(SoundFront, AThemeChangesSamplesAndReloadsThePlaylist)
{
    start();
    EXPECT_EQ((std::vector<std::string>{"original.xml", "retro.xml"}), mControl.getThemeList());
    mControl.setTheme("retro.xml");
    EXPECT_EQ("retro.xml", gSettings.getString("sound_theme"));
    // The playlist keeps its original name; the theme changes which file that name leads to, so
    // the songs differ while the name does not.
    EXPECT_EQ("music.xml", mControl.getMusicManager().getPlaylistName());
    EXPECT_EQ((std::vector<std::string>{"song_chip.ogg"}), mControl.getMusicManager().getPlaylist());
    EXPECT_TRUE(music().isPlaying()) << "a song of the new playlist starts at once";

    auto* const mixer = dynamic_cast<SoundSamplesManager_SDL*>(&samples());
    ASSERT_NE(nullptr, mixer);
    // The test owns the sample, and it is released at the end of the body, before TearDown shuts
    // the mixer down.
    std::unique_ptr<ISoundSample> sample(mixer->createSample("sounds/pick_repair.wav"));
    // The item is filed under the theme's file: pick_repair.wav was asked for and retro_pick.wav
    // was loaded.
    EXPECT_NE(nullptr, mixer->findItem("data/sounds/retro_pick.wav"));
}
