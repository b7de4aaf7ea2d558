#pragma once

#include "client/sound/SoundInterfaces.h"

#include <memory>

// The silent back end: accepts every call and makes no sound.

class SoundMusic_Empty : public ISoundMusic {
public:
    using ISoundMusic::play;
    // Remembers the request, so that the playlist sees a song "playing" and picks no other.
    void play(const char* fileName, bool loop) override { mPlaying = true; }
    void stop() override { mPlaying = false; }
    bool isPlaying() override { return mPlaying; }
    int getVolume() override { return 0; }
    int getMaxVolume() override { return kMaxSoundVolume; }
    void setVolume(int volume) override {}

private:
    bool mPlaying = false;
};

class SoundSample_Empty : public ISoundSample {
public:
    // Ends at once: an auto-release sample is gone when play returns.
    void play(bool loop) override { onFinished(); }
};

class SoundSamplesManager_Empty : public ISoundSamplesManager {
public:
    ISoundSample* createSample(const std::string& fileName) override;
    void stopAll() override {}
    int getVolume() override { return 0; }
    int getMaxVolume() override { return kMaxSoundVolume; }
    void setVolume(int volume) override {}
};

class SoundSystem_Empty : public ISoundSystem {
public:
    SoundSystem_Empty();
    ISoundMusic* getMusic() override { return mMusic.get(); }
    ISoundSamplesManager* getSamples() override { return mSamples.get(); }

private:
    std::unique_ptr<SoundMusic_Empty> mMusic;
    std::unique_ptr<SoundSamplesManager_Empty> mSamples;
};

// The silent pair, made with the fatal messages of a failed allocation.
std::unique_ptr<SoundMusic_Empty> makeSilentMusic();
std::unique_ptr<SoundSamplesManager_Empty> makeSilentSamples();
