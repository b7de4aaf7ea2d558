/*
 * Plays positional sound through OpenAL: one-shots for projectiles and explosions, and a loop that
 * follows each tank with a loaded engine sound. reset() opens the device, places the listener and
 * loads one description per definition id; entity events then look up their sound by that id.
 * update() moves the listener and the loops and deletes finished one-shots. Distances are measured
 * from the shared mListener, so it is placed before the loops are updated. cleanUp() undoes
 * reset(), after which reset() can start again.
 */
#include "client/sound/TaskSound.h"

#include "client/app/FrameProfile.h"
#include "client/render/Camera.h"
#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "model/CommonEntity.h"
#include "model/GameParameters.h"
#include "model/WorldEntity.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

TaskSound* gTaskSound = nullptr;

namespace {

// OpenAL keeps its last error until read; nothing of it is reported.
void discardALErrors()
{
    alGetError();
}

// Sources carry the velocity scaled down this much (and turned round) for the Doppler shift.
constexpr double kVelocityScale = -80.0;
constexpr double kListenerTowardsTarget = 0.9;

const char* const kEnumerationExtension = "ALC_ENUMERATION_EXT";

bool canEnumerateDevices()
{
    return alcIsExtensionPresent(nullptr, kEnumerationExtension) == ALC_TRUE;
}

// Device names come as one block, each name ended by a zero byte, the block by an empty name.
std::vector<std::string> deviceNames()
{
    std::vector<std::string> names;
    const ALCchar* name = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    // For the block "ab", zero, "cd", zero, zero the first step skips 3 bytes to "cd", the next
    // lands on the empty name and ends the loop. A null block gives an empty list.
    while (name && *name) {
        names.emplace_back(name);
        name += names.back().size() + 1;
    }
    return names;
}

// The AL strings can only be read with a current context, so openDevice() calls this after making
// its context current.
void logDeviceInformation(ALCdevice* device)
{
    const struct {
        const char* label;
        ALenum name;
    } strings[] = {{"OpenAL version: ", AL_VERSION},
                   {"OpenAL renderer: ", AL_RENDERER},
                   {"OpenAL vendor: ", AL_VENDOR},
                   {"OpenAL extensions: ", AL_EXTENSIONS}};
    for (const auto& entry : strings) {
        if (const ALchar* const value = alGetString(entry.name))
            gLog.debug() << entry.label << value << std::endl;
    }
    std::vector<std::string> names;
    // Called for the lines it logs; the names themselves are not used here.
    listOpenALDevices(names);
    if (const ALCchar* const defaultDevice = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER))
        gLog.debug() << "OpenAL default device: " << defaultDevice << std::endl;
    if (device) {
        if (const ALCchar* const current = alcGetString(device, ALC_DEVICE_SPECIFIER))
            gLog.debug() << "OpenAL current device: " << current << std::endl;
    }
    discardALErrors();
}

// The number in the named child of the description's root; an error line when missing or broken.
bool readNumber(const TiXmlElement& root, const char* element, const std::string& path, float& value)
{
    const TiXmlElement* const child = root.FirstChildElement(element);
    if (!child) {
        gLog.error() << "There is no element " << element << " in file " << path << std::endl;
        return false;
    }
    double number = 0.0;
    if (!child->GetText() || !try_get_double(child->GetText(), number)) {
        gLog.error() << "Element " << element << " in file " << path << " is not a number" << std::endl;
        return false;
    }
    // Written only on success, so a missing or broken element leaves the caller's value as it was.
    value = static_cast<float>(number);
    return true;
}

// The listener hears from the active camera: the observer while it is active, else the tracer.
bool activeCameraView(ListenerView& view)
{
    Camera* const camera = cameraContext().getActiveCamera();
    // Without an active camera the view stays untouched and placeListener() keeps the last
    // listener position.
    if (!camera)
        return false;
    view.eye = camera->getEye();
    view.lookAt = camera->getLookAt();
    view.up = camera->getUp();
    view.followed = camera->getTarget();
    return true;
}

GLVector3<float> toFloats(const GLVector3<double>& vector)
{
    return GLVector3<float>(static_cast<float>(vector.x), static_cast<float>(vector.y), static_cast<float>(vector.z));
}

} // namespace

bool listOpenALDevices(std::vector<std::string>& names)
{
    // Cleared first, so the caller never keeps old names when enumeration is unavailable.
    names.clear();
    if (!canEnumerateDevices()) {
        gLog.debug() << "OpenAL device enumeration isn't available." << std::endl;
        return false;
    }
    names = deviceNames();
    for (const std::string& name : names)
        gLog.debug() << "OpenAL avaliable device: " << name << std::endl;
    return true;
}

bool loadSoundDescription(const std::string& name, bool loadBuffer, SoundDescription& description)
{
    // Starts from defaults, so nothing of an earlier description survives in a reused object.
    description = SoundDescription();
    const std::string path = locateFile(name);
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()) || !document.RootElement()) {
        gLog.error() << "Unable to load " << path << " Probably file not exist or isn't a valid XML file"
                     << std::endl;
        return false;
    }
    const TiXmlElement& root = *document.RootElement();
    const TiXmlElement* const wav = root.FirstChildElement("wav_file");
    if (!wav || !wav->GetText()) {
        gLog.error() << "There is no element wav_file in file " << path << std::endl;
        return false;
    }
    const std::string wavFile = wav->GetText();
    // The chain stops at the first bad element, so one error line is logged even if several are
    // broken.
    if (!readNumber(root, "distance_silence", path, description.distance_silence) ||
        !readNumber(root, "distance_sound", path, description.distance_sound) ||
        !readNumber(root, "rolloff_factor", path, description.rolloff_factor) ||
        !readNumber(root, "reference_distance", path, description.reference_distance) ||
        !readNumber(root, "gain", path, description.gain))
        return false;
    // The pitch is optional; OpenAL refuses a pitch that is not positive.
    if (root.FirstChildElement("pitch") && !readNumber(root, "pitch", path, description.pitch))
        return false;
    if (description.pitch <= 0.0f) {
        gLog.error() << "Element pitch in file " << path << " must be above 0" << std::endl;
        return false;
    }
    // Without a buffer the file is still fully checked; loadTables() asks for this when no device
    // is open.
    if (!loadBuffer)
        return true;
    // The buffer is made last, after every number has passed, so a rejected description leaves no
    // OpenAL buffer behind to delete.
    description.buffer = alutCreateBufferFromFile(locateFile(wavFile).c_str());
    if (description.buffer == AL_NONE) {
        gLog.error() << "Unable to load file " << wavFile << " because " << alutGetErrorString(alutGetError())
                     << std::endl;
        discardALErrors();
        return false;
    }
    return true;
}

TaskSound::TaskSound()
    : mGlobalGain(static_cast<float>(gSettings.getFloat("3dsound_global_gain")))
    , mListenerSource(activeCameraView)
{
    // The newest object takes the global pointer; the device stays closed until reset().
    gTaskSound = this;
}

TaskSound::~TaskSound()
{
    cleanUp();
    // Another TaskSound may have taken the pointer since, and then it must stay.
    if (gTaskSound == this)
        gTaskSound = nullptr;
}

bool TaskSound::addWhenEnabled(TaskManager& gameTasks)
{
    if (!gSettings.getBool("3dsound_enable") || !gSettings.getBool("enable_sound"))
        return false;
    // Started before it joins the task list, so the first update() finds the tables loaded. True
    // means that the task was added, even when no device could be opened.
    reset();
    gameTasks.addTask(this);
    return true;
}

void TaskSound::reset()
{
    // The game only starts 3D sound when both are on; checked here too, so no device opens otherwise.
    if (mStarted || !gSettings.getBool("3dsound_enable") || !gSettings.getBool("enable_sound"))
        return;
    // The device comes first because listener calls and buffers need a current context.
    if (!mDeviceOpen)
        openDevice();
    placeListener();
    loadTables();
    // Set even when no device opened: the listener position is still tracked and the tables keep
    // their descriptions, but no buffers are loaded.
    mStarted = true;
}

void TaskSound::openDevice()
{
    const std::string name = gSettings.getString("3dsound_device");
    // An empty setting becomes null, which asks OpenAL for its default device.
    mDevice = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!mDevice)
        return;
    mContext = alcCreateContext(mDevice, nullptr);
    // Each failing path leaves mDevice null and mDeviceOpen false, so closeDevice() has nothing to
    // undo and a later reset() may try again.
    if (!mContext) {
        alcCloseDevice(mDevice);
        mDevice = nullptr;
        return;
    }
    alcMakeContextCurrent(mContext);
    alDistanceModel(AL_INVERSE_DISTANCE);
    discardALErrors();
    logDeviceInformation(mDevice);
    mDeviceOpen = true;
}

void TaskSound::closeDevice()
{
    if (!mDeviceOpen)
        return;
    // The context is detached before it is destroyed, and the device is closed only when no
    // context is left on it.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(mContext);
    alcCloseDevice(mDevice);
    mContext = nullptr;
    mDevice = nullptr;
    mDeviceOpen = false;
}

void TaskSound::loadTables()
{
    // Tables are indexed by definition id; ids a file left out are invalid gaps without sound.
    const auto load = [this](std::vector<SoundDescription>& table, size_t size, auto soundOf) {
        // One slot per definition, so an id can index the table directly. A file that fails to
        // load costs only its own slot and does not stop the rest.
        table.assign(size, SoundDescription());
        for (size_t id = 0; id < size; ++id) {
            const std::string* const name = soundOf(id);
            if (name && !name->empty())
                loadSoundDescription(*name, mDeviceOpen, table[id]);
        }
    };
    const auto& projectiles = gGameParameters.projectiles();
    load(mProjectileSounds, projectiles.size(), [&](size_t id) {
        return projectiles[id].valid ? &projectiles[id].shoot_sound : nullptr;
    });
    const auto& tanks = gGameParameters.tanks();
    load(mTankSounds, tanks.size(), [&](size_t id) { return tanks[id].valid ? &tanks[id].engine_sound : nullptr; });
    const auto& explosions = gGameParameters.explosions();
    load(mExplosionSounds, explosions.size(), [&](size_t id) {
        return explosions[id].valid ? &explosions[id].sound : nullptr;
    });
}

void TaskSound::cleanUp()
{
    if (!mStarted)
        return;
    // Sources go before buffers because OpenAL refuses to delete a buffer that a source still
    // uses. Both go before the device, while their context is still current.
    for (const LoopRecord& loop : mLoops) {
        alSourceStop(loop.source);
        alDeleteSources(1, &loop.source);
    }
    mLoops.clear();
    for (const unsigned int source : mOneShots) {
        alSourceStop(source);
        alDeleteSources(1, &source);
    }
    mOneShots.clear();
    // These records name sources already deleted through mOneShots, so they must not outlive them.
    mStartedThisFrame.clear();
    for (std::vector<SoundDescription>* table : {&mProjectileSounds, &mTankSounds, &mExplosionSounds}) {
        for (const SoundDescription& description : *table) {
            if (description.buffer != 0)
                alDeleteBuffers(1, &description.buffer);
        }
        table->clear();
    }
    discardALErrors();
    closeDevice();
    mStarted = false;
}

void TaskSound::placeListener()
{
    ListenerView view;
    if (!mListenerSource || !mListenerSource(view))
        return;
    // Updated even without a device, since groundDistance() measures from it.
    mListener = view.eye;
    if (view.followed)
        mListener = view.followed->getPosition() * kListenerTowardsTarget + view.eye * (1.0 - kListenerTowardsTarget);
    if (!mDeviceOpen)
        return;
    const GLVector3<float> position = toFloats(mListener);
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    // OpenAL wants a direction here, not a point, hence the difference; the array holds the
    // direction first and the up vector after it.
    const GLVector3<float> at = toFloats(view.lookAt - view.eye);
    const GLVector3<float> up = toFloats(view.up);
    const ALfloat orientation[6] = {at.x, at.y, at.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
    discardALErrors();
}

void TaskSound::update(int32_t now)
{
    const frameprofile::Scope measured(frameprofile::kSound);
    placeListener();
    // Each loop reads its entity through a plain pointer, so onEntityRemoved() has to be called
    // before an entity is deleted.
    for (LoopRecord& loop : mLoops)
        updateLoop(loop);
    // Emptied before the reclaiming, which may delete sources these records name. Shots are
    // therefore merged between one update() and the next.
    mStartedThisFrame.clear();
    reclaimEndedShots();
}

void TaskSound::reclaimEndedShots()
{
    const auto ended = [](unsigned int source) {
        // Starts as stopped, so a source whose state cannot be read is dropped as well instead of
        // staying in the list for good.
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            return false;
        alSourceStop(source);
        alDeleteSources(1, &source);
        return true;
    };
    // The predicate deletes the OpenAL source itself; remove_if calls it exactly once per element,
    // so no source is deleted twice.
    mOneShots.erase(std::remove_if(mOneShots.begin(), mOneShots.end(), ended), mOneShots.end());
    discardALErrors();
}

// A projectile sounds once where it appears, while a tank gets a loop that moves with it. Other
// types make no sound here, and an id outside its table is ignored.
void TaskSound::onEntityAdded(WorldEntity* entity)
{
    if (!mStarted || !entity)
        return;
    const int id = entity->getDefinitionId();
    if (entity->getTypeCode() == kEntityProjectile) {
        if (id >= 0 && id < static_cast<int>(mProjectileSounds.size()))
            playAtPosition(mProjectileSounds[id], entity->getPosition());
    } else if (entity->getTypeCode() == kEntityTank) {
        if (id >= 0 && id < static_cast<int>(mTankSounds.size()))
            addLoop(mTankSounds[id], *entity);
    }
}

void TaskSound::onEntityRemoved(WorldEntity* entity)
{
    if (!mStarted)
        return;
    // The entity is only compared by address, never read, so one without a loop simply finds
    // nothing.
    const auto found = std::find_if(mLoops.begin(), mLoops.end(),
                                    [entity](const LoopRecord& loop) { return loop.entity == entity; });
    if (found == mLoops.end())
        return;
    alSourceStop(found->source);
    alDeleteSources(1, &found->source);
    discardALErrors();
    mLoops.erase(found);
}

// Adds the x and y differences and ignores height: a point 3 and 4 away counts as 7, not 5. The
// silence and sound distances of the descriptions are compared with this sum.
double TaskSound::groundDistance(const GLVector3<double>& position) const
{
    return std::fabs(mListener.x - position.x) + std::fabs(mListener.y - position.y);
}

unsigned int TaskSound::makeSource(const SoundDescription& description, bool looping)
{
    // An older error left in OpenAL would otherwise be read below as a failure of alGenSources().
    discardALErrors();
    ALuint source = 0;
    alGenSources(1, &source);
    // OpenAL can run out of sources; 0 tells the caller to go without this sound.
    if (alGetError() != AL_NO_ERROR)
        return 0;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(description.buffer));
    alSourcef(source, AL_PITCH, description.pitch);
    alSourcef(source, AL_GAIN, mGlobalGain * description.gain);
    // The inverse distance model makes a source nearer than its reference distance louder than
    // its gain, up to full scale: a shot or an explosion at the chase camera would ignore the
    // description's gain, and a few of them together would reach the output's limiter. No
    // source plays louder than it does at its reference distance.
    alSourcef(source, AL_MAX_GAIN, mGlobalGain * description.gain);
    alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    // With the inverse distance model, reference 10 and rolloff 1, a source 20 away plays at 10 /
    // (10 + 1 * (20 - 10)), half its gain.
    alSourcef(source, AL_REFERENCE_DISTANCE, description.reference_distance);
    alSourcef(source, AL_ROLLOFF_FACTOR, description.rolloff_factor);
    discardALErrors();
    return source;
}

void TaskSound::playAtPosition(const SoundDescription& description, const GLVector3<double>& position)
{
    // Too distant shots are turned away before they take a source; one exactly at the silence
    // distance still plays.
    if (!mStarted || description.buffer == 0 || groundDistance(position) > description.distance_silence)
        return;
    const GLVector3<float> at = toFloats(position);
    // One state of the game often brings several shots or hits of one kind (a burst, a crowd
    // of tanks). Started in one frame they would start on the same sample and add up wave for
    // wave, N of them N times as loud as one, far over the mix: they are heard as one sound,
    // from the nearest of them.
    const double distance = (position - mListener).length();
    // Three shots of one buffer at distances 50, 30 and 40 use a single source: the first starts
    // it, the second moves it to its own place, the third changes nothing.
    for (StartedShot& started : mStartedThisFrame) {
        if (started.buffer != description.buffer)
            continue;
        if (distance < started.distance) {
            started.distance = distance;
            alSource3f(started.source, AL_POSITION, at.x, at.y, at.z);
            discardALErrors();
        }
        return;
    }
    const unsigned int source = makeSource(description, false);
    if (source == 0)
        return;
    alSource3f(source, AL_POSITION, at.x, at.y, at.z);
    alSourcePlay(source);
    discardALErrors();
    // mOneShots keeps the source until it ends and is deleted; mStartedThisFrame only refers to it
    // for merging.
    mOneShots.push_back(source);
    mStartedThisFrame.push_back({description.buffer, source, distance});
}

const SoundDescription* TaskSound::explosionSound(int type) const
{
    if (type < 0 || type >= static_cast<int>(mExplosionSounds.size()))
        return nullptr;
    // Points into the table, so it is valid only until cleanUp() clears it or loadTables() refills
    // it.
    return &mExplosionSounds[type];
}

void TaskSound::playExplosion(int type, const GLVector3<double>& position)
{
    if (const SoundDescription* const description = explosionSound(type))
        playAtPosition(*description, position);
}

void TaskSound::addLoop(const SoundDescription& description, const WorldEntity& entity)
{
    if (!mStarted || description.buffer == 0)
        return;
    const unsigned int source = makeSource(description, true);
    if (source == 0)
        return;
    // Entered as not playing, so updateLoop() places the source first and starts it only if the
    // tank is near enough. A far tank holds a silent source until it approaches.
    LoopRecord loop{&entity, source, description.distance_silence, description.distance_sound, false};
    updateLoop(loop);
    mLoops.push_back(loop);
}

void TaskSound::updateLoop(LoopRecord& loop)
{
    const GLVector3<float> position = toFloats(loop.entity->getPosition());
    // A speed of 160 along an axis becomes -2 for the source.
    const GLVector3<float> velocity = toFloats(loop.entity->getVelocity() / kVelocityScale);
    alSource3f(loop.source, AL_POSITION, position.x, position.y, position.z);
    alSource3f(loop.source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    const double distance = groundDistance(loop.entity->getPosition());
    // Two limits keep a tank at the edge from switching on and off. With silence at 200 and sound
    // at 150, a playing loop goes on at 180 and pauses beyond 200, then resumes only below 150.
    // Pausing keeps the place in the sample.
    if (loop.playing && distance > loop.distance_silence) {
        alSourcePause(loop.source);
        loop.playing = false;
    } else if (!loop.playing && distance < loop.distance_sound) {
        alSourcePlay(loop.source);
        loop.playing = true;
    }
    discardALErrors();
}

unsigned int TaskSound::loopSource(const WorldEntity* entity) const
{
    for (const LoopRecord& loop : mLoops) {
        if (loop.entity == entity)
            return loop.source;
    }
    // 0 means no loop, matching the failure value of makeSource().
    return 0;
}

bool TaskSound::isLoopPlaying(const WorldEntity* entity) const
{
    for (const LoopRecord& loop : mLoops) {
        // Reports the flag kept by updateLoop(), not the state of the source in OpenAL.
        if (loop.entity == entity)
            return loop.playing;
    }
    return false;
}
