/*
 * Opens the audio device through SDL_mixer and plays one song at a time on it. The system's
 * constructor decides once between the mixer's parts and the silent pair, so callers use
 * getMusic() and getSamples() alike in both cases.
 */
#include "client/sound/SoundSystemSDL.h"

#include "client/sound/SoundSamplesManagerSDL.h"
#include "client/sound/SoundSystemEmpty.h"
#include "foundation/Log.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <algorithm>
#include <new>

namespace {

constexpr int kMixerFrequency = 22050;
constexpr int kMixerChannels = 2;
constexpr int kMixerBufferSamples = 2048;

} // namespace

SoundMusic_SDL::~SoundMusic_SDL()
{
    Mix_HaltMusic();
    freeMusic();
}

void SoundMusic_SDL::freeMusic()
{
    if (!mMusic)
        return;
    Mix_FreeMusic(mMusic);
    mMusic = nullptr;
}

void SoundMusic_SDL::play(const char* fileName, bool loop)
{
    // SDL_mixer halts a song that is still playing when it is freed, so a new request replaces the
    // old song even if the new file fails to load.
    freeMusic();
    mMusic = Mix_LoadMUS(fileName);
    if (!mMusic) {
        gLog.error() << "Error when opening audio file " << fileName << ":" << Mix_GetError() << std::endl;
        return;
    }
    if (Mix_PlayMusic(mMusic, loop ? -1 : 1) != 0)
        gLog.error() << "Unable to play musc. Mix_PlayMusic: " << Mix_GetError() << std::endl;
}

void SoundMusic_SDL::stop()
{
    Mix_HaltMusic();
}

bool SoundMusic_SDL::isPlaying()
{
    return Mix_PlayingMusic() == 1;
}

void SoundMusic_SDL::setVolume(int volume)
{
    // 200 becomes 128 and -5 becomes 0; SDL_mixer would take a negative volume as a mere query.
    mVolume = std::clamp(volume, 0, getMaxVolume());
    Mix_VolumeMusic(mVolume);
}

SoundSystem_SDL::SoundSystem_SDL()
{
    if (!openAudio()) {
        gLog.error() << "Unable to inicialize audio: " << SDL_GetError() << std::endl;
        mMusic = makeSilentMusic();
        // Released from its smart pointer because the destructor deletes mSamples by hand.
        mSamples = makeSilentSamples().release();
        return;
    }
    mAudioOpen = true;
    mMusic.reset(new (std::nothrow) SoundMusic_SDL());
    if (!mMusic) {
        gLog.error() << "Unable to create music object!" << std::endl;
        die();
    }
    mSamples = SoundSamplesManager_SDL::getInstance();
    if (!mSamples) {
        gLog.error() << "Unable to create samples manager object!" << std::endl;
        die();
    }
    gLog.info() << "SDL_Mixer audio created" << std::endl;
}

SoundSystem_SDL::~SoundSystem_SDL()
{
    // Song and chunks are freed while the mixer is still open; closing comes last.
    mMusic.reset();
    delete mSamples;
    mSamples = nullptr;
    if (mAudioOpen)
        Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundSystem_SDL::openAudio()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    return Mix_OpenAudio(kMixerFrequency, AUDIO_S16LSB, kMixerChannels, kMixerBufferSamples) == 0;
}
