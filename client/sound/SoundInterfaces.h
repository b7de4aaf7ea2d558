#pragma once

#include "foundation/Task.h"

#include <string>

class ISoundMusic;
class ISoundSamplesManager;

// One way of making non-positional sound: music plus short samples. A sound system owns
// both parts and deletes them with itself.
class ISoundSystem {
public:
    virtual ~ISoundSystem() = default;
    virtual ISoundMusic* getMusic() = 0;
    virtual ISoundSamplesManager* getSamples() = 0;
};

// The one song stream. Volumes run from 0 to getMaxVolume().
class ISoundMusic {
public:
    virtual ~ISoundMusic() = default;
    void play(const std::string& fileName, bool loop) { play(fileName.c_str(), loop); }
    virtual void play(const char* fileName, bool loop) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() = 0;
    virtual int getVolume() = 0;
    virtual int getMaxVolume() = 0;
    virtual void setVolume(int volume) = 0;
};

// A short sound. With auto-release set it belongs to itself once played and deletes itself
// when it ends; nobody may touch it after play().
class ISoundSample {
public:
    virtual ~ISoundSample() = default;
    virtual void setAutoRelease() { mAutoRelease = true; }
    virtual void play(bool loop) = 0;
    // Called when the sample stops; true when the sample deleted itself.
    virtual bool onFinished();

protected:
    bool mAutoRelease = false;
};

// Makes samples and controls all of them at once. It is a task so that a back end with an
// audio thread can finish its samples' ends on the main thread in update().
class ISoundSamplesManager : public Task {
public:
    // The caller owns the new sample.
    virtual ISoundSample* createSample(const std::string& fileName) = 0;
    virtual void stopAll() = 0;
    virtual int getVolume() = 0;
    virtual int getMaxVolume() = 0;
    virtual void setVolume(int volume) = 0;
};

// The largest volume of both back ends.
constexpr int kMaxSoundVolume = 128;
