#include "client/app/GameClient.h"

#include "client/app/ApplicationClient.h"
#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/app/MouseMotion.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerInput.h"
#include "client/app/TasksClient.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GameGUI.h"
#include "client/gui/InfoLayer.h"
#include "client/render/ExplosionManager.h"
#include "client/render/LayerGame.h"
#include "client/render/TerrainTexturing.h"
#include "client/sound/TaskSound.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/LoadCheck.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"
#include "model/Landscape.h"
#include "model/Tank.h"
#include "model/TerrainBase.h"
#include "model/World.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cmath>
#include <new>

void YawPitchState::setAim(double yaw, double pitch)
{
    MutexLock lock(mMutex);
    mYaw = yaw;
    mPitch = pitch;
}

void YawPitchState::getAim(double& yaw, double& pitch)
{
    MutexLock lock(mMutex);
    yaw = mYaw;
    pitch = mPitch;
}

void YawPitchState::setFireHeld(bool held)
{
    MutexLock lock(mMutex);
    mFireHeld = held;
}

bool YawPitchState::isFireHeld()
{
    MutexLock lock(mMutex);
    return mFireHeld;
}

void startGameInput(InputDispatcher& input, KeyBindings& bindings, YawPitchState& aim)
{
    {
        // Nothing is held when a game starts, whatever was held when the last one ended.
        MutexLock lock(input.getMutex());
        bindings.getInputToNetwork().resetStates();
        input.setDefaultAcceptor(&bindings.getInputToNetwork());
    }
    aim.setFireHeld(false);
}

void endGameInput(InputDispatcher& input, InputAcceptor* mouseMotion)
{
    MutexLock lock(input.getMutex());
    input.setDefaultAcceptor(nullptr);
    if (mouseMotion)
        input.removeAcceptor(mouseMotion);
}

bool isAcceptableMapName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    for (const char character : name) {
        if (static_cast<unsigned char>(character) < 0x20)
            return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return fileExists(locateFile(name));
}

GameClient::GameClient()
{
    mTracer.reset(new (std::nothrow) Tracer);
    mObserver.reset(new (std::nothrow) Observer);
    mGui.reset(new (std::nothrow) GameGUI(*this));
    mMouseMotion.reset(new (std::nothrow) MouseMotion(this));
    if (!mTracer || !mObserver || !mGui || !mMouseMotion)
        dieWithError("new error");
}

GameClient::~GameClient()
{
    // The tasks of a map are gone by now; nothing may tell them of the world's end.
    detachTasks();
    if (&cameraContext() == this)
        setCameraContext(nullptr);
}

void GameClient::init()
{
    Game::init();
    // A pause belongs to the server that ordered it, not to the next one we join.
    gGameClock.setPause(false);
    mStateOfGame = 0;
    mConditionStatuses.clear();
    // Commands meant for the game they were set for (a local server's password among them)
    // must not reach the next server the player joins.
    gSettings.set("game_init_commands", "");
    if (SDL_GetVideoSurface()) {
        setUpLighting();
        // The HUD draws with GL: it starts once per join, where there is a window.
        mGui->reset();
    }
}

void GameClient::setUpLighting()
{
    glShadeModel(GL_SMOOTH);
    const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat diffuse[] = {0.9f, 0.9f, 0.9f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
}

void GameClient::loadMap(const std::string& name)
{
    Game::loadMap(name);
    Landscape& landscape = *mWorld->getLandscape();
    // Objects given without a height stand on the terrain, so it comes first.
    if (!createVisualTerrain(landscape, mMapParams))
        dieWithError("Can't initialize terrain!");
    checkLoadWanted();
    landscape.loadStaticObjects(mMapPath);
}

bool GameClient::tryLoadMap(const std::string& name)
{
    if (!isAcceptableMapName(name)) {
        gLog.error() << "Unable to find/open file wit map: " << sanitizeText(name, 256) << std::endl;
        return false;
    }
    try {
        // Whatever the file holds, a broken map is the server's fault, not a reason to end.
        FatalErrorTrap trap;
        loadMap(name);
        return true;
    } catch (const FatalErrorTrapped&) {
        gLog.error() << "Refusing the server's map " << sanitizeText(name, 256) << std::endl;
    } catch (const LoadAbandoned&) {
        gLog.info() << "The load of map " << sanitizeText(name, 256) << " was given up." << std::endl;
    }
    // What the failed load left behind goes; the world itself lives on until the join ends.
    if (mWorld)
        mWorld->resetLandscape();
    return false;
}

bool GameClient::isRunning()
{
    return !isMapEnded() && (!mNetwork || mNetwork->isConnected());
}

void GameClient::unloadMap()
{
    mTracer->clearTarget();
}

void GameClient::run()
{
    setMapEnded(false);
    setCameraContext(this);

    ApplicationClient* const application = getAppClient();
    InputDispatcher* const input = application->getInputDispatcher();
    startGameInput(*input, *application->getKeyBindings(), mYawPitch);

    TaskSound sound;
    TaskRender render;
    TaskSimulation simulation(*this);
    TaskApplyServerChanges applyServerChanges(mEventQueue);
    TaskSendYawPitch sendYawPitch(*this);
    TaskWatchServer watchServer(*this);
    LayerGame scene(*this);
    render.addLayer(&scene);
    render.addLayer(mMouseMotion.get());
    ExplosionManager explosions;
    explosions.setSoundPlayer([&sound](int type, const GLVector3<double>& position) {
        if (sound.isStarted())
            sound.playExplosion(type, position);
    });
    render.addLayer(&explosions);
    mExplosions = &explosions;
    if (mGui->isStarted())
        render.addLayer(mGui.get());
    // The console goes over everything else.
    render.addLayer(application->getConsole());

    mTaskManager.addTask(&applyServerChanges);
    mTaskManager.addTask(&simulation);
    mTaskManager.addTask(&sendYawPitch);
    mTaskManager.addTask(&watchServer);
    mTaskManager.addTask(&explosions);
    mTaskManager.resetTasks();
    render.reset();

    // Each turn runs: the application's tasks, the HUD, mouse targeting, the cameras, the
    // drawing and 3D sound, so the HUD and the aim are those of the frame that is drawn.
    TaskManager* const applicationTasks = application->getTaskManager();
    mTaskManager.addTask(applicationTasks);
    // Added after the reset of the others: the GUI is reset once per join, not per map.
    if (mGui->isStarted())
        mTaskManager.addTask(mGui.get());
    mMouseMotion->reset();
    input->registerAcceptor(mMouseMotion.get());
    mTaskManager.addTask(mMouseMotion.get());

    mTracer->Camera::reset();
    mObserver->Camera::reset();
    if (mObserver->isActive())
        mObserver->deactivate();
    mTaskManager.addTask(mTracer.get());
    mTaskManager.addTask(mObserver.get());
    mTaskManager.addTask(&render);
    sound.addWhenEnabled(mTaskManager);
    if (mGui->isStarted())
        mGui->createInGameMenu();

    gGameClock.setInGame(true);
    application->runFrame(*this, mTaskManager);
    gGameClock.setInGame(false);
    mGui->destroyInGameMenu();

    endGameInput(*input, mMouseMotion.get());
    releaseMouse();

    mTaskManager.removeTask(applicationTasks);
    // The GUI lives on to the next map of this join: clearing the tasks must not clean it up.
    mTaskManager.removeTask(mGui.get());
    // The mouse motion is the game client's: it outlives the frame.
    mTaskManager.removeTask(mMouseMotion.get());
    mTaskManager.clear();
    mExplosions = nullptr;
}

void GameClient::releaseMouse()
{
    // However the game ended (left, lost, kicked, quit), the menus below get a free pointer:
    // nothing may keep pulling it to the centre or holding it in the window.
    mMouseMotion->setTargeting(false);
    if (mObserver->isActive())
        mObserver->deactivate();
    if (SDL_GetVideoSurface())
        SDL_WM_GrabInput(SDL_GRAB_OFF);
}

void GameClient::shutdown()
{
    mGui->cleanUp();
    mEventQueue.clear();
    Game::shutdown();
    mEventQueue.clear();
}

Player* GameClient::getLocalPlayer()
{
    if (!mNetwork)
        return nullptr;
    const int id = mNetwork->getConnectionId();
    return isValidPlayer(id) ? getPlayer(id) : nullptr;
}

bool GameClient::isInGameMenuOpen()
{
    return mGui->isInGameMenuOpen();
}

Tank* GameClient::getLocalTank()
{
    Player* const player = getLocalPlayer();
    return player ? player->tank : nullptr;
}

void GameClient::setConditionStatuses(const std::vector<ConditionStatus>& statuses)
{
    mConditionStatuses = statuses;
    if (mGui->isStarted())
        mGui->getInfoLayer()->setConditions(statuses);
}

const TerrainBase* GameClient::getTerrain()
{
    return mWorld && mWorld->getLandscape() ? mWorld->getLandscape()->getTerrain() : nullptr;
}

Camera* GameClient::getActiveCamera()
{
    if (mObserver->isActive())
        return mObserver.get();
    return mTracer.get();
}

bool GameClient::getAimDirection(GLVector3<double>& direction)
{
    if (!getLocalTank())
        return false;
    mMouseMotion->getAimDirection(direction);
    return true;
}

bool GameClient::isMouseTargeting(double& pitchDegrees)
{
    if (!mMouseMotion->isTargeting())
        return false;
    pitchDegrees = mMouseMotion->getPitch();
    return true;
}

void GameClient::registerAcceptor(InputAcceptor* acceptor)
{
    if (gAppClient && gAppClient->getInputDispatcher())
        gAppClient->getInputDispatcher()->registerAcceptor(acceptor);
}

void GameClient::removeAcceptor(InputAcceptor* acceptor)
{
    if (gAppClient && gAppClient->getInputDispatcher())
        gAppClient->getInputDispatcher()->removeAcceptor(acceptor);
}

void GameClient::startExplosion(int explosionId, const GLVector3<float>& position, const GLVector3<float>& normal)
{
    // A projectile type without an explosion for this kind of hit shows nothing.
    if (!mExplosions || explosionId < 0)
        return;
    gLog.debug() << "Explosion " << explosionId << " at " << position.x << " " << position.y << " " << position.z
                 << std::endl;
    mExplosions->addExplosion(explosionId, position, normal);
}

void GameClient::queueServerCommand(const std::string& line)
{
    // Chat and console lines go to the screen and the log: a flood of them is cut down to
    // what a reader could follow. The map change and the pause always pass.
    const bool alwaysPasses = line == "reconnect" || line.compare(0, 6, "pause ") == 0;
    if (!alwaysPasses && !mServerCommandLimit.take("commands", platform::ticks())) {
        int notLogged = 0;
        if (admitServerFault("commands flood", notLogged))
            gLog.warning() << "Too many commands from the server; dropping some." << notLoggedNote(notLogged)
                           << std::endl;
        return;
    }
    if (gApplication && gApplication->getCommander())
        gApplication->getCommander()->enqueue(line, kServerCommandOrigin);
}
