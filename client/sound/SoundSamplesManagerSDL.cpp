#include "client/sound/SoundSamplesManagerSDL.h"

#include "client/sound/SoundTheme.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <new>

namespace {

// The mixer's callback reaches the manager through this pointer; guarded by gLivingLock so
// that the callback never sees a manager half gone.
std::mutex gLivingLock;
SoundSamplesManager_SDL* gLivingManager = nullptr;

constexpr int kMixingChannels = 16;
constexpr int kSpareChannelEntries = 4;

} // namespace

SoundChunk::~SoundChunk()
{
    gLog.setLevel(Log::kTrace) << "Mix_FreeChunk";
    Mix_FreeChunk(mChunk);
}

SoundSample_SDL::SoundSample_SDL(SoundSamplesManager_SDL& manager, SoundChunkCache::ManagedItem* item)
    : mItem(item)
    , mManager(&manager)
{
    manager.mLiveSamples.insert(this);
}

SoundSample_SDL::~SoundSample_SDL()
{
    if (!mManager)
        return;
    if (mChannel >= 0)
        mManager->leaveChannel(*this);
    mManager->forgetSample(*this);
}

Mix_Chunk* SoundSample_SDL::chunk() const
{
    if (!mItem || !mItem->getPayload())
        return nullptr;
    return mItem->getPayload()->get();
}

void SoundSample_SDL::play(bool loop)
{
    Mix_Chunk* const data = chunk();
    if (!data || !mManager) {
        onFinished();
        return;
    }
    if (mChannel >= 0) {
        mManager->leaveChannel(*this);
        if (onFinished())
            return;
    }
    if (mManager->startOnChannel(*this, data, loop) < 0) {
        gLog.debug() << "Consider enlarging number of chanells" << std::endl;
        onFinished();
    }
}

SoundSamplesManager_SDL* SoundSamplesManager_SDL::getInstance()
{
    if (SoundSamplesManager_SDL* const living = peekInstance())
        return living;
    // Built outside the lock: the constructor talks to the mixer, which takes its audio lock,
    // and the callback takes the audio lock before gLivingLock.
    SoundSamplesManager_SDL* const made = new (std::nothrow) SoundSamplesManager_SDL();
    std::lock_guard<std::mutex> hold(gLivingLock);
    gLivingManager = made;
    return made;
}

SoundSamplesManager_SDL* SoundSamplesManager_SDL::peekInstance()
{
    std::lock_guard<std::mutex> hold(gLivingLock);
    return gLivingManager;
}

SoundSamplesManager_SDL::SoundSamplesManager_SDL()
{
    Mix_ChannelFinished(&SoundSamplesManager_SDL::channelFinished);
    mChannelCount = Mix_AllocateChannels(kMixingChannels);
}

SoundSamplesManager_SDL::~SoundSamplesManager_SDL()
{
    // After this no callback runs: the mixer swaps it under its audio lock.
    Mix_ChannelFinished(nullptr);
    {
        std::lock_guard<std::mutex> hold(gLivingLock);
        if (gLivingManager == this)
            gLivingManager = nullptr;
    }
    // Samples still alive stay usable but silent; those that belonged to themselves would
    // never hear their end now, so they go with the manager.
    const std::unordered_set<SoundSample_SDL*> samples = mLiveSamples;
    for (SoundSample_SDL* sample : samples) {
        sample->mManager = nullptr;
        sample->mChannel = -1;
        if (sample->isAutoRelease())
            delete sample;
    }
    mLiveSamples.clear();
    // Nothing may play a chunk when the cache frees them.
    Mix_HaltChannel(-1);
    mChannels.clear();
}

void SoundSamplesManager_SDL::channelFinished(int channel)
{
    std::lock_guard<std::mutex> hold(gLivingLock);
    if (gLivingManager)
        gLivingManager->recordFinished(channel);
}

void SoundSamplesManager_SDL::recordFinished(int channel)
{
    std::lock_guard<std::mutex> hold(mChannelLock);
    if (channel < 0 || channel >= static_cast<int>(mChannels.size()))
        return;
    const ChannelEntry& entry = mChannels[channel];
    if (entry.sample)
        mEnded.emplace_back(channel, entry.start);
}

void SoundSamplesManager_SDL::finishEndedChannels()
{
    std::vector<std::pair<int, uint64_t>> ended;
    {
        std::lock_guard<std::mutex> hold(mChannelLock);
        ended.swap(mEnded);
    }
    for (const auto& [channel, start] : ended) {
        ISoundSample* sample = nullptr;
        {
            std::lock_guard<std::mutex> hold(mChannelLock);
            ChannelEntry& entry = mChannels[channel];
            // A later start on the same channel is not the one that ended.
            if (entry.start != start)
                continue;
            sample = entry.sample;
            entry = ChannelEntry();
        }
        SoundSample_SDL* const owner = static_cast<SoundSample_SDL*>(sample);
        if (owner && owner->mChannel == channel) {
            owner->mChannel = -1;
            owner->onFinished();
        }
    }
}

void SoundSamplesManager_SDL::update(int32_t now)
{
    finishEndedChannels();
}

ISoundSample* SoundSamplesManager_SDL::sampleOnChannel(int channel)
{
    finishEndedChannels();
    std::lock_guard<std::mutex> hold(mChannelLock);
    if (channel < 0 || channel >= static_cast<int>(mChannels.size()))
        return nullptr;
    return mChannels[channel].sample;
}

ISoundSample* SoundSamplesManager_SDL::createSample(const std::string& fileName)
{
    gLog.setLevel(Log::kTrace) << "Loading wav: " << fileName;
    finishEndedChannels();
    SoundTheme* const theme = SoundTheme::getInstance();
    const std::string path = locateFile(theme ? theme->map(fileName) : fileName);
    ManagedItem* item = findItem(path);
    if (!item) {
        Mix_Chunk* const chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
        if (chunk) {
            SoundChunk* const payload = new (std::nothrow) SoundChunk(chunk);
            if (!payload)
                dieWithError("Unable to allocate sample object. Shit.");
            item = registerItem(path, payload);
        } else {
            gLog.error() << "Unable to load file " << fileName << " themed as " << path << std::endl;
        }
    }
    ISoundSample* const sample = new (std::nothrow) SoundSample_SDL(*this, item);
    if (!sample)
        dieWithError("Unable to allocate sample object. Shit.");
    return sample;
}

int SoundSamplesManager_SDL::startOnChannel(SoundSample_SDL& sample, Mix_Chunk* chunk, bool loop)
{
    // Holding the audio lock, the chunk cannot end before its entry is in the table.
    SDL_LockAudio();
    const int channel = Mix_PlayChannelTimed(-1, chunk, loop ? -1 : 0, -1);
    ISoundSample* previous = nullptr;
    if (channel >= 0) {
        std::lock_guard<std::mutex> hold(mChannelLock);
        if (channel >= static_cast<int>(mChannels.size()))
            mChannels.resize(channel + kSpareChannelEntries);
        // The mixer gives out only a free channel: a sample still entered here has ended and
        // its end is not finished yet. Its record would no longer match the new start, so it
        // is finished now, or a sample that owns itself would never be released.
        if (mChannels[channel].sample != &sample)
            previous = mChannels[channel].sample;
        mChannels[channel] = ChannelEntry{&sample, mNextStart++};
    }
    SDL_UnlockAudio();
    sample.mChannel = channel;
    SoundSample_SDL* const ended = static_cast<SoundSample_SDL*>(previous);
    if (ended && ended->mChannel == channel) {
        ended->mChannel = -1;
        ended->onFinished();
    }
    return channel;
}

void SoundSamplesManager_SDL::leaveChannel(SoundSample_SDL& sample)
{
    const int channel = sample.mChannel;
    bool stillOwned = false;
    {
        std::lock_guard<std::mutex> hold(mChannelLock);
        stillOwned = channel < static_cast<int>(mChannels.size()) && mChannels[channel].sample == &sample;
        if (stillOwned)
            mChannels[channel] = ChannelEntry();
    }
    sample.mChannel = -1;
    // A sample whose end is not finished yet may see its channel given to another one since.
    if (stillOwned)
        Mix_HaltChannel(channel);
}

void SoundSamplesManager_SDL::stopAll()
{
    int channels = 0;
    {
        std::lock_guard<std::mutex> hold(mChannelLock);
        channels = static_cast<int>(mChannels.size());
    }
    for (int channel = 0; channel < channels; ++channel)
        Mix_HaltChannel(channel);
    finishEndedChannels();
}

void SoundSamplesManager_SDL::setVolume(int volume)
{
    mVolume = volume;
    Mix_Volume(-1, volume);
}
