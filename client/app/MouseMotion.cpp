/*
 * Turns pointer movement into an aim and keeps the local tank pointed at the spot in the scene
 * under the pointer. Motions change yaw and pitch by the pointer's offset from the window centre,
 * while drawing converts the pointer position and the depth there into a world point. That point
 * is kept between frames, so each cycle can aim again from the last one drawn. Drawing has to come
 * while the scene's matrices and depth values are still in place.
 */
#include "client/app/MouseMotion.h"

#include "client/app/GameClient.h"
#include "client/app/VideoScreen.h"
#include "foundation/Settings.h"
#include "model/Tank.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>

MouseMotion::MouseMotion(GameClient* game) : InputAcceptor(kNice), mGame(game) {}

void MouseMotion::readPointer(int& x, int& y)
{
    SDL_GetMouseState(&x, &y);
}

void MouseMotion::warpPointer(int x, int y)
{
    // SDL can only warp within an existing video surface. Negative positions are raised to 0
    // first, since the cast to Uint16 would turn -1 into 65535.
    if (SDL_GetVideoSurface())
        SDL_WarpMouse(static_cast<Uint16>(std::max(x, 0)), static_cast<Uint16>(std::max(y, 0)));
}

void MouseMotion::showPointer(bool shown)
{
    if (SDL_GetVideoSurface())
        SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void MouseMotion::windowSize(int& width, int& height)
{
    width = gVideoScreen ? gVideoScreen->getWidth() : 0;
    height = gVideoScreen ? gVideoScreen->getHeight() : 0;
}

Tank* MouseMotion::localTank()
{
    return mGame ? mGame->getLocalTank() : nullptr;
}

void MouseMotion::centre(int& cx, int& cy)
{
    int width = 0;
    int height = 0;
    windowSize(width, height);
    // An unknown size counts as -1, which puts the centre at 0.
    cx = (width == 0 ? -1 : width) / 2;
    cy = (height == 0 ? -1 : height) / 2;
}

void MouseMotion::warpToCentre()
{
    int cx = 0;
    int cy = 0;
    centre(cx, cy);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int x = 0;
        int y = 0;
        readPointer(x, y);
        if (x != cx || y != cy)
            warpPointer(cx, cy);
    }
    mPointerX = cx;
    mPointerY = cy;
}

bool MouseMotion::mouseMotion(int, int)
{
    // The event's own deltas are ignored: the offset is measured from the pointer's absolute
    // position, which is why it must return to the centre after each turn.
    readPointer(mPointerX, mPointerY);
    int cx = 0;
    int cy = 0;
    centre(cx, cy);
    if (!mTargeting || (mPointerX == cx && mPointerY == cy))
        return true;
    const double dx = mPointerX - cx;
    // The turn grows faster than the offset but keeps its sign: at the default sensitivity, dx = 1
    // turns by 0.02 degrees and dx = 16 by 2 * 16 * 0.02 = 0.64. Moving right lowers the yaw,
    // which is counted anticlockwise and isn't wrapped at 360.
    mYaw -= std::pow(std::fabs(dx), 0.25) * dx * mYawSensitivity;
    const double dy = mPointerY - cy;
    // Window y grows downwards, so moving down lowers the pitch unless the setting inverts it.
    // Pitch is linear in the offset, unlike yaw.
    if (gSettings.getBool("invert_mouse"))
        mPitch += dy * mPitchSensitivity;
    else
        mPitch -= dy * mPitchSensitivity;
    mPitch = std::min(std::max(mPitch, -kPitchLimit), kPitchLimit);
    mPointerX = cx;
    mPointerY = cy;
    warpToCentre();
    return true;
}

void MouseMotion::reset()
{
    Task::reset();
    showPointer(false);
    int cx = 0;
    int cy = 0;
    centre(cx, cy);
    warpPointer(cx, cy);
    // The aim follows the pointer where it is now, not where a motion last left it: no motion
    // may come (the pointer was there already, or the free camera took it).
    mPointerX = cx;
    mPointerY = cy;
    mYaw = 0.0;
    mPitch = 0.0;
}

void MouseMotion::advance(double, int32_t)
{
    // The tank may have moved since the last draw, so the aim is worked out again from the stored
    // point. Without a tank the reach flag keeps its last value.
    if (Tank* const tank = localTank())
        mOutOfReach = !tank->aimAt(mPointerPoint);
}

void MouseMotion::onEntityAdded(WorldEntity* entity)
{
    // Only the arrival of the player's own tank starts the aim afresh; other entities leave it
    // alone.
    Tank* const tank = localTank();
    if (tank && static_cast<WorldEntity*>(tank) == entity)
        reset();
}

void MouseMotion::draw()
{
    // The point under the pointer where the crosshair is drawn, wherever a warp or a motion
    // another receiver took put it.
    readPointer(mPointerX, mPointerY);
    glFlush();
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // OpenGL counts rows from the bottom, SDL from the top: in a viewport 600 high, pointer row 0
    // becomes 599 and row 599 becomes 0.
    const GLint windowY = viewport[3] - mPointerY - 1;
    GLfloat depth = 1.0f;
    glReadPixels(mPointerX, windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    GLdouble x = 0.0;
    GLdouble y = 0.0;
    GLdouble z = 0.0;
    // When the matrices can't be inverted the unprojection fails, and the previous point stays in
    // use.
    if (gluUnProject(mPointerX, windowY, depth, modelview, projection, viewport, &x, &y, &z) == GL_TRUE)
        mPointerPoint = GLVector3<double>(x, y, z);
    if (Tank* const tank = localTank())
        mOutOfReach = !tank->aimAt(mPointerPoint);
}

void MouseMotion::setTargeting(bool on)
{
    // Switching on twice must not recentre the pointer or overwrite a yaw the player has already
    // turned.
    if (on == mTargeting)
        return;
    mTargeting = on;
    if (!on)
        return;
    warpToCentre();
    if (Tank* const tank = localTank()) {
        // Targeting starts from the tank's present heading, so the aim doesn't jump: a forward
        // axis of (0, 1, 0) gives a yaw of 90 degrees.
        const GLVector3<double> heading = tank->getOrientation().rotate(GLVector3<double>(1.0, 0.0, 0.0));
        mYaw = static_cast<float>(std::atan2(heading.y, heading.x) * 180.0 / M_PI);
        mPitch = 0.0;
    }
}

void MouseMotion::setSensitivity(double yaw, double pitch)
{
    mYawSensitivity = yaw;
    mPitchSensitivity = pitch;
}

void MouseMotion::getAimOrientation(GLQuaternion& orientation)
{
    Tank* const tank = localTank();
    if (!tank)
        return;
    // Pitch has no part in this rotation, so with targeting on the aim direction is level.
    if (mTargeting)
        orientation = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0.0, 0.0, 1.0), mYaw);
    else
        orientation = tank->getOrientation();
}

void MouseMotion::getAimDirection(GLVector3<double>& direction)
{
    GLQuaternion orientation;
    getAimOrientation(orientation);
    direction = orientation.rotate(GLVector3<double>(1.0, 0.0, 0.0));
    // Dropping z shortens the vector when the tank is tilted: nose up by 60 degrees, about 0.5 of
    // its length remains.
    direction.z = 0.0;
}
