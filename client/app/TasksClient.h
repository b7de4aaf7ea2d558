#pragma once

#include "foundation/Task.h"

#include <vector>

class EventQueue;
class GameClient;
class Layer;

// Applies every event received so far, one at a time and each outside the queue's lock, so
// that the network thread can queue the next state meanwhile.
class TaskApplyServerChanges : public Task {
public:
    explicit TaskApplyServerChanges(EventQueue& queue) : mQueue(queue) {}
    void advance(double elapsed, int32_t now) override;

private:
    EventQueue& mQueue;
};

// Moves every entity to its newest point on every turn and keeps the aim record in step
// with the local tank.
class TaskSimulation : public Task {
public:
    explicit TaskSimulation(GameClient& game) : mGame(game) {}
    void update(int32_t now) override;

private:
    GameClient& mGame;
};

// Sends the local tank's aim ten times a second, and fifty times a second while fire is held,
// so that the shots leave where the player sees the gun point. Not on every frame: a fast
// machine draws hundreds a second, more than the server's game loop takes in (it applies the
// newest aim once a cycle), and an older server counts aims against the rate of the player's
// buttons, of which they would take all.
class TaskSendYawPitch : public Task {
public:
    static constexpr double kInterval = 100.0;
    static constexpr double kHeldFireInterval = 20.0;

    explicit TaskSendYawPitch(GameClient& game) : mGame(game) {}
    void reset() override;
    void advance(double elapsed, int32_t now) override;
    // Our own tank keeps the aim the player sets instead of the received one.
    void onEntityAdded(WorldEntity* entity) override;

private:
    GameClient& mGame;
    double mAccumulated = 0.0;
};

// Leaves a server that makes no progress: one that went silent or stopped, one whose missing
// state never comes, and one that broke a bound of what we take. The game then ends as on a
// lost connection.
class TaskWatchServer : public Task {
public:
    static constexpr int kStallMilliseconds = 6000;
    static constexpr double kCheckInterval = 250.0;

    explicit TaskWatchServer(GameClient& game);
    void reset() override;
    void tick() override;

private:
    GameClient& mGame;
};

// Draws one frame per turn: the layers in order, then the swap.
class TaskRender : public Task {
public:
    void reset() override;
    void cleanUp() override;
    void update(int32_t now) override;

    void addLayer(Layer* layer) { mLayers.push_back(layer); }
    const std::vector<Layer*>& layers() const { return mLayers; }
    int framesDrawn() const { return mFrames; }

private:
    std::vector<Layer*> mLayers;
    int mFrames = 0;
};
