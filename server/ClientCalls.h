#pragma once

#include "protocol/RemoteInterfaces.h"
#include "server/SendThread.h"

#include <atomic>
#include <memory>
#include <string>

// The calls to clients (connect answer, game information, game states), made on a send
// thread of their own so that the game thread never waits on a client: a slow or dead
// client delays only the calls queued behind his own. A call that fails is noted; the game
// thread sees it and drops the player.
class ClientCalls {
public:
    // Calls beyond this many waiting are not queued: a client that asks faster than he
    // answers gets no more.
    static constexpr int kMaxWaitingCalls = 8;

    ClientCalls();
    // Stops the thread, waiting for a call under way (at most the call time-out).
    ~ClientCalls();
    ClientCalls(const ClientCalls&) = delete;
    ClientCalls& operator=(const ClientCalls&) = delete;

    // False when the system cannot create the thread.
    bool start();
    // Nothing more is called: waiting calls are dropped, one under way ends by itself.
    void close();
    // True while a call is under way on the thread.
    bool isCalling() const { return mCalling; }

    // Each is false when the call was not queued (too many waiting, or closed).
    bool connectCallback(Client_ptr client, Server_ptr server, int playerId, const std::string& text);
    bool gameInfo(Client_ptr client, const std::string& mapName, int playerId);
    // One game state at a time: false while the previous one is still on its way.
    bool gameState(Client_ptr client, std::unique_ptr<NETGameState> state, int playerId);
    bool isStateOnItsWay() const { return mStateOnItsWay; }
    // A call failed: the client cannot be reached.
    bool hasFailed() const { return mFailed; }

private:
    friend class ClientCallJob;
    friend class GameStateJob;
    bool queue(std::unique_ptr<SendJob> job);

    // Declared before the queue, whose jobs touch them when they go.
    std::atomic<int> mWaiting{0};
    std::atomic<bool> mCalling{false};
    std::atomic<bool> mStateOnItsWay{false};
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mClosed{false};
    JobQueue mQueue;
    SendThread mThread;
};

// The calls of a player who is gone. One that is still calling his client is kept until the
// call ends, so that the game thread does not wait for it; the others stop at once.
void retireClientCalls(std::unique_ptr<ClientCalls> calls);
// Frees the retired calls whose call has ended; with wait, all of them.
void reapClientCalls(bool wait);
