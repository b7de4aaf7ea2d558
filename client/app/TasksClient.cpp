/*
 * Does the client's recurring work: applying queued server events, moving entities, sending the
 * aim, watching for a stalled server and drawing a frame. The tasks do not call each other; they
 * meet through the event queue and the GameClient. Its world, local tank, local player and network
 * can each be absent, so those pointers are tested before use.
 */
#include "client/app/TasksClient.h"

#include "client/app/FrameProfile.h"
#include "client/app/GameClient.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerInput.h"
#include "client/app/VideoScreen.h"
#include "client/render/Layer.h"
#include "foundation/Platform.h"
#include "model/CommonEntity.h"
#include "model/EventQueue.h"
#include "model/Tank.h"
#include "model/World.h"

#include <GL/gl.h>
#include <SDL.h>

void TaskApplyServerChanges::advance(double, int32_t)
{
    // A flood is spread over the frames, which go on meanwhile.
    for (size_t applied = 0; applied < kMaxEventsPerFrame; ++applied) {
        // The event now belongs to this loop and is destroyed once applied. With 5000 waiting and
        // none added, three turns take 2000, 2000 and 1000.
        std::unique_ptr<Event> event = mQueue.pop();
        if (!event)
            return;
        event->apply();
    }
}

void TaskSimulation::update(int32_t now)
{
    World* const world = mGame.getWorld();
    if (!world)
        return;
    for (WorldEntity* entity : world->getEntities()) {
        entity->applyHistoryPoint(now);
        entity->updatePublicInfo(now);
    }
    // This comes after the loop, so the record gets the aim the tank has once this turn's point is
    // applied.
    if (Tank* const tank = mGame.getLocalTank())
        mGame.getYawPitch().setAim(tank->getTurretYaw(), tank->getGunPitch());
}

void TaskSendYawPitch::reset()
{
    Task::reset();
    mAccumulated = 0.0;
    setPeriod(kInterval);
}

void TaskSendYawPitch::advance(double elapsed, int32_t)
{
    mAccumulated += elapsed;
    // The interval is chosen anew on each call: with 30 ms gathered, pressing fire makes the aim
    // due at once, since 30 exceeds 20.
    const double interval = mGame.getYawPitch().isFireHeld() ? kHeldFireInterval : kInterval;
    if (mAccumulated < interval)
        return;
    Tank* const tank = mGame.getLocalTank();
    if (tank && mGame.getNetwork())
        mGame.getNetwork()->sendYawPitch(tank->getTurretYaw(), tank->getGunPitch());
    // Time beyond the interval is dropped, so a 250 ms frame leads to one message, not two. It is
    // dropped even when there was no tank or network to send with.
    mAccumulated = 0.0;
}

void TaskSendYawPitch::onEntityAdded(WorldEntity* entity)
{
    if (!entity || entity->getTypeCode() != kEntityTank)
        return;
    Player* const player = mGame.getLocalPlayer();
    // The player's tank pointer must already be set when this is called, or the new tank is not
    // recognised as our own.
    if (player && player->tank == entity)
        static_cast<Tank*>(entity)->setLocalAim(true);
}

TaskWatchServer::TaskWatchServer(GameClient& game) : mGame(game)
{
    setPeriod(kCheckInterval);
}

void TaskWatchServer::reset()
{
    Task::reset();
    // Loading the map took its own time; the wait for progress starts with the map.
    if (NetworkManagerClient* const network = mGame.getNetwork())
        network->getReceiver().restartProgressClock();
}

void TaskWatchServer::tick()
{
    NetworkManagerClient* const network = mGame.getNetwork();
    if (!network || !network->isConnected())
        return;
    NetworkReceiverClient& receiver = network->getReceiver();
    const std::string fault = receiver.fault();
    if (!fault.empty()) {
        network->dropConnection(fault);
        return;
    }
    const int64_t stalled = tickSpan(receiver.lastProgressTick(), platform::ticks());
    // With 6400 ms stalled and state 41 processed last, the reason names 6 s and state 42.
    if (stalled > kStallMilliseconds)
        network->dropConnection("no game state for " + std::to_string(stalled / 1000) + " s (waiting for state " +
                                std::to_string(receiver.lastProcessed() + 1) + ")");
}

void TaskRender::reset()
{
    Task::reset();
    mFrames = 0;
}

void TaskRender::cleanUp()
{
    // The list holds plain pointers, so the layers themselves are not deleted here.
    mLayers.clear();
}

void TaskRender::update(int32_t)
{
    // Without a window (tests of the game alone) there is nothing to draw on.
    if (!gVideoScreen || !SDL_GetVideoSurface())
        return;
    // All layers prepare before the first one draws.
    for (Layer* layer : mLayers)
        layer->prepare();
    gVideoScreen->set3DMode();
    glClearColor(0.3f, 0.6f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (Layer* layer : mLayers)
        layer->draw();
    {
        const frameprofile::Scope measured(frameprofile::kSwap);
        SDL_GL_SwapBuffers();
    }
    ++mFrames;
    gVideoScreen->frameDrawn();
    frameprofile::endFrame();
}
