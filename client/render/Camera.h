#pragma once

#include "client/app/InputAcceptor.h"
#include "client/render/Frustum.h"
#include "foundation/GLMatrix.h"
#include "foundation/GLVector3.h"
#include "foundation/Task.h"

class Camera;
class Observer;
class TerrainBase;
class WorldEntity;
struct Player;

// What the cameras need to know of the running game. The game client installs its own
// (setCameraContext); without one there is no local player, no terrain, no mouse aim and
// no input dispatcher, and the cameras still work in a plain, unclamped way.
class CameraContext {
public:
    virtual ~CameraContext() = default;
    virtual Player* getLocalPlayer() { return nullptr; }
    virtual const TerrainBase* getTerrain() { return nullptr; }
    // The observer while it is active, else the tracer; null outside a game.
    virtual Camera* getActiveCamera() { return nullptr; }
    virtual Observer* getObserver() { return nullptr; }
    // The aim in the ground plane (not normalised); false when there is none.
    virtual bool getAimDirection(GLVector3<double>& direction) { return false; }
    // True while mouse targeting is on; the pitch of the aim in degrees.
    virtual bool isMouseTargeting(double& pitchDegrees) { return false; }
    // The in-game GUI is started and its menu is open: the mouse belongs to the menu.
    virtual bool isInGameMenuOpen() { return false; }
    virtual void registerAcceptor(InputAcceptor* acceptor) {}
    virtual void removeAcceptor(InputAcceptor* acceptor) {}
};

void setCameraContext(CameraContext* context);
// Never null: a context that knows nothing when none is installed.
CameraContext& cameraContext();

// A pose (eye, point looked at, up direction) with the projection it is seen through and
// the view frustum that culling uses. The field of view is horizontal, in degrees.
class Camera {
public:
    Camera();
    virtual ~Camera() = default;

    // The entity the camera follows; none for a free camera.
    virtual WorldEntity* getTarget() { return nullptr; }
    virtual void clearTarget() {}
    virtual void reset();

    // Takes the screen's projection parameters over when they changed since the last time.
    void refreshProjection();
    // Loads the projection and view matrices into OpenGL.
    void apply();
    // Rebuilds the frustum from the projection copy and the pose.
    void updateFrustum();
    Frustum getFrustum() const { return mFrustum; }

    GLMatrix<double> projectionMatrix() const;
    GLMatrix<double> viewMatrix() const;

    const GLVector3<double>& getEye() const { return mEye; }
    const GLVector3<double>& getLookAt() const { return mTarget; }
    const GLVector3<double>& getUp() const { return mUp; }
    void setPose(const GLVector3<double>& eye, const GLVector3<double>& target, const GLVector3<double>& up);
    void setProjection(double fovx, double aspect, double near, double far);

protected:
    GLVector3<double> mEye;
    GLVector3<double> mTarget;
    GLVector3<double> mUp;
    Frustum mFrustum;
    double mFovx = 60.0;
    double mAspect = 4.0 / 3.0;
    double mNear = 1.0;
    double mFar = 2024.0;
    int mProjectionVersion = -1;
};

// The free spectator camera, flown with the mouse while the local player has no tank.
class Observer : public Camera, public Task, public InputAcceptor {
public:
    static constexpr int kNice = 8;

    Observer();

    void activate();
    void deactivate();
    void tick() override;
    bool mouseMotion(int dx, int dy) override;

    // Turns the view by a pointer offset from the screen centre, in pixels (y grows downwards).
    void turnByPointerOffset(int dx, int dy);

    bool isActive() const { return mActive; }
    double getYaw() const { return mYaw; }
    double getPitch() const { return mPitch; }
    void setAngles(double yaw, double pitch);
    // World units per step of 20 ms.
    double getSpeed() const { return mSpeed; }
    void setSpeed(double speed) { mSpeed = speed; }

private:
    // The ground height under a point, with the point kept on the heightmap's grid.
    double groundHeight(double x, double y) const;
    void centrePointer() const;

    double mYaw = 0.0;   // degrees about z
    double mPitch = 0.0; // degrees, positive looks down
    bool mActive = false;
    double mSpeed = 0.0;
};

// The chase camera: behind and above the local tank, looking along the aim, never below
// the ground.
class Tracer : public Camera, public Task {
public:
    Tracer();

    WorldEntity* getTarget() override { return mTargetEntity; }
    void clearTarget() override { mTargetEntity = nullptr; }
    // Follows the entity from now on (the game client's choice, or a test's).
    void follow(WorldEntity* entity) { mTargetEntity = entity; }

    void cleanUp() override;
    void advance(double elapsed, int32_t now) override;
    void onEntityAdded(WorldEntity* entity) override;
    void onEntityRemoved(WorldEntity* entity) override;

    // The pose for the followed entity; false without one or without an aim.
    bool computePose(GLVector3<double>& eye, GLVector3<double>& target) const;
    // The console command "camera".
    void setParameters(double zplus, double distance, double refZplus, double refDistance);

    double getZplus() const { return mZplus; }
    double getDistance() const { return mDistance; }
    double getRefZplus() const { return mRefZplus; }
    double getRefDistance() const { return mRefDistance; }

private:
    WorldEntity* mTargetEntity = nullptr;
    double mZplus = 20.0;
    double mDistance = -80.0;
    double mRefDistance = 300.0;
    double mRefZplus = -30.0;
};
