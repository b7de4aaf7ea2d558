#pragma once

#include "foundation/Task.h"

#include <set>
#include <string>
#include <vector>

class ISoundMusic;

// Plays the songs of a playlist file in random order, one after another, while enabled.
//
// A song that cannot be played is left out until the playlist is loaded again, so a broken
// playlist costs one error line per song instead of one per frame.
class MusicManager : public Task {
public:
    MusicManager();

    // Reads the playlist (through the sound theme) and starts one of its songs; a file that
    // does not load leaves playlist and song as they were.
    bool loadPlaylist(const std::string& name);
    // Starts a random song when nothing plays.
    void update(int32_t now) override;

    void setMusic(ISoundMusic* music) { mMusic = music; }
    ISoundMusic* getMusic() const { return mMusic; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool isEnabled() const { return mEnabled; }
    const std::string& getPlaylistName() const { return mPlaylistName; }
    const std::vector<std::string>& getPlaylist() const { return mPlaylist; }

private:
    // Indices of the songs not known to fail.
    std::vector<size_t> playableSongs() const;

    std::vector<std::string> mPlaylist;
    std::string mPlaylistName;
    ISoundMusic* mMusic = nullptr;
    bool mEnabled = false;
    std::set<size_t> mFailedSongs;
    bool mReportedNothingPlayable = false;
};
