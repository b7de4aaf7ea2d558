/*
 * Builds the silent back end, whose parts also stand in for the mixer's when SoundSystem_SDL
 * cannot open audio. Each allocation is checked at once, so callers get a usable object and need
 * no null test.
 */
#include "client/sound/SoundSystemEmpty.h"

#include "foundation/Log.h"

#include <new>

// The name is ignored, so no file is looked up or opened.
ISoundSample* SoundSamplesManager_Empty::createSample(const std::string& fileName)
{
    ISoundSample* const sample = new (std::nothrow) SoundSample_Empty();
    if (!sample)
        dieWithError("Failed allocation of SoundSample_Empty");
    return sample;
}

std::unique_ptr<SoundMusic_Empty> makeSilentMusic()
{
    std::unique_ptr<SoundMusic_Empty> music(new (std::nothrow) SoundMusic_Empty());
    if (!music)
        dieWithError("Unable to allcoate object SoundMusic_Empty");
    return music;
}

std::unique_ptr<SoundSamplesManager_Empty> makeSilentSamples()
{
    std::unique_ptr<SoundSamplesManager_Empty> samples(new (std::nothrow) SoundSamplesManager_Empty());
    if (!samples)
        dieWithError("Unable to allcoate object SoundSamplesManager_Empty");
    return samples;
}

SoundSystem_Empty::SoundSystem_Empty() : mMusic(makeSilentMusic()), mSamples(makeSilentSamples())
{
}
