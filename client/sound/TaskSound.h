#pragma once

#include "foundation/GLVector3.h"
#include "foundation/Task.h"

#include <functional>
#include <string>
#include <vector>

struct ALCdevice_struct;
struct ALCcontext_struct;
class TaskManager;
class WorldEntity;

// One positional sound of a projectile, tank or explosion type, read from its description file.
struct SoundDescription {
    // OpenAL buffer; 0 when the sound could not be loaded, and then it never plays.
    unsigned int buffer = 0;
    // Manhattan distances in the ground plane, world units.
    float distance_silence = 0.0f;
    float distance_sound = 0.0f;
    float rolloff_factor = 1.0f;
    float reference_distance = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
};

// Reads a sound description file (located on the data path); with loadBuffer its WAV file
// becomes an OpenAL buffer of the current context. False, with one error line, when the file
// or one of its values is missing or broken.
bool loadSoundDescription(const std::string& name, bool loadBuffer, SoundDescription& description);

// Where the listener hears from: the pose of the active camera and the entity it follows.
struct ListenerView {
    GLVector3<double> eye;
    GLVector3<double> lookAt;
    GLVector3<double> up{0.0, 0.0, 1.0};
    const WorldEntity* followed = nullptr;
};
// Fills the view; false when there is no camera.
using ListenerSource = std::function<bool(ListenerView&)>;

// Positional sound of one map through OpenAL: every new projectile plays its shot where it
// starts, every tank carries a looping engine sound, explosions play where they happen, and
// the listener follows the active camera.
class TaskSound : public Task {
public:
    TaskSound();
    ~TaskSound() override;
    TaskSound(const TaskSound&) = delete;
    TaskSound& operator=(const TaskSound&) = delete;

    // The game frame's start of 3D sound: when 3D sound and sound are both on, starts the task
    // and appends it to the game's tasks (last, so the listener sees the frame's final camera).
    bool addWhenEnabled(TaskManager& gameTasks);
    // Opens the OpenAL device and loads the sound of every projectile, tank and explosion type.
    void reset() override;
    // Frees every source and buffer and closes the device.
    void cleanUp() override;
    // Moves the listener and the engine sounds; frees the shots that have ended.
    void update(int32_t now) override;
    void onEntityAdded(WorldEntity* entity) override;
    void onEntityRemoved(WorldEntity* entity) override;

    // Plays the sound once at the position, unless the listener is too far away to hear it.
    void playAtPosition(const SoundDescription& description, const GLVector3<double>& position);
    // The sound of an explosion type; null for a type outside the table.
    const SoundDescription* explosionSound(int type) const;
    // Plays the explosion type's sound once at the position; a type outside the table is silent.
    void playExplosion(int type, const GLVector3<double>& position);

    // The listener follows the game's active camera unless another view is given.
    void setListenerSource(ListenerSource source) { mListenerSource = std::move(source); }

    bool isStarted() const { return mStarted; }
    bool isDeviceOpen() const { return mDeviceOpen; }
    const GLVector3<double>& getListenerPosition() const { return mListener; }
    size_t oneShotCount() const { return mOneShots.size(); }
    const std::vector<unsigned int>& oneShotSources() const { return mOneShots; }
    // The source of an entity's loop, 0 when it has none; whether that loop is playing.
    unsigned int loopSource(const WorldEntity* entity) const;
    bool isLoopPlaying(const WorldEntity* entity) const;

private:
    struct LoopRecord {
        const WorldEntity* entity;
        unsigned int source;
        float distance_silence;
        float distance_sound;
        bool playing;
    };

    void openDevice();
    void closeDevice();
    void loadTables();
    // Sets the listener from the camera; first at reset, so that the first sound is placed right.
    void placeListener();
    void addLoop(const SoundDescription& description, const WorldEntity& entity);
    void updateLoop(LoopRecord& loop);
    void reclaimEndedShots();
    // A one-shot source started since the last update, with its distance from the listener.
    struct StartedShot {
        unsigned int buffer;
        unsigned int source;
        double distance;
    };
    // A new source with the description's settings, 0 when OpenAL has none left.
    unsigned int makeSource(const SoundDescription& description, bool looping);
    double groundDistance(const GLVector3<double>& position) const;

    ALCdevice_struct* mDevice = nullptr;
    ALCcontext_struct* mContext = nullptr;
    bool mDeviceOpen = false;
    bool mStarted = false;
    float mGlobalGain = 1.0f;
    std::vector<SoundDescription> mProjectileSounds;
    std::vector<SoundDescription> mTankSounds;
    std::vector<SoundDescription> mExplosionSounds;
    std::vector<LoopRecord> mLoops;
    std::vector<unsigned int> mOneShots;
    std::vector<StartedShot> mStartedThisFrame;
    GLVector3<double> mListener;
    ListenerSource mListenerSource;
};

// The living TaskSound of the running map, null between maps; explosions play through it.
extern TaskSound* gTaskSound;

// The names of the OpenAL output devices; false when OpenAL cannot list them.
bool listOpenALDevices(std::vector<std::string>& names);
