#pragma once

#include "client/app/Events.h"
#include "client/app/Frame.h"
#include "client/render/Camera.h"
#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "model/Game.h"

#include <memory>
#include <string>
#include <vector>

class GameGUI;
class InputAcceptor;
class InputDispatcher;
class KeyBindings;
class MouseMotion;
class ExplosionManager;
class NetworkManagerClient;
class Tank;

// The local tank's aim (degrees) and whether fire is held; read and written under its lock.
class YawPitchState {
public:
    void setAim(double yaw, double pitch);
    void getAim(double& yaw, double& pitch);
    void setFireHeld(bool held);
    bool isFireHeld();

private:
    Mutex mMutex;
    double mYaw = 0.0;
    double mPitch = 0.0;
    bool mFireHeld = false;
};

// The client's game: the shared game with the world and players it keeps up to date from
// the server's states, and the frame that runs one map. Commands that come from the server
// run with their own origin, so the client's command table can hold them to the few the
// server may send.
class GameClient : public Game, public Frame, public ClientEventTarget, public CameraContext {
public:
    static constexpr double kServerCommandBurst = 200.0;
    static constexpr double kServerCommandsPerSecond = 50.0;

    GameClient();
    ~GameClient() override;

    // Once per join.
    void init() override;
    // One map: returns when the map ends, the player leaves or the program quits.
    void run() override;
    void shutdown() override;
    void loadMap(const std::string& name) override;
    // Loads the map a server named, refusing (false, with the loader's error lines) a name
    // or file that is no map we can play, where loadMap would end the program.
    bool tryLoadMap(const std::string& name);
    void unloadMap() override;

    // A map also ends when the connection to the server broke.
    bool isRunning() override;
    void stop() override { endMap(); }

    void setNetwork(NetworkManagerClient* network) { mNetwork = network; }
    NetworkManagerClient* getNetwork() const { return mNetwork; }
    // The player of our connection id, when the slot is occupied.
    Player* getLocalPlayer() override;
    Tank* getLocalTank();
    YawPitchState& getYawPitch() { return mYawPitch; }
    int getStateOfGame() const { return mStateOfGame; }
    const std::vector<ConditionStatus>& getConditionStatuses() const { return mConditionStatuses; }

    Game& eventGame() override { return *this; }
    void setStateOfGame(int state) override { mStateOfGame = state; }
    void setConditionStatuses(const std::vector<ConditionStatus>& statuses) override;
    void startExplosion(int explosionId, const GLVector3<float>& position, const GLVector3<float>& normal) override;
    void queueServerCommand(const std::string& line) override;

    // What the cameras ask of the game.
    const TerrainBase* getTerrain() override;
    Camera* getActiveCamera() override;
    Observer* getObserver() override { return mObserver.get(); }
    bool getAimDirection(GLVector3<double>& direction) override;
    bool isInGameMenuOpen() override;
    bool isMouseTargeting(double& pitchDegrees) override;
    void registerAcceptor(InputAcceptor* acceptor) override;
    void removeAcceptor(InputAcceptor* acceptor) override;

    Tracer& getTracer() { return *mTracer; }
    // Mouse look and aiming.
    MouseMotion& getMouseMotion() { return *mMouseMotion; }
    // The HUD, message lines and score table.
    GameGUI* getGameGUI() const { return mGui.get(); }
    // The explosions of the running map; null outside a map.
    ExplosionManager* getExplosionManager() const { return mExplosions; }

private:
    static void setUpLighting();
    // Mouse look, targeting, the observer's pointer and any grab end with the game frame.
    void releaseMouse();

    std::unique_ptr<Tracer> mTracer;
    std::unique_ptr<Observer> mObserver;
    std::unique_ptr<GameGUI> mGui;
    std::unique_ptr<MouseMotion> mMouseMotion;
    NetworkManagerClient* mNetwork = nullptr;
    ExplosionManager* mExplosions = nullptr;
    YawPitchState mYawPitch;
    int mStateOfGame = 0;
    std::vector<ConditionStatus> mConditionStatuses;
    // Commands the server may have us run: a burst, then a few a second.
    KeyedRateLimit mServerCommandLimit{kServerCommandBurst, kServerCommandsPerSecond};
};

// A game's input: keys no other receiver consumes drive the tank through the network input
// of the bindings, which starts with nothing held, and fire is not held.
void startGameInput(InputDispatcher& input, KeyBindings& bindings, YawPitchState& aim);
// After the game frame keys drive nothing, and the mouse motion leaves the receivers.
void endGameInput(InputDispatcher& input, InputAcceptor* mouseMotion);

// Whether a map name the server sent may be loaded here: a plain relative name, without
// "..", that the data search finds.
bool isAcceptableMapName(const std::string& name);
