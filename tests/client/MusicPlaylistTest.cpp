// The random playlist: songs follow one another, broken songs cost a bounded number of lines.

#include "client/SoundTestSupport.h"
#include "client/sound/MusicManager.h"
#include "client/sound/SoundInterfaces.h"
#include "client/sound/SoundSystemSDL.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using soundtest::LogLines;

namespace {

// Music that plays whatever it is given until the test ends the song.
class ScriptedMusic : public ISoundMusic {
public:
    using ISoundMusic::play;
    void play(const char* fileName, bool loop) override
    {
        // The key is the file name exactly as the manager passed it, and a name seen for the first
        // time starts from zero. Every start counts, including one that replaces a song still
        // playing.
        ++mPlays[fileName];
        mPlaying = true;
    }
    void stop() override { mPlaying = false; }
    bool isPlaying() override { return mPlaying; }
    int getVolume() override { return 0; }
    int getMaxVolume() override { return kMaxSoundVolume; }
    void setVolume(int volume) override {}

    void endSong() { mPlaying = false; }
    int plays(const std::string& songFile) const
    {
        // Songs are matched by the end of their path, so "song_chip.ogg" also finds a name with
        // directories in front of it. The size test comes first because the unsigned subtraction
        // would wrap for a path shorter than the song's name. The first match in map order decides
        // the count.
        for (const auto& [path, count] : mPlays) {
            if (path.size() >= songFile.size() && path.compare(path.size() - songFile.size(), songFile.size(), songFile) == 0)
                return count;
        }
        return 0;
    }
    int totalPlays() const
    {
        int total = 0;
        for (const auto& entry : mPlays)
            total += entry.second;
        return total;
    }

private:
    std::map<std::string, int> mPlays;
    bool mPlaying = false;
};

// The manager is given a pointer to the music, so the music is declared first: members are
// destroyed in reverse order, and the manager goes while its music still exists.
struct PlaylistFixture {
    ScriptedMusic music;
    MusicManager manager;

    PlaylistFixture()
    {
        manager.setMusic(&music);
        manager.setEnabled(true);
    }
};

} // namespace

TEST(MusicPlaylist, EachEndedSongIsFollowedByARandomOne)
{
    PlaylistFixture fixture;
    ASSERT_TRUE(fixture.manager.loadPlaylist("music.xml"));
    EXPECT_EQ(1, fixture.music.totalPlays()) << "loading starts a song at once";
    fixture.manager.update(10);
    EXPECT_EQ(1, fixture.music.totalPlays()) << "nothing new while a song plays";
    // Each round ends the song and gives the manager one update to notice it, which must start
    // exactly one new song: 1 from loading plus 40 rounds makes 41.
    for (int i = 0; i < 40; ++i) {
        fixture.music.endSong();
        fixture.manager.update(20 + i);
    }
    EXPECT_EQ(41, fixture.music.totalPlays());
    // The order is random, so the test only asks that these songs turn up somewhere among the 41
    // starts.
    EXPECT_GT(fixture.music.plays("song_patrol.ogg"), 0);
    EXPECT_GT(fixture.music.plays("song_steel.ogg"), 0);
}

TEST(MusicPlaylist, OneSongRepeatsAndNoSongNeverStarts)
{
    PlaylistFixture single;
    ASSERT_TRUE(single.manager.loadPlaylist("music_retro.xml"));
    // Loading made the first start; the update after the song's end must pick the same song again,
    // which makes 2.
    single.music.endSong();
    single.manager.update(1);
    EXPECT_EQ(2, single.music.plays("song_chip.ogg"));

    PlaylistFixture empty;
    // A playlist without songs still loads successfully; the updates then have nothing to pick and
    // must not call play.
    ASSERT_TRUE(empty.manager.loadPlaylist(testsupport::fixture("sound/playlist_empty.xml")));
    for (int i = 0; i < 5; ++i)
        empty.manager.update(i);
    EXPECT_EQ(0, empty.music.totalPlays());
}

TEST(MusicPlaylist, AnUnreadablePlaylistKeepsTheOneBefore)
{
    PlaylistFixture fixture;
    ASSERT_TRUE(fixture.manager.loadPlaylist("music.xml"));
    LogLines log;
    EXPECT_FALSE(fixture.manager.loadPlaylist("no_such_playlist.xml"));
    EXPECT_EQ(1, log.count("Unable to load no_such_playlist.xml Probably file not exist or isn't a valid XML file"));
    // The failed load must leave both the name and the three songs of the earlier list in place.
    EXPECT_EQ("music.xml", fixture.manager.getPlaylistName());
    EXPECT_EQ(3u, fixture.manager.getPlaylist().size());
}

// Through the mixer with SDL's silent driver, so that the songs really open or fail.
TEST(MusicPlaylist, ASongThatCannotBeOpenedIsNotTriedEveryFrame)
{
    // The silent driver has to be chosen before the sound system is constructed, because the audio
    // is already expected to be open right afterwards.
    soundtest::useSilentAudioDrivers();
    SoundSystem_SDL system;
    ASSERT_TRUE(system.isAudioOpen());
    MusicManager manager;
    manager.setMusic(system.getMusic());
    manager.setEnabled(true);

    LogLines log;
    ASSERT_TRUE(manager.loadPlaylist(testsupport::fixture("sound/playlist_broken.xml")));
    EXPECT_EQ(1, log.count("in music/song mising attribute file"));
    ASSERT_EQ(2u, manager.getPlaylist().size()) << "the song without a file is skipped";
    // The loop ends as soon as a song plays, so 300 updates are only the upper limit for getting
    // past the broken one.
    for (int frame = 0; frame < 300 && !system.getMusic()->isPlaying(); ++frame)
        manager.update(frame);
    EXPECT_TRUE(system.getMusic()->isPlaying()) << "the good song plays";
    // The random choice may hit the good song first, giving no error line, or the broken one
    // first, giving one.
    EXPECT_LE(log.count("Error when opening audio file"), 1);

    // With no playable song at all, two failures and one notice, then silence until a reload.
    LogLines broken;
    ASSERT_TRUE(manager.loadPlaylist(testsupport::fixture("sound/playlist_all_missing.xml")));
    for (int frame = 0; frame < 300; ++frame)
        manager.update(frame);
    EXPECT_EQ(2, broken.count("Error when opening audio file"));
    EXPECT_EQ(1, broken.count("can be played; music stays silent"));
    ASSERT_TRUE(manager.loadPlaylist(testsupport::fixture("sound/playlist_all_missing.xml")));
    // Loading tries one song at once and no update follows here, so the reload adds a single
    // failure to the two before: 3.
    EXPECT_EQ(3, broken.count("Error when opening audio file")) << "a reload tries again";
}
