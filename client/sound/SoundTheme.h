#pragma once

#include <string>
#include <unordered_map>

// Maps the sound file names the game asks for to the files of the chosen theme. Every sample
// request and the playlist's name pass through it before the data-path lookup.
class SoundTheme {
public:
    // The living theme, made when there is none.
    static SoundTheme* getInstance();
    static void deleteInstance();

    // Replaces the map by the items of the theme file at the located path; a file that does
    // not load leaves the map as it was.
    bool load(const std::string& path);
    // The themed name, or the name itself when the theme has none for it.
    std::string map(const std::string& name) const;

private:
    SoundTheme() = default;

    std::unordered_map<std::string, std::string> mItems;
};

// A sound XML file that could not be read.
void logUnloadableSoundFile(const std::string& name);
