#pragma once

#include "client/sound/MusicManager.h"

#include <memory>
#include <string>
#include <vector>

class ISoundSystem;
class SoundSystem_Empty;
class TaskManager;

// The client's non-positional sound: the active sound system (the mixer, or silence when
// sound is off), a silent fallback for whatever is switched off, the music playlist, the
// sound themes, and the switches and volumes the console and the options change.
class SoundControl {
public:
    SoundControl();
    ~SoundControl();
    SoundControl(const SoundControl&) = delete;
    SoundControl& operator=(const SoundControl&) = delete;

    // Starts sound from the settings once the screen is up; the music and the samples'
    // housekeeping then run on the application's tasks.
    void init(TaskManager& applicationTasks);
    // Closes ALUT, takes the tasks off the application's list and deletes both sound systems.
    void shutdown();

    // Plays the sample once and forgets it.
    void playSample(const std::string& fileName);
    void setSamplesEnabled(bool enabled);
    void setMusicEnabled(bool enabled);
    void setSamplesVolume(int volume);
    void setMusicVolume(int volume);

    void setTheme(const std::string& themeFile);
    void applyThemeSetting();
    bool loadThemeList();

    bool isSamplesEnabled() const { return mSamplesEnabled; }
    bool isMusicEnabled() const { return mMusicEnabled; }
    ISoundSystem* getSoundSystem() const { return mSystem.get(); }
    ISoundSystem* getFallbackSystem() const;
    MusicManager& getMusicManager() { return mMusicManager; }
    const std::vector<std::string>& getThemeList() const { return mThemes; }

private:
    std::unique_ptr<ISoundSystem> mSystem;
    std::unique_ptr<SoundSystem_Empty> mFallback;
    MusicManager mMusicManager;
    bool mSamplesEnabled = true;
    bool mMusicEnabled = true;
    std::vector<std::string> mThemes;
    TaskManager* mApplicationTasks = nullptr;
    bool mAlutStarted = false;
};
