// Every sound the game's data names exists and loads: the 3D descriptions of the definition
// tables with their WAV files, the pick-up and HUD samples, the themes and the playlists.

#include "client/SoundTestSupport.h"
#include "client/sound/SoundSystemSDL.h"
#include "client/sound/TaskSound.h"
#include "foundation/DataFiles.h"
#include "model/GameParameters.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> descriptionNames()
{
    // A set, so a sound shared by several tanks, projectiles or explosions is tested once.
    std::set<std::string> names;
    for (const TankParams& tank : gGameParameters.tanks())
        names.insert(tank.engine_sound);
    for (const ProjectileParams& projectile : gGameParameters.projectiles())
        names.insert(projectile.shoot_sound);
    for (const ExplosionParams& explosion : gGameParameters.explosions())
        names.insert(explosion.sound);
    // Entries without a sound put an empty name into the set; erasing it is harmless when there is
    // none.
    names.erase("");
    return names;
}

// The samples of the bonuses and of the HUD configuration (once the game has one).
std::set<std::string> sampleNames()
{
    std::set<std::string> names;
    for (const BonusParams& bonus : gGameParameters.bonuses()) {
        // Slots not marked valid are passed over, so their sound names are not required to exist.
        if (bonus.valid)
            names.insert(bonus.pick_sound);
    }
    const std::string hud = locateFile(gSettings.getString("gui_config_file"));
    TiXmlDocument document;
    // The existence check comes first, so a game without this configuration adds no names and
    // fails nothing.
    if (fileExists(hud) && document.LoadFile(hud.c_str()) && document.RootElement()) {
        for (const char* element : {"blood_bighit_sound", "blood_smallhit_sound"}) {
            const TiXmlElement* const value = document.RootElement()->FirstChildElement(element);
            // A missing or empty element fails the calling test but lets the loop go on; the check
            // is repeated below because a std::string cannot be made from null.
            EXPECT_TRUE(value && value->GetText()) << element;
            if (value && value->GetText())
                names.insert(value->GetText());
        }
    }
    return names;
}

// The values of one attribute of every child element of a located XML file.
std::vector<std::string> attributeValues(const std::string& file, const char* attribute)
{
    std::vector<std::string> values;
    TiXmlDocument document;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed load without a root element the result is simply empty.
    EXPECT_TRUE(document.LoadFile(locateFile(file).c_str())) << file;
    if (!document.RootElement())
        return values;
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // Children without the attribute are skipped; the others keep their document order,
        // duplicates included.
        if (const char* const value = e->Attribute(attribute))
            values.push_back(value);
    }
    return values;
}

} // namespace

TEST(SoundData, EveryDescriptionOfTheDefinitionTablesLoadsItsSound)
{
    soundtest::useSilentAudioDrivers();
    // The parameters are global, so they are loaded only if no earlier test in this process has
    // done it.
    if (gGameParameters.tanks().empty())
        gGameParameters.load();
    // ALUT is started without a context of its own because the test opens the device and makes its
    // own context current. The buffers below need that context.
    alutInitWithoutContext(nullptr, nullptr);
    ALCdevice* const device = alcOpenDevice(nullptr);
    ASSERT_NE(nullptr, device);
    ALCcontext* const context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);

    const std::set<std::string> names = descriptionNames();
    // A lower bound, so that empty tables cannot pass by giving the loop nothing to check.
    EXPECT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        // A new log for each name, so a logged complaint is charged to the sound that caused it.
        soundtest::LogLines log;
        SoundDescription description;
        EXPECT_TRUE(loadSoundDescription(name, true, description)) << name;
        // OpenAL uses 0 as the name of no buffer, so it cannot stand for a loaded sound.
        EXPECT_NE(0u, description.buffer) << name;
        EXPECT_GT(description.distance_silence, description.distance_sound) << name;
        EXPECT_EQ(0, log.count("W ") + log.count("E ")) << name;
        // Starts at 0, so a query that fails and writes nothing fails the check too.
        ALint channels = 0;
        alGetBufferi(description.buffer, AL_CHANNELS, &channels);
        EXPECT_EQ(1, channels) << name << ": only mono sounds are placed in space";
        // Each pass deletes its own buffer while the context is still current.
        alDeleteBuffers(1, &description.buffer);
    }
    // The order matters: a context is released before it is destroyed, a device closes only once
    // its contexts are gone, and ALUT ends last.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    alutExit();
}

TEST(SoundData, EverySampleSongAndThemeFileLoads)
{
    soundtest::useSilentAudioDrivers();
    if (gGameParameters.tanks().empty())
        gGameParameters.load();
    // Opens the mixer, which Mix_LoadWAV needs because it converts samples to the opened output
    // format. It lives to the end of the test, so everything loaded below is freed before it
    // closes.
    SoundSystem_SDL system;
    ASSERT_TRUE(system.isAudioOpen());

    std::set<std::string> samples = sampleNames();
    // The standard playlist is checked even if no theme replaces it.
    std::set<std::string> playlists = {"music.xml"};
    for (const std::string& theme : attributeValues("sound_themes.xml", "file")) {
        ASSERT_TRUE(fileExists(locateFile(theme))) << theme;
        TiXmlDocument document;
        // Fatal, because the loop below goes through the root element without a check.
        ASSERT_TRUE(document.LoadFile(locateFile(theme).c_str())) << theme;
        for (const TiXmlElement* item = document.RootElement()->FirstChildElement(); item;
             item = item->NextSiblingElement()) {
            const std::string themed = item->Attribute("in_theme");
            // The original name decides the kind: a replacement for music.xml is itself a playlist
            // whose songs are loaded below, and any other replacement is a sample.
            if (std::string(item->Attribute("original")) == "music.xml")
                playlists.insert(themed);
            else
                samples.insert(themed);
        }
    }
    EXPECT_GE(samples.size(), 5u);
    for (const std::string& name : samples) {
        Mix_Chunk* const chunk = Mix_LoadWAV(locateFile(name).c_str());
        EXPECT_NE(nullptr, chunk) << name << ": " << Mix_GetError();
        // Mix_FreeChunk ignores null, so a failed load needs no branch here.
        Mix_FreeChunk(chunk);
    }
    for (const std::string& playlist : playlists) {
        const std::vector<std::string> songs = attributeValues(playlist, "file");
        // Without this an empty playlist would pass unnoticed, since the loop over its songs would
        // not run.
        EXPECT_FALSE(songs.empty()) << playlist;
        for (const std::string& song : songs) {
            // Each song is freed before the next is loaded, and a failure does not stop the rest
            // from being tried, so one run reports every broken file.
            Mix_Music* const music = Mix_LoadMUS(locateFile(song).c_str());
            EXPECT_NE(nullptr, music) << song << ": " << Mix_GetError();
            if (music)
                Mix_FreeMusic(music);
        }
    }
}
