#pragma once

#include "client/render/Layer.h"
#include "client/render/Texture.h"
#include "foundation/GLVector3.h"
#include "foundation/RefCounterPtr.h"
#include "foundation/Task.h"
#include "model/PublicInfo.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

struct ExplosionParams;
class ExplosionManager;

// One running particle explosion. Particles live in parallel arrays, so that positions and
// colours go to OpenGL as they are and each explosion is drawn with one call. Times of the
// particles are seconds after the explosion's start.
class Explosion {
public:
    Explosion(ExplosionManager& manager, int type, int32_t startTime);

    // Places the emitter, spawns the first particles and plays the sound.
    void init(const GLVector3<float>& position, const GLVector3<float>& normal);
    // Moves every particle to the time now, replaces dead ones while the emitter runs and
    // starts the follow-up; false once the explosion's duration has passed.
    bool advance(int32_t now);
    void draw() const;

    void follow(const RefCounterPtr<PublicInfo>& followed) { mFollowed = followed; }

    int getType() const { return mType; }
    int32_t getStartTime() const { return mStartTime; }
    const ExplosionParams& getDefinition() const { return *mDefinition; }
    int getParticleCount() const { return mCount; }
    bool isFollowUpFired() const { return mFollowUpFired; }
    const GLVector3<float>& getOrigin() const { return mOrigin; }
    const GLVector3<float>& getNormal() const { return mNormal; }
    const RefCounterPtr<PublicInfo>& getFollowed() const { return mFollowed; }

    // Particle i: position, colour, birth and life span (seconds), speed, acceleration,
    // direction and global acceleration.
    GLVector3<float> position(int i) const { return vec(mPosition, i); }
    GLVector3<float> initialPosition(int i) const { return vec(mInitialPosition, i); }
    const float* colour(int i) const { return &mColour[4 * i]; }
    float birth(int i) const { return mBirth[i]; }
    float lifeSpan(int i) const { return mLifeSpan[i]; }
    float age(int i) const { return mAge[i]; }
    float speed(int i) const { return mSpeed[i]; }
    float acceleration(int i) const { return mAcceleration[i]; }
    float size(int i) const { return mSize[i]; }
    GLVector3<float> direction(int i) const { return vec(mDirection, i); }
    GLVector3<float> globalAcceleration(int i) const { return vec(mGlobalAcceleration, i); }

private:
    static GLVector3<float> vec(const std::vector<float>& array, int i)
    {
        return GLVector3<float>(array[3 * i], array[3 * i + 1], array[3 * i + 2]);
    }
    void resize(int count);
    void spawn(int i, int32_t time);
    void moveParticle(int from, int to);

    int32_t mStartTime;
    int mType;
    const ExplosionParams* mDefinition;
    bool mFollowUpFired = false;
    std::vector<float> mPosition;
    std::vector<float> mInitialPosition;
    std::vector<float> mColour;
    std::vector<float> mSize;
    std::vector<float> mBirth;
    std::vector<float> mLifeSpan;
    std::vector<float> mAge;
    std::vector<float> mDirection;
    std::vector<float> mSpeed;
    std::vector<float> mAcceleration;
    std::vector<float> mGlobalAcceleration;
    int mCount = 0;
    TextureRef mTexture;
    GLVector3<float> mOrigin;
    GLVector3<float> mNormal;
    ExplosionManager* mManager;
    RefCounterPtr<PublicInfo> mFollowed;
};

// The particle explosions of the game frame: a task that steps every running explosion once
// enough game time has gathered, and a layer, drawn after the scene with its camera, that
// shows their particles as textured point sprites.
class ExplosionManager : public Task, public Layer {
public:
    // Milliseconds of game time.
    using Clock = std::function<int32_t()>;
    // Plays an explosion type's sound at a position.
    using SoundPlayer = std::function<void(int type, const GLVector3<double>& position)>;

    // Reads explosions_min_delay and explosions_skip_on_slow_cpu; the clock is the game
    // time unless another is given.
    ExplosionManager();
    explicit ExplosionManager(Clock clock);
    ~ExplosionManager() override;
    ExplosionManager(const ExplosionManager&) = delete;
    ExplosionManager& operator=(const ExplosionManager&) = delete;

    // An invalid type ends the program.
    void addExplosion(int type, const GLVector3<float>& position, const GLVector3<float>& normal);
    // Moves with the followed position while it has one; without one the explosion stays
    // empty and runs out.
    void addFollowingExplosion(const RefCounterPtr<PublicInfo>& followed, int type);
    // The type's sprite texture, loaded on first use; empty for a negative type. Without a
    // window nothing is loaded.
    TextureRef getTexture(int type);

    void reset() override;
    void cleanUp() override;
    void update(int32_t now) override;
    void draw() override;

    void setSoundPlayer(SoundPlayer player) { mSoundPlayer = std::move(player); }
    void playSound(int type, const GLVector3<float>& position);
    int32_t getTime() const { return mClock(); }

    // Newest first.
    const std::list<std::unique_ptr<Explosion>>& explosions() const { return mExplosions; }
    int getBacklog() const { return mBacklog; }
    int getStepCount() const { return mSteps; }

private:
    Explosion& startExplosion(int type);
    void step(int32_t now);

    Clock mClock;
    SoundPlayer mSoundPlayer;
    std::list<std::unique_ptr<Explosion>> mExplosions;
    std::vector<TextureRef> mTextures;
    int mBacklog = 0;
    int32_t mLastTime = 0;
    int mMinimumDelay;
    bool mSkipOnSlowCpu;
    int mSteps = 0;
};
