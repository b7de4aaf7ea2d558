/*
 * Picks the mixer or the silent system from the settings and steers playlist, samples, volumes and
 * themes through it. init() makes both systems, hands the music to the playlist and registers two
 * tasks, which shutdown() takes off again. The two enable flags decide whether a request reaches
 * the active system or the silent fallback, and the setters write their values back to the
 * settings.
 */
#include "client/sound/SoundControl.h"

#include "client/sound/SoundInterfaces.h"
#include "client/sound/SoundSystemEmpty.h"
#include "client/sound/SoundSystemSDL.h"
#include "client/sound/SoundTheme.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"

#include <AL/alut.h>
#include <tinyxml.h>

#include <new>

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

SoundControl::SoundControl() = default;

SoundControl::~SoundControl()
{
    shutdown();
    SoundTheme::deleteInstance();
}

ISoundSystem* SoundControl::getFallbackSystem() const
{
    return mFallback.get();
}

void SoundControl::init(TaskManager& applicationTasks)
{
    if (gSettings.getBool("enable_sound"))
        mSystem.reset(new (std::nothrow) SoundSystem_SDL());
    else
        mSystem.reset(new (std::nothrow) SoundSystem_Empty());
    mFallback.reset(new (std::nothrow) SoundSystem_Empty());
    if (!mSystem || !mFallback)
        dieWithError("Sound class creation failed!");

    // The active system's music goes in first because the flags start as true: on a first start a
    // stored false makes setMusicEnabled() swap in the fallback, while a stored true returns early
    // and changes nothing.
    mMusicManager.setMusic(mSystem->getMusic());
    setSamplesEnabled(gSettings.getBool("enable_samples"));
    setMusicEnabled(gSettings.getBool("enable_music"));
    loadThemeList();
    applyThemeSetting();

    mApplicationTasks = &applicationTasks;
    applicationTasks.addTask(&mMusicManager);
    // Ends of samples reported by the audio thread are finished on the main thread.
    applicationTasks.addTask(mSystem->getSamples());

    setSamplesVolume(gSettings.getInt("samples_volume"));
    setMusicVolume(gSettings.getInt("music_volume"));
    mMusicManager.setEnabled(true);
    mMusicManager.update(0);

    // No OpenAL context is made here. The result is kept so that alutExit() only follows a start
    // that worked.
    mAlutStarted = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
}

void SoundControl::shutdown()
{
    if (mAlutStarted)
        alutExit();
    mAlutStarted = false;
    // The task list and the playlist were given plain pointers into the sound system, so both let
    // go before it is deleted.
    if (mApplicationTasks) {
        mApplicationTasks->removeTask(&mMusicManager);
        if (mSystem)
            mApplicationTasks->removeTask(mSystem->getSamples());
    }
    mApplicationTasks = nullptr;
    mMusicManager.setMusic(nullptr);
    mSystem.reset();
    mFallback.reset();
}

void SoundControl::playSample(const std::string& fileName)
{
    ISoundSystem* const system = mSamplesEnabled ? mSystem.get() : mFallback.get();
    if (!system)
        return;
    ISoundSample* const sample = system->getSamples()->createSample(fileName);
    // Auto-release must be set before play(): a silent sample ends inside play() and would
    // otherwise never be deleted. The pointer may be dead once play() returns.
    sample->setAutoRelease();
    sample->play(false);
}

void SoundControl::setSamplesEnabled(bool enabled)
{
    if (enabled == mSamplesEnabled)
        return;
    // playSample() consults the flag only for new samples, so those already sounding are stopped
    // here.
    if (!enabled && mSystem)
        mSystem->getSamples()->stopAll();
    mSamplesEnabled = enabled;
    gSettings.set("enable_samples", boolText(enabled));
}

void SoundControl::setMusicEnabled(bool enabled)
{
    if (enabled == mMusicEnabled)
        return;
    mMusicEnabled = enabled;
    gSettings.set("enable_music", boolText(enabled));
    if (!mSystem)
        return;
    if (enabled) {
        mMusicManager.setMusic(mSystem->getMusic());
        mMusicManager.update(0);
    } else {
        mSystem->getMusic()->stop();
        // The silent music reports itself playing once asked, so the playlist rests.
        mMusicManager.setMusic(mFallback->getMusic());
    }
}

void SoundControl::setSamplesVolume(int volume)
{
    gSettings.setValue("samples_volume", volume);
    if (mSystem)
        mSystem->getSamples()->setVolume(volume);
}

void SoundControl::setMusicVolume(int volume)
{
    gSettings.setValue("music_volume", volume);
    if (mSystem)
        mSystem->getMusic()->setVolume(volume);
}

void SoundControl::setTheme(const std::string& themeFile)
{
    SoundTheme::getInstance()->load(locateFile(themeFile));
    // The playlist is loaded again under its old name so that the name is looked up in the new
    // theme.
    mMusicManager.loadPlaylist(mMusicManager.getPlaylistName());
    gSettings.set("sound_theme", themeFile);
}

void SoundControl::applyThemeSetting()
{
    setTheme(gSettings.getString("sound_theme"));
}

bool SoundControl::loadThemeList()
{
    TiXmlDocument document;
    if (!document.LoadFile(locateFile(gSettings.getString("sound_theme_list")).c_str())) {
        gLog.error() << "Unable to load sound themes list. Probably file not exist or isn't a valid XML file"
                     << std::endl;
        return false;
    }
    // The old list is dropped only after the file has loaded, so a failure keeps it.
    mThemes.clear();
    const TiXmlElement* const root = document.RootElement();
    const TiXmlElement* theme = root ? root->FirstChildElement("theme") : nullptr;
    for (; theme; theme = theme->NextSiblingElement()) {
        if (const char* const file = theme->Attribute("file"))
            mThemes.push_back(file);
    }
    return true;
}
