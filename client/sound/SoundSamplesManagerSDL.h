#pragma once

#include "client/sound/SoundInterfaces.h"
#include "foundation/UniversalManager.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct Mix_Chunk;
class SoundSamplesManager_SDL;

// A loaded mixer chunk, freed by the mixer when the last sample using it is gone.
class SoundChunk {
public:
    explicit SoundChunk(Mix_Chunk* chunk) : mChunk(chunk) {}
    ~SoundChunk();
    SoundChunk(const SoundChunk&) = delete;
    SoundChunk& operator=(const SoundChunk&) = delete;
    Mix_Chunk* get() const { return mChunk; }

private:
    Mix_Chunk* mChunk;
};

using SoundChunkCache = UniversalManager<SoundChunk, SoundSamplesManager_SDL>;

class SoundSample_SDL : public ISoundSample {
public:
    // Without an item the sample is silent and only reports its end when played.
    SoundSample_SDL(SoundSamplesManager_SDL& manager, SoundChunkCache::ManagedItem* item);
    ~SoundSample_SDL() override;

    void play(bool loop) override;

    int getChannel() const { return mChannel; }
    bool isAutoRelease() const { return mAutoRelease; }

private:
    friend class SoundSamplesManager_SDL;

    Mix_Chunk* chunk() const;

    SoundChunkCache::ItemPtr mItem;
    // Null once the manager went away before the sample.
    SoundSamplesManager_SDL* mManager;
    // The mixer channel the sample plays on, -1 when none.
    int mChannel = -1;
};

// The mixer's samples: a cache of loaded chunks by located path and the table of which sample
// plays on which mixer channel.
//
// The mixer reports the end of a channel from its audio thread. The callback only records the
// channel (with the number of the start it ended) under mChannelLock; the main thread finishes
// recorded channels in update() or whenever it touches the table, so samples are only ever
// released on the main thread. Lock order: the mixer's audio lock before mChannelLock; nothing
// calls the mixer while holding mChannelLock.
class SoundSamplesManager_SDL : public ISoundSamplesManager, public SoundChunkCache {
public:
    // The living manager, made when there is none. Only one lives at a time: the mixer has
    // one channel-finished callback.
    static SoundSamplesManager_SDL* getInstance();
    static SoundSamplesManager_SDL* peekInstance();
    ~SoundSamplesManager_SDL() override;

    ISoundSample* createSample(const std::string& fileName) override;
    void stopAll() override;
    int getVolume() override { return mVolume; }
    int getMaxVolume() override { return kMaxSoundVolume; }
    void setVolume(int volume) override;
    // Finishes the channels that ended since the last call.
    void update(int32_t now) override;

    void finishEndedChannels();
    int getChannelCount() const { return mChannelCount; }
    // The sample on a mixer channel, null when none (for tests and diagnostics).
    ISoundSample* sampleOnChannel(int channel);
    size_t liveSampleCount() const { return mLiveSamples.size(); }

private:
    struct ChannelEntry {
        ISoundSample* sample = nullptr;
        // Tells one start on a channel from the next one there.
        uint64_t start = 0;
    };

    friend class SoundSample_SDL;

    SoundSamplesManager_SDL();
    static void channelFinished(int channel);
    void recordFinished(int channel);

    // Plays the chunk on the first free channel and enters the sample there; -1 when none is free.
    int startOnChannel(SoundSample_SDL& sample, Mix_Chunk* chunk, bool loop);
    // Takes the sample off its channel and halts the channel.
    void leaveChannel(SoundSample_SDL& sample);
    void forgetSample(SoundSample_SDL& sample) { mLiveSamples.erase(&sample); }

    std::mutex mChannelLock;
    std::vector<ChannelEntry> mChannels;
    std::vector<std::pair<int, uint64_t>> mEnded;
    uint64_t mNextStart = 1;

    int mChannelCount = 0;
    int mVolume = kMaxSoundVolume;
    // Every sample that names this manager, so that none is left pointing at it when it goes.
    std::unordered_set<SoundSample_SDL*> mLiveSamples;
};
