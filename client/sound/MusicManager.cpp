/*
 * Keeps music going by polling: each update checks whether the player is idle and, if so, picks a
 * random song from those that have not failed. Loading a playlist resets this state and starts a
 * song through the same update.
 */
#include "client/sound/MusicManager.h"

#include "client/sound/SoundInterfaces.h"
#include "client/sound/SoundTheme.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"

#include <tinyxml.h>

#include <cstdlib>

MusicManager::MusicManager() : mPlaylistName("music.xml")
{
}

bool MusicManager::loadPlaylist(const std::string& name)
{
    SoundTheme* const theme = SoundTheme::getInstance();
    const std::string path = locateFile(theme ? theme->map(name) : name);
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        logUnloadableSoundFile(name);
        return false;
    }
    // Failed songs are stored as indices into the playlist, so the two must be cleared together.
    mPlaylist.clear();
    mFailedSongs.clear();
    mReportedNothingPlayable = false;
    const TiXmlElement* const root = document.RootElement();
    const TiXmlElement* song = root ? root->FirstChildElement("song") : nullptr;
    for (; song; song = song->NextSiblingElement()) {
        const char* const file = song->Attribute("file");
        if (!file) {
            gLog.error() << "In file " << name << " in music/song mising attribute file" << std::endl;
            continue;
        }
        mPlaylist.push_back(file);
        gLog.setLevel(Log::kTrace) << "Loaded music file " << file;
    }
    mPlaylistName = name;
    // The old song must stop first, because update does nothing while music plays.
    if (mMusic)
        mMusic->stop();
    update(0);
    return true;
}

std::vector<size_t> MusicManager::playableSongs() const
{
    std::vector<size_t> songs;
    for (size_t i = 0; i < mPlaylist.size(); ++i) {
        if (mFailedSongs.count(i) == 0)
            songs.push_back(i);
    }
    return songs;
}

void MusicManager::update(int32_t now)
{
    if (!mEnabled || !mMusic || mMusic->isPlaying() || mPlaylist.empty())
        return;
    const std::vector<size_t> songs = playableSongs();
    if (songs.empty()) {
        if (!mReportedNothingPlayable)
            gLog.error() << "No song of " << mPlaylistName << " can be played; music stays silent" << std::endl;
        mReportedNothingPlayable = true;
        return;
    }
    // With four songs and song 1 failed, the candidates are 0, 2, 3; a random 7 gives 7 % 3 = 1,
    // hence song 2.
    const size_t index = songs[static_cast<size_t>(std::rand()) % songs.size()];
    mMusic->play(locateFile(mPlaylist[index]), false);
    // Not playing right after the start counts as failure; the next update tries another song.
    if (!mMusic->isPlaying())
        mFailedSongs.insert(index);
}
