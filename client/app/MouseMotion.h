#pragma once

#include "client/app/InputAcceptor.h"
#include "client/render/Layer.h"
#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"
#include "foundation/Task.h"

class GameClient;
class Tank;

// Mouse look and aiming while a game runs. With targeting on, the pointer is held at the
// centre of the window: every movement away from it turns the yaw and pitch of the aim and
// the pointer goes back. After the scene is drawn, the point under the pointer is read from
// the depth buffer and the local tank aims at it.
class MouseMotion : public InputAcceptor, public Task, public Layer {
public:
    static constexpr int kNice = 9;
    static constexpr double kDefaultYawSensitivity = 0.02;
    static constexpr double kDefaultPitchSensitivity = 0.003;
    static constexpr double kPitchLimit = 80.0;

    // The game gives the local tank; without one there is nothing to aim.
    explicit MouseMotion(GameClient* game = nullptr);

    // Consumes every motion; turns the aim only while targeting is on.
    bool mouseMotion(int dx, int dy) override;

    // Hides the pointer, centres it and zeroes yaw and pitch.
    void reset() override;
    // Runs on every cycle: the local tank aims at the point under the pointer.
    void advance(double elapsed, int32_t now) override;
    void onEntityAdded(WorldEntity* entity) override;
    // Reads the point under the pointer (where the crosshair is drawn) from the depth buffer.
    void draw() override;
    // 3D drawing: the scene's projection stays.
    void setupView() override {}

    void setTargeting(bool on);
    bool isTargeting() const { return mTargeting; }
    void setSensitivity(double yaw, double pitch);
    double getYawSensitivity() const { return mYawSensitivity; }
    double getPitchSensitivity() const { return mPitchSensitivity; }
    double getYaw() const { return mYaw; }
    double getPitch() const { return mPitch; }
    bool isOutOfReach() const { return mOutOfReach; }
    const GLVector3<double>& getPointerPoint() const { return mPointerPoint; }
    int getPointerX() const { return mPointerX; }
    int getPointerY() const { return mPointerY; }

    // Targeting on: the rotation about z by the yaw; off: the local tank's orientation.
    // Without a local tank the output stays as it was.
    void getAimOrientation(GLQuaternion& orientation);
    // (1, 0, 0) turned by the aim orientation, flat (z = 0, not normalised).
    void getAimDirection(GLVector3<double>& direction);

protected:
    // The pointer and the window; tests replace them.
    virtual void readPointer(int& x, int& y);
    virtual void warpPointer(int x, int y);
    virtual void showPointer(bool shown);
    virtual void windowSize(int& width, int& height);
    virtual Tank* localTank();

private:
    void centre(int& cx, int& cy);
    // Puts the pointer back to the centre when it is elsewhere, twice (SDL may report the
    // old position once more after a warp).
    void warpToCentre();

    GameClient* mGame;
    double mYaw = 0.0;
    double mPitch = 0.0;
    double mYawSensitivity = kDefaultYawSensitivity;
    double mPitchSensitivity = kDefaultPitchSensitivity;
    bool mTargeting = false;
    bool mOutOfReach = false;
    int mPointerX = 0;
    int mPointerY = 0;
    GLVector3<double> mPointerPoint;
};
