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

// Sends the local tank's aim ten times a second, and on every turn while fire is held.
class TaskSendYawPitch : public Task {
public:
    static constexpr double kInterval = 100.0;

    explicit TaskSendYawPitch(GameClient& game) : mGame(game) {}
    void reset() override;
    void advance(double elapsed, int32_t now) override;
    // Our own tank keeps the aim the player sets instead of the received one.
    void onEntityAdded(WorldEntity* entity) override;

private:
    GameClient& mGame;
    double mAccumulated = 0.0;
};

// Notices a server that went silent: after a few seconds without a state it asks the
// server whether it is still there, so a vanished server ends the game even when the
// player sends nothing.
class TaskWatchServer : public Task {
public:
    static constexpr int kSilenceMilliseconds = 3000;
    static constexpr double kCheckInterval = 1000.0;

    explicit TaskWatchServer(GameClient& game);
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
