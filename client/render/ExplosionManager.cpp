// Particle explosions: births, motion and fading of the particles, the emitter, follow-up
// explosions, and drawing them as point sprites.

#include "client/render/ExplosionManager.h"

#include "client/app/FrameProfile.h"
#include "client/render/SurfaceFactory.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"

#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace {

float randomUnit()
{
    return static_cast<float>(platform::randomUnit());
}

float drawRange(const ExplosionRandomRange& range)
{
    // A range from 2 to 6 with a draw of 0.25 gives 3. Equal ends give a constant.
    return range.from + (range.to - range.from) * randomUnit();
}

GLVector3<float> randomUnitVector()
{
    // z uniform in [-1, 1] and a uniform angle around z give a uniform direction.
    const float z = 2.0f * randomUnit() - 1.0f;
    const float angle = 2.0f * static_cast<float>(M_PI) * randomUnit();
    // Completes the unit length: z = 0.6 leaves 0.8 for the horizontal part. The maximum with 0
    // keeps a rounding error from reaching the square root as a negative number.
    const float horizontal = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return GLVector3<float>(horizontal * std::cos(angle), horizontal * std::sin(angle), z);
}

GLVector3<float> firstThree(const std::vector<float>& numbers)
{
    // Missing numbers count as 0, so a short or empty list in a definition is accepted.
    return GLVector3<float>(numbers.size() > 0 ? numbers[0] : 0.0f, numbers.size() > 1 ? numbers[1] : 0.0f,
                            numbers.size() > 2 ? numbers[2] : 0.0f);
}

GLVector3<float> cross(const GLVector3<float>& a, const GLVector3<float>& b)
{
    return GLVector3<float>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A direction within the deviance (radians) of the axis, as long as the axis. The two
// directions across the axis have the axis's length, whatever its angle to x, so the spread
// is the same all around it and an axis along x spreads like any other.
GLVector3<float> randomDirectionNear(const GLVector3<float>& axis, float deviance)
{
    const float theta = -deviance + 2.0f * deviance * randomUnit();
    const float phi = 2.0f * static_cast<float>(M_PI) * randomUnit();
    const float length = static_cast<float>(axis.length());
    // A zero axis has no direction to deviate from, and the scaling below would divide by zero.
    if (length <= 0.0f)
        return axis;
    // The helper must not be nearly parallel to the axis, or the cross product shrinks to nothing.
    // For the axis (0, 0, 2) it is x: side becomes (0, 2, 0), and across is scaled from (4, 0, 0)
    // to (2, 0, 0).
    const GLVector3<float> reference = std::fabs(axis.x) >= 0.9f * length ? GLVector3<float>(0, 1, 0)
                                                                          : GLVector3<float>(1, 0, 0);
    GLVector3<float> side = cross(axis, reference);
    side *= length / static_cast<float>(side.length());
    GLVector3<float> across = cross(side, axis);
    across *= length / static_cast<float>(across.length());
    // The three vectors are perpendicular and equally long, and the squares of their factors add
    // up to 1, so the result keeps the axis's length.
    return axis * std::cos(theta) + side * (std::sin(phi) * std::sin(theta))
         + across * (std::cos(phi) * std::sin(theta));
}

float degreesToRadians(float degrees)
{
    return degrees * static_cast<float>(M_PI) / 180.0f;
}

GLuint textureName(const TextureRef& texture)
{
    // 0 stands for no texture; draw() then shows plain coloured points.
    return texture && texture->getPayload() ? texture->getPayload()->id : 0;
}

void setPointParameters(float minimum, float maximum, const GLfloat attenuation[3])
{
    // Tries the core functions first, then the two extensions. With none of them nothing is set,
    // and points keep the size from glPointSize.
    if (GLEW_VERSION_1_4) {
        glPointParameterf(GL_POINT_SIZE_MIN, minimum);
        glPointParameterf(GL_POINT_SIZE_MAX, maximum);
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    } else if (GLEW_ARB_point_parameters) {
        glPointParameterfARB(GL_POINT_SIZE_MIN_ARB, minimum);
        glPointParameterfARB(GL_POINT_SIZE_MAX_ARB, maximum);
        glPointParameterfvARB(GL_POINT_DISTANCE_ATTENUATION_ARB, attenuation);
    } else if (GLEW_EXT_point_parameters) {
        glPointParameterfEXT(GL_POINT_SIZE_MIN_EXT, minimum);
        glPointParameterfEXT(GL_POINT_SIZE_MAX_EXT, maximum);
        glPointParameterfvEXT(GL_DISTANCE_ATTENUATION_EXT, attenuation);
    }
}

} // namespace

// Creates no particles yet; init() does. The definition and the manager are held by pointer, so
// both must stay in place while the explosion lives.
Explosion::Explosion(ExplosionManager& manager, int type, int32_t startTime)
    : mStartTime(startTime)
    , mType(type)
    , mDefinition(&gGameParameters.getExplosionParams(type))
    , mManager(&manager)
{
}

// Keeps the parallel arrays equally long: 3 floats per particle for vectors, 4 for colours.
// Shrinking lowers mCount, while growing leaves it alone because the new slots hold nothing until
// spawn() fills them; the caller raises the count afterwards.
void Explosion::resize(int count)
{
    const size_t n = static_cast<size_t>(count);
    mPosition.resize(3 * n);
    mInitialPosition.resize(3 * n);
    mColour.resize(4 * n);
    mSize.resize(n);
    mBirth.resize(n);
    mLifeSpan.resize(n);
    mAge.resize(n);
    mDirection.resize(3 * n);
    mSpeed.resize(n);
    mAcceleration.resize(n);
    mGlobalAcceleration.resize(3 * n);
    if (mCount > count)
        mCount = count;
}

void Explosion::init(const GLVector3<float>& position, const GLVector3<float>& normal)
{
    mTexture = mManager->getTexture(mType);
    // Set before the loop, as spawn() places particles around mOrigin.
    mOrigin = position;
    mNormal = normal;
    const int initial = mDefinition->emitter.particles_initial < 1 ? 0 : mDefinition->emitter.particles_initial;
    resize(initial);
    for (int i = 0; i < initial; ++i)
        spawn(i, mStartTime);
    mCount = initial;
    mManager->playSound(mType, position);
}

void Explosion::spawn(int i, int32_t time)
{
    const ExplosionParticleParams& particle = mDefinition->particle;
    const GLVector3<float> v = randomUnitVector();
    // v.z runs from -1 to 1, so heights fall on both sides of the lower bound: from 0 to 4 with a
    // draw of 0.5 and v.z = -0.5 gives -1.
    const float height = particle.position_height.from
                       + (particle.position_height.to - particle.position_height.from) * randomUnit() * v.z;
    const float offset[3] = {particle.position_radius * v.x, particle.position_radius * v.y, height};
    const float origin[3] = {mOrigin.x, mOrigin.y, mOrigin.z};
    for (int axis = 0; axis < 3; ++axis) {
        // The birth place is kept because advance() computes later positions from it. Particles
        // already born therefore stay behind when a followed origin moves on.
        mInitialPosition[3 * i + axis] = origin[axis] + offset[axis];
        mPosition[3 * i + axis] = mInitialPosition[3 * i + axis];
    }

    // The direction keeps the length of the vector in the definition, so that length scales the
    // speed and the acceleration along it.
    const GLVector3<float> direction =
        randomDirectionNear(firstThree(particle.velocity_direction.vector),
                            degreesToRadians(particle.velocity_direction.deviance));
    mSpeed[i] = drawRange(particle.velocity_magnitude);
    const GLVector3<float> global =
        randomDirectionNear(firstThree(particle.velocity_global_acceleration.vector),
                            degreesToRadians(particle.velocity_global_acceleration.deviance));
    mAcceleration[i] = drawRange(particle.velocity_acceleration);
    const float directions[3] = {direction.x, direction.y, direction.z};
    const float globals[3] = {global.x, global.y, global.z};
    for (int axis = 0; axis < 3; ++axis) {
        mDirection[3 * i + axis] = directions[axis];
        mGlobalAcceleration[3 * i + axis] = globals[axis];
    }

    // Seconds since the explosion's start, not clock time: a particle spawned 500 ms after the
    // start with a drawn delay of 0.2 is born at 0.7.
    mBirth[i] = static_cast<float>(gameTimeSpan(mStartTime, time)) / 1000.0f + drawRange(particle.time_birth);
    mLifeSpan[i] = drawRange(particle.time_spanlife);
    mAge[i] = 0.0f;
    for (int channel = 0; channel < 3; ++channel)
        mColour[4 * i + channel] = static_cast<size_t>(channel) < particle.color.size() ? particle.color[channel] : 0.0f;
    // Keeps the particle invisible until advance() finds it born and raises the alpha.
    mColour[4 * i + 3] = 0.0f;
    mSize[i] = particle.size;
}

// Copies one slot over another without changing mCount. A new per-particle array has to be added
// here and in resize(), or particles would swap properties when one dies.
void Explosion::moveParticle(int from, int to)
{
    for (int k = 0; k < 3; ++k) {
        mPosition[3 * to + k] = mPosition[3 * from + k];
        mInitialPosition[3 * to + k] = mInitialPosition[3 * from + k];
        mDirection[3 * to + k] = mDirection[3 * from + k];
        mGlobalAcceleration[3 * to + k] = mGlobalAcceleration[3 * from + k];
    }
    for (int k = 0; k < 4; ++k)
        mColour[4 * to + k] = mColour[4 * from + k];
    mSize[to] = mSize[from];
    mBirth[to] = mBirth[from];
    mLifeSpan[to] = mLifeSpan[from];
    mAge[to] = mAge[from];
    mSpeed[to] = mSpeed[from];
    mAcceleration[to] = mAcceleration[from];
}

// Computes motion and fading from the time since the start instead of adding up steps, so an
// irregular or repeated call doesn't distort the paths. Returns false when the explosion is over,
// which makes the manager remove it.
bool Explosion::advance(int32_t now)
{
    // If the followed object loses its position, the last known origin stays in use.
    if (mFollowed && mFollowed->getPosition()) {
        const float* const followed = mFollowed->getPosition();
        mOrigin = GLVector3<float>(followed[0], followed[1], followed[2]);
    }
    const float t = static_cast<float>(gameTimeSpan(mStartTime, now)) / 1000.0f;
    // The duration overrides the particles' own life spans: those still alive vanish with the
    // explosion.
    if (t > mDefinition->duration)
        return false;

    const ExplosionParticleParams& particle = mDefinition->particle;
    // The fourth colour number is the highest alpha, 1 if absent. The factor 6.75 below scales the
    // curve to reach it: at age 1/3, 6.75 * 1/3 * 4/9 = 1.
    const float peak = particle.color.size() >= 4 ? particle.color[3] : 1.0f;
    for (int j = 0; j < mCount;) {
        const float dt = t - mBirth[j];
        if (dt < 0.0f) {
            ++j;
            continue;
        }
        if (dt > mLifeSpan[j]) {
            // The last particle fills the gap, so the living ones stay contiguous for drawing. j
            // does not move on, as the slot now holds a particle not yet examined; if j was the
            // last, it is copied onto itself and the count ends the loop.
            moveParticle(mCount - 1, j);
            --mCount;
            continue;
        }
        // A life span of 0 would divide by zero; such a particle gets here only at the exact
        // moment of birth.
        const float age = mLifeSpan[j] > 0.0f ? dt / mLifeSpan[j] : 0.0f;
        mAge[j] = age;
        for (int axis = 0; axis < 3; ++axis) {
            const float direction = mDirection[3 * j + axis];
            // Start plus speed times time plus half the acceleration times time squared. One
            // acceleration acts along the particle's own direction, the other along a separately
            // drawn one: direction 1, speed 10, acceleration -4 and no global part move it 20 - 8
            // = 12 in 2 seconds.
            mPosition[3 * j + axis] = mInitialPosition[3 * j + axis] + direction * mSpeed[j] * dt
                                    + 0.5f * (direction * mAcceleration[j] + mGlobalAcceleration[3 * j + axis]) * dt * dt;
        }
        // A cubic Bezier curve: 0 at birth, the peak at a third of the life, 0 at its end.
        mColour[4 * j + 3] = peak * 6.75f * age * (1.0f - age) * (1.0f - age);
        ++j;
    }

    const ExplosionEmitterParams& emitter = mDefinition->emitter;
    if (t < emitter.stop_emit) {
        // The wanted number of particles present, not of births: initial 5 and speed 20 give 15
        // after half a second. If 12 are left by then, 3 are spawned, so the dead are replaced
        // while emission lasts. Adding 0.5 rounds to the nearest whole number.
        int target = static_cast<int>(t * emitter.speed + static_cast<float>(emitter.particles_initial) + 0.5f);
        if (target > emitter.particles_max)
            target = emitter.particles_max;
        if (target < 1)
            target = 0;
        // Must precede spawn(), which writes into slots up to target - 1. A target below the
        // present count drops the particles at the end.
        resize(target);
        for (int i = mCount; i < target; ++i)
            spawn(i, now);
        mCount = target;
    } else {
        // Emission is over: the arrays shrink to the survivors and no more are born.
        resize(mCount);
    }

    // Fires at most once, and a negative id means no follow-up. A delay as long as the duration or
    // longer never fires, because the duration check above returns first.
    if (!mFollowUpFired && mDefinition->next_explosion_id >= 0 && t > mDefinition->next_explosion_delay) {
        // A follow-up stays attached to the object while it has a position; otherwise it goes off
        // at the last origin.
        if (mFollowed && mFollowed->getPosition())
            mManager->addFollowingExplosion(mFollowed, mDefinition->next_explosion_id);
        else
            mManager->addExplosion(mDefinition->next_explosion_id, mOrigin, mNormal);
        mFollowUpFired = true;
    }
    return true;
}

void Explosion::draw() const
{
    if (mCount < 1)
        return;
    const ExplosionParticleParams& particle = mDefinition->particle;
    glVertexPointer(3, GL_FLOAT, 0, mPosition.data());
    glColorPointer(4, GL_FLOAT, 0, mColour.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The attenuation computed below multiplies this size, so it has to be 1 for the formula to
    // give pixels.
    glPointSize(1.0f);

    // A sprite of the definition's size in the world: sqrt(2 a^2 + 1) H s / d pixels at eye
    // distance d, with a = 1 / projection[0] and H the viewport's height.
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Example: projection[0] = 1, a viewport 600 high and size 2 give scale = 3 * 360000 * 4 =
    // 4320000, whose root is about 2078; at distance 100 the sprite is about 21 pixels wide.
    const float a = projection[0] != 0.0f ? 1.0f / projection[0] : 1.0f;
    const float height = static_cast<float>(viewport[3]);
    const float scale = (2.0f * a * a + 1.0f) * height * height * particle.size * particle.size;
    // OpenGL divides the size by the root of the attenuation polynomial. With just the quadratic
    // term 1 / scale, that comes to sqrt(scale) / d. A zero scale falls back to 1 to avoid
    // dividing by zero.
    const GLfloat attenuation[3] = {0.0f, 0.0f, scale > 0.0f ? 1.0f / scale : 1.0f};
    setPointParameters(1.0f, 1000.0f, attenuation);

    // Lets the colour array decide the colour. Lighting is still off when this method returns.
    glDisable(GL_LIGHTING);
    const bool blended =
        particle.blending == kBlendingInterpolation || particle.blending == kBlendingAdditive;
    if (blended) {
        glBlendFunc(GL_SRC_ALPHA, particle.blending == kBlendingAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        // Blended sprites do not write depth, so they can't hide one another where they overlap,
        // whatever their order.
        glDepthMask(GL_FALSE);
    } else {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        // Without blending a particle can't fade gradually: its pixels appear once their alpha
        // reaches 0.5 and disappear when it drops below.
        glAlphaFunc(GL_GEQUAL, 0.5f);
        glEnable(GL_ALPHA_TEST);
    }

    const GLuint texture = textureName(mTexture);
    if (texture) {
        glActiveTexture(GL_TEXTURE0);
        bindTexture(texture);
        // Multiplies texture and particle colour, in RGB and in alpha, so the fading computed by
        // advance() also acts on the sprite's own transparency.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE0);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }

    glEnable(GL_POINT_SPRITE);
    // Makes texture coordinates run across each point; otherwise a whole point would share one
    // coordinate.
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glDrawArrays(GL_POINTS, 0, mCount);

    if (blended) {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_POINT_SPRITE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glPointSize(1.0f);
    // A constant term of 1 alone makes point size independent of distance again for whatever is
    // drawn next.
    const GLfloat plain[3] = {1.0f, 0.0f, 0.0f};
    setPointParameters(1.0f, 8.0f, plain);
}

ExplosionManager::ExplosionManager()
    : ExplosionManager([] { return gGameClock.getTime(); })
{
}

// Takes any clock, which then drives start times and updates alike. Both settings are read once
// here, so later changes do not reach an existing manager.
ExplosionManager::ExplosionManager(Clock clock)
    : mClock(std::move(clock))
    , mMinimumDelay(gSettings.getInt("explosions_min_delay"))
    , mSkipOnSlowCpu(gSettings.getBool("explosions_skip_on_slow_cpu"))
{
}

ExplosionManager::~ExplosionManager() = default;

// Loads a texture on first demand and caches it by type. While there is no window the entry stays
// empty and a later call tries again; a negative type gets an empty reference.
TextureRef ExplosionManager::getTexture(int type)
{
    if (type < 0)
        return TextureRef();
    if (mTextures.size() < static_cast<size_t>(type) + 1)
        mTextures.resize(static_cast<size_t>(type) + 1);
    TextureRef& entry = mTextures[static_cast<size_t>(type)];
    // Textures need the window's OpenGL context.
    if (!entry && SDL_GetVideoSurface()) {
        const ExplosionParticleParams& particle = gGameParameters.getExplosionParams(type).particle;
        if (!particle.sprite_file.empty()) {
            // Both files come through the data search, so a user's own sprite wins either way.
            if (!particle.explicit_alpha.empty()) {
                SurfExternalAlpha factory(locateFile(particle.sprite_file), locateFile(particle.explicit_alpha));
                entry = TextureManager::getInstance()->getTexture(factory, GL_RGBA, -1);
            } else {
                SurfDefault factory(locateFile(particle.sprite_file));
                entry = TextureManager::getInstance()->getTexture(factory, GL_RGBA, -1);
            }
        }
    }
    return entry;
}

// The start time is taken here, and the caller is to run init() on the result. The reference is
// good until step() or cleanUp() removes the explosion.
Explosion& ExplosionManager::startExplosion(int type)
{
    mExplosions.emplace_front(new Explosion(*this, type, mClock()));
    return *mExplosions.front();
}

void ExplosionManager::addExplosion(int type, const GLVector3<float>& position, const GLVector3<float>& normal)
{
    startExplosion(type).init(position, normal);
}

void ExplosionManager::addFollowingExplosion(const RefCounterPtr<PublicInfo>& followed, int type)
{
    Explosion& explosion = startExplosion(type);
    if (!followed || !followed->getPosition())
        return;
    explosion.follow(followed);
    const float* const position = followed->getPosition();
    // There is no surface to take a normal from, so straight up is used.
    explosion.init(GLVector3<float>(position[0], position[1], position[2]), GLVector3<float>(0, 0, 1));
}

void ExplosionManager::playSound(int type, const GLVector3<float>& position)
{
    // Without an installed sound player explosions are silent.
    if (mSoundPlayer)
        mSoundPlayer(type, GLVector3<double>(position.x, position.y, position.z));
}

void ExplosionManager::reset()
{
    Task::reset();
    // Restarts the time count, so the time before the reset isn't made up for in the next update.
    mLastTime = mClock();
    mBacklog = 0;
    const std::vector<ExplosionParams>& definitions = gGameParameters.explosions();
    for (size_t type = 0; type < definitions.size(); ++type) {
        // Loads the sprites of valid definitions ahead of time, sparing the first explosion of a
        // type the wait. Without a window this loads nothing.
        if (definitions[type].valid)
            getTexture(static_cast<int>(type));
    }
}

void ExplosionManager::cleanUp()
{
    mExplosions.clear();
    mTextures.clear();
}

void ExplosionManager::update(int32_t)
{
    const frameprofile::Scope measured(frameprofile::kExplosions);
    const int32_t now = mClock();
    // Collects elapsed milliseconds and pays them off in steps of 20. With a minimum delay of 20,
    // a gap of 70 runs three steps, leaving 50, 30 and then 10.
    mBacklog += gameTimeSpan(mLastTime, now);
    mLastTime = now;
    while (mBacklog > mMinimumDelay) {
        // Drops the remaining backlog, so a slow machine runs one step per update however long the
        // gap. The minimum delay must not be negative here, or the loop would not end.
        if (mSkipOnSlowCpu)
            mBacklog = 0;
        else
            mBacklog -= 20;
        // Steps in one loop share the same time, so the later ones do not push particles further;
        // they let follow-ups added by an earlier step advance.
        step(now);
    }
}

void ExplosionManager::step(int32_t now)
{
    ++mSteps;
    // Follow-ups go to the front of the list, before the one being advanced, so they wait
    // for the next step.
    for (auto it = mExplosions.begin(); it != mExplosions.end();) {
        // advance() may insert explosions while this loop runs, so the container must keep its
        // iterators valid on insertion at the front. The follow-up has already spawned its initial
        // particles in init().
        if ((*it)->advance(now))
            ++it;
        else
            it = mExplosions.erase(it);
    }
}

void ExplosionManager::draw()
{
    const frameprofile::Scope measured(frameprofile::kExplosions);
    // Draws the newest explosion first, as new ones are put at the front.
    for (const std::unique_ptr<Explosion>& explosion : mExplosions)
        explosion->draw();
}
