// The battle as the player hears it: a real game at default settings (eight computer players,
// our tank at the chase camera firing), the 3D world recorded through OpenAL's wave writer and
// the music with the HUD samples through SDL's disk audio driver, then measured by
// tests/data/measure_mix.py: the world well over the music, its energy where it is heard,
// nothing clipping. A change to the songs, the effects, their gains or the default volumes
// that buries the battle again fails here.

#include "support/ClientProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The mixer's rate and buffer (client/sound/SoundSystemSDL.cpp): the disk driver writes one
// buffer per wait, so that a wait of the buffer's length keeps it near real time.
constexpr int kMusicRate = 22050;
constexpr int kMusicBufferMilliseconds = 2048 * 1000 / kMusicRate;
constexpr int kMusicBytesPerSecond = kMusicRate * 2 * 2;
// Enough play for the loudness of a battle to settle, short enough for every CI run.
constexpr int kRecordedSeconds = 25;

uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Bytes a second of the WAV file as its header says, 0 while the header is not written.
uint32_t wavBytesPerSecond(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char header[32] = {};
    if (!in.read(header, sizeof header) || std::string(header, 4) != "RIFF")
        return 0;
    const auto byte = [&header](int at) { return static_cast<uint32_t>(static_cast<unsigned char>(header[at])); };
    return byte(28) | byte(29) << 8 | byte(30) << 16 | byte(31) << 24;
}

} // namespace

TEST(SoundMix, TheBattleIsHeardOverTheMusicAtDefaultSettings)
{
    testsupport::TempDir recording;
    const std::string world = recording.path() + "/world.wav";
    const std::string music = recording.path() + "/music.raw";
    const std::string config = recording.path() + "/alsoft.conf";
    // 16-bit output, as a sound card gets it: OpenAL's limiter acts on it near full scale.
    testsupport::writeFile(config, "[general]\ndrivers = wave\nsample-type = int16\n[wave]\nfile = " + world + "\n");

    // Default settings but for the in-game menu, which would stop the fire.
    testsupport::JoinedClient game("gunner", "sleep 1000\nkey fire true\n", false, {"--auto_ingame_menu=false"}, 640,
                                   480, {"--game_init_commands=/addai 8"},
                                   {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config, "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + music,
                                    "SDL_DISKAUDIODELAY=" + std::to_string(kMusicBufferMilliseconds)});
    ASSERT_TRUE(game.ready) << game.clientLog();

    // The world's file opens when the game starts; both writers run in real time.
    const bool recorded = testsupport::waitUntil(
        [&] {
            const uint32_t rate = wavBytesPerSecond(world);
            return rate > 0 && sizeOf(world) >= uintmax_t{rate} * kRecordedSeconds &&
                   sizeOf(music) >= uintmax_t{kMusicBytesPerSecond} * kRecordedSeconds;
        },
        60000 + 2000 * kRecordedSeconds);
    ASSERT_TRUE(recorded) << "world " << sizeOf(world) << " bytes, music " << sizeOf(music) << " bytes\n"
                          << game.clientLog();
    ASSERT_TRUE(game.client->isRunning()) << game.clientLog();
    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());

    const testsupport::ProgramResult measured = testsupport::runProgram(
        "/usr/bin/python3",
        {testsupport::sourceDir() + "/tests/data/measure_mix.py", world, music, std::to_string(kMusicRate)}, {},
        testsupport::sourceDir());
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // An instrumented game on a busy machine plays too slowly for a battle's worth of sound in
    // the seconds recorded: here the recording's threads and a readable recording are what is
    // checked (1 is a mix that missed its marks, 2 a recording that could not be measured); the
    // mix itself is judged in the ordinary build.
    EXPECT_TRUE(measured.exitStatus == 0 || measured.exitStatus == 1)
        << measured.standardOutput << measured.standardError;
#else
    EXPECT_EQ(0, measured.exitStatus) << measured.standardOutput << measured.standardError;
#endif
    std::cout << measured.standardOutput;
}
