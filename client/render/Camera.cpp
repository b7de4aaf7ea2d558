/*
 * Turns a pose and the screen's field of view into OpenGL matrices and moves two cameras through
 * the world, one flown by mouse and one chasing a tank. Both read the game through the shared
 * context, which has to be installed before they can see a player, terrain or an aim. The chase
 * camera recomputes its pose as time advances and wakes the free camera when it has nothing to
 * follow; the free camera switches itself off once the local player has a tank. Poses use z as up,
 * and angles are stored in degrees.
 */
#include "client/render/Camera.h"

#include "client/app/VideoScreen.h"
#include "foundation/GLQuaternion.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/WorldEntity.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace {

CameraContext gNoContext;
CameraContext* gCameraContext = nullptr;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMouseDegreesPerPixel = 0.02;
constexpr double kPitchLimit = 89.0;

// The screen centre, as the pointer is kept there while the mouse steers.
void screenCentre(int& cx, int& cy)
{
    const int width = gVideoScreen ? gVideoScreen->getWidth() : 0;
    const int height = gVideoScreen ? gVideoScreen->getHeight() : 0;
    // Without a screen the size is replaced by -1, and -1 / 2 truncates to 0, so the centre
    // becomes (0, 0). A width of 800 gives 400.
    cx = (width == 0 ? -1 : width) / 2;
    cy = (height == 0 ? -1 : height) / 2;
}

} // namespace

void setCameraContext(CameraContext* context)
{
    // The pointer is borrowed: the context must outlive its use here. Passing null brings back the
    // do-nothing context.
    gCameraContext = context;
}

CameraContext& cameraContext()
{
    return gCameraContext ? *gCameraContext : gNoContext;
}

Camera::Camera() : mEye(0, 0, 0), mTarget(0, 0, -1), mUp(0, 1, 0)
{
    // mProjectionVersion is not touched here, so the next refreshProjection() still compares from
    // -1 and takes the values over again.
    if (gVideoScreen)
        setProjection(gVideoScreen->getFovx(), gVideoScreen->getAspect(), gVideoScreen->getNear(),
                      gVideoScreen->getFar());
}

void Camera::reset()
{
    setPose(GLVector3<double>(150, 150, 200), GLVector3<double>(550, 550, 50), GLVector3<double>(0, 0, 1));
}

void Camera::setPose(const GLVector3<double>& eye, const GLVector3<double>& target, const GLVector3<double>& up)
{
    mEye = eye;
    mTarget = target;
    mUp = up;
}

void Camera::setProjection(double fovx, double aspect, double near, double far)
{
    mFovx = fovx;
    mAspect = aspect;
    mNear = near;
    mFar = far;
}

void Camera::refreshProjection()
{
    if (!gVideoScreen || gVideoScreen->getProjectionVersion() == mProjectionVersion)
        return;
    setProjection(gVideoScreen->getFovx(), gVideoScreen->getAspect(), gVideoScreen->getNear(), gVideoScreen->getFar());
    mProjectionVersion = gVideoScreen->getProjectionVersion();
}

GLMatrix<double> Camera::projectionMatrix() const
{
    // Half the width of the near plane, from half the field of view: 360 instead of 180 does the
    // halving. With 90 degrees and near 1, x = tan(45°) = 1; an aspect of 4/3 then gives y = 0.75,
    // so m[0] = 1 and m[5] = 1.33.
    const double x = mNear * std::tan(mFovx * kPi / 360.0);
    const double y = x / mAspect;
    GLMatrix<double> m;
    for (double& value : m.m)
        value = 0.0;
    m[0] = mNear / x;
    m[5] = mNear / y;
    m[10] = -(mFar + mNear) / (mFar - mNear);
    // The matrix is stored by columns, so this is the bottom row's z entry: w becomes -z, the
    // distance in front of the eye, which the perspective division needs.
    m[11] = -1.0;
    m[14] = -2.0 * mFar * mNear / (mFar - mNear);
    return m;
}

GLMatrix<double> Camera::viewMatrix() const
{
    // The eye and the target must differ and the up direction must not be parallel to the view, or
    // a zero vector gets normalised. s and f are perpendicular unit vectors, so u needs no
    // normalising.
    const GLVector3<double> f = (mTarget - mEye).normalized();
    const GLVector3<double> s = f.cross(mUp).normalized();
    const GLVector3<double> u = s.cross(f);
    GLMatrix<double> m;
    const GLVector3<double> rows[3] = {s, u, -f};
    for (int r = 0; r < 3; ++r) {
        m.at(r, 0) = rows[r].x;
        m.at(r, 1) = rows[r].y;
        m.at(r, 2) = rows[r].z;
        // Moves the eye to the origin, expressed in the rotated axes. The fourth row isn't written
        // and keeps the matrix's initial values.
        m.at(r, 3) = -rows[r].dot(mEye);
    }
    return m;
}

void Camera::apply()
{
    refreshProjection();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixd(projectionMatrix().data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixd(viewMatrix().data());
}

void Camera::updateFrustum()
{
    // Takes world points to clip space. Unlike apply(), this does not refresh the projection
    // first, so after a screen change refreshProjection() or apply() has to come before it.
    mFrustum.setFromMatrix(projectionMatrix() * viewMatrix());
}

Observer::Observer()
{
    mEye = GLVector3<double>(0, 0, 60);
    mTarget = GLVector3<double>(128, 128, 60);
    mUp = GLVector3<double>(0, 0, 1);
    mNice = kNice;
    setPeriod(20.0);
}

void Observer::setAngles(double yaw, double pitch)
{
    mYaw = yaw;
    mPitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
}

double Observer::groundHeight(double x, double y) const
{
    const TerrainBase* const terrain = cameraContext().getTerrain();
    if (!terrain || terrain->getGridWidth() < 1 || terrain->getGridHeight() < 1)
        return 0.0;
    // The last grid point is at (width - 1) * spacing: 257 points 4 apart allow x up to 1024. The
    // clamp lets tick() probe beyond the map's edge.
    x = std::clamp(x, 0.0, (terrain->getGridWidth() - 1) * terrain->getSpacingX());
    y = std::clamp(y, 0.0, (terrain->getGridHeight() - 1) * terrain->getSpacingY());
    return terrain->getHeight(x, y);
}

void Observer::tick()
{
    const Player* const local = cameraContext().getLocalPlayer();
    if (local && local->tank)
        deactivate();
    if (!mActive)
        return;

    // The right-hand factor acts first: pitch about y, then yaw about z. A positive pitch tips the
    // x axis towards -z, hence down; yaw 90 with pitch 0 looks along +y.
    const GLQuaternion rotation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 0, 1), mYaw) *
                                  GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 1, 0), mPitch);
    GLVector3<double> dir = rotation.rotate(GLVector3<double>(1, 0, 0));
    if (dir.length() == 0.0)
        return;
    dir.normalize();

    mEye += dir * mSpeed;
    const TerrainBase* const terrain = cameraContext().getTerrain();
    if (terrain)
        clampToTerrain(terrain, mEye);
    // Looks at the ground below, 3 units to four sides and 4 units ahead, so a slope is climbed
    // before the eye enters it. If the highest sample is 12, the eye is lifted to at least 14.
    const GLVector3<double> probe = mEye + dir * 4.0;
    const double top = std::max({groundHeight(mEye.x, mEye.y - 3), groundHeight(mEye.x, mEye.y + 3),
                                 groundHeight(mEye.x - 3, mEye.y), groundHeight(mEye.x + 3, mEye.y),
                                 groundHeight(probe.x, probe.y), groundHeight(mEye.x, mEye.y)});
    if (mEye.z < top + 2.0)
        mEye.z = top + 2.0;
    mTarget = mEye + dir * 10.0;
    mUp = rotation.rotate(GLVector3<double>(0, 0, 1));
}

void Observer::turnByPointerOffset(int dx, int dy)
{
    // Moving 100 pixels right lowers the yaw by 2 degrees, a turn to the right.
    mYaw -= dx * kMouseDegreesPerPixel;
    // Inverted, the pitch turns the other way and twice as fast, as players have long known it.
    if (gSettings.getBool("invert_mouse"))
        mPitch -= 2.0 * dy * kMouseDegreesPerPixel;
    else
        mPitch += dy * kMouseDegreesPerPixel;
    mPitch = std::clamp(mPitch, -kPitchLimit, kPitchLimit);
}

void Observer::centrePointer() const
{
    int cx = 0;
    int cy = 0;
    screenCentre(cx, cy);
    // The second pass reads the position again and repeats the warp if the pointer has not
    // arrived. A pointer already at the centre is left alone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int mx = 0;
        int my = 0;
        SDL_GetMouseState(&mx, &my);
        if (mx != cx || my != cy)
            SDL_WarpMouse(static_cast<Uint16>(std::max(cx, 0)), static_cast<Uint16>(std::max(cy, 0)));
    }
}

bool Observer::mouseMotion(int, int)
{
    if (!mActive)
        return false;
    // The event's own offsets are ignored; the distance from the centre counts. Recentring
    // afterwards keeps the same offset from being applied twice.
    int mx = 0;
    int my = 0;
    SDL_GetMouseState(&mx, &my);
    int cx = 0;
    int cy = 0;
    screenCentre(cx, cy);
    turnByPointerOffset(mx - cx, my - cy);
    centrePointer();
    return true;
}

void Observer::activate()
{
    if (mActive)
        return;
    // Asked before mActive is set, because the context names the observer itself once it is
    // active.
    const Camera* const active = cameraContext().getActiveCamera();
    if (active && active != this) {
        mEye = active->getEye();
        GLVector3<double> d = active->getLookAt() - active->getEye();
        // Recovers the angles from the other camera's view: d = (0, 0.6, -0.8) gives yaw 90 and
        // pitch about 53. An eye equal to its target leads to NaN, which the check below turns
        // into zero angles.
        d /= d.length();
        mYaw = std::atan2(d.y, d.x) * 180.0 / kPi;
        mPitch = std::asin(-d.z) * 180.0 / kPi;
        if (std::isnan(mYaw) || std::isnan(mPitch)) {
            mYaw = 0.0;
            mPitch = 0.0;
            gLog.warning() << "isnan in camera encountered" << std::endl;
        }
    } else {
        mEye = GLVector3<double>(100, 100, 250);
        mYaw = 0.0;
        mPitch = 0.0;
    }
    mActive = true;
    mSpeed = 0.0;
    if (!cameraContext().isInGameMenuOpen())
        centrePointer();
    cameraContext().registerAcceptor(this);
    // Needs mActive set and the speed at 0: it computes the target and up direction without flying
    // off. It may also deactivate at once if the player has a tank, so the acceptor is registered
    // first.
    tick();
    refreshProjection();
}

void Observer::deactivate()
{
    if (!mActive)
        return;
    mActive = false;
    cameraContext().removeAcceptor(this);
}

Tracer::Tracer()
{
    mEye = GLVector3<double>(30, 30, 120);
    mTarget = GLVector3<double>(128, 128, 60);
    mUp = GLVector3<double>(0, 0, 1);
    setPeriod(10.0);
}

void Tracer::setParameters(double zplus, double distance, double refZplus, double refDistance)
{
    mZplus = zplus;
    mDistance = distance;
    mRefZplus = refZplus;
    mRefDistance = refDistance;
}

void Tracer::cleanUp()
{
    mTargetEntity = nullptr;
}

// Writes the outputs only when it succeeds. With the default parameters, a tank at (100, 100, 10)
// aiming along +x puts the eye at (20, 100, 30) and the target at (400, 100, -20), before the
// terrain limits; the negative distance is what places the eye behind.
bool Tracer::computePose(GLVector3<double>& eye, GLVector3<double>& target) const
{
    if (!mTargetEntity)
        return false;
    CameraContext& context = cameraContext();
    GLVector3<double> dir;
    if (!context.getAimDirection(dir) || dir.length() == 0.0)
        return false;
    dir.normalize();

    const GLVector3<double>& position = mTargetEntity->getPosition();
    eye = position + dir * mDistance;
    eye.z += mZplus;
    const TerrainBase* const terrain = context.getTerrain();
    if (terrain)
        clampToTerrain(terrain, eye);
    const double ground = getTerrainHeight(terrain, eye.x, eye.y);
    if (ground + 5.0 > eye.z)
        eye.z = ground + 5.0;

    double pitchDegrees = 0.0;
    if (context.isMouseTargeting(pitchDegrees)) {
        // The target lies one unit from the eye along the pitched aim, with positive pitch looking
        // up here, opposite to the observer's.
        const float a = static_cast<float>(pitchDegrees * kPi / 180.0);
        target = eye + GLVector3<double>(dir.x * std::cos(a), dir.y * std::cos(a), std::sin(a));
    } else {
        target = position + dir * mRefDistance;
        target.z += mRefZplus;
    }
    return true;
}

void Tracer::advance(double elapsed, int32_t now)
{
    GLVector3<double> eye;
    GLVector3<double> target;
    if (computePose(eye, target)) {
        mEye = eye;
        mTarget = target;
    } else if (Observer* const observer = cameraContext().getObserver()) {
        observer->activate();
    }
    Task::advance(elapsed, now);
}

void Tracer::onEntityAdded(WorldEntity* entity)
{
    if (!entity || entity->getTypeCode() != kEntityTank)
        return;
    // Matches by id, so the player's tank must be set before this notification for the camera to
    // pick it up.
    Player* const local = cameraContext().getLocalPlayer();
    if (!local || !local->tank || local->tank->getId() != entity->getId())
        return;
    local->tank->setLocalAim(true);
    mTargetEntity = entity;
}

void Tracer::onEntityRemoved(WorldEntity* entity)
{
    // The entity is not owned; forgetting it here avoids a dangling pointer.
    if (entity == mTargetEntity)
        mTargetEntity = nullptr;
}
