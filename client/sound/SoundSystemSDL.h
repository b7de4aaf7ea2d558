#pragma once

#include "client/sound/SoundInterfaces.h"

#include <memory>

typedef struct _Mix_Music Mix_Music;

class SoundMusic_SDL : public ISoundMusic {
public:
    ~SoundMusic_SDL() override;
    using ISoundMusic::play;
    void play(const char* fileName, bool loop) override;
    void stop() override;
    bool isPlaying() override;
    int getVolume() override { return mVolume; }
    int getMaxVolume() override { return kMaxSoundVolume; }
    // Clamped to 0..getMaxVolume().
    void setVolume(int volume) override;

private:
    void freeMusic();

    Mix_Music* mMusic = nullptr;
    int mVolume = kMaxSoundVolume;
};

// Music and samples through SDL_mixer. Without an audio device it runs silent with the
// silent pair in place of the mixer's.
class SoundSystem_SDL : public ISoundSystem {
public:
    SoundSystem_SDL();
    ~SoundSystem_SDL() override;
    SoundSystem_SDL(const SoundSystem_SDL&) = delete;
    SoundSystem_SDL& operator=(const SoundSystem_SDL&) = delete;

    ISoundMusic* getMusic() override { return mMusic.get(); }
    ISoundSamplesManager* getSamples() override { return mSamples; }
    bool isAudioOpen() const { return mAudioOpen; }

private:
    bool openAudio();

    std::unique_ptr<ISoundMusic> mMusic;
    // Owned: the mixer's samples manager or a silent one.
    ISoundSamplesManager* mSamples = nullptr;
    bool mAudioOpen = false;
};
