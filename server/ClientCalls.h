#pragma once

#include "protocol/RemoteInterfaces.h"
#include "server/SendThread.h"

#include <atomic>
#include <memory>
#include <string>

// The calls to clients (connect answer, game information, game states), made on a send
// thread of their own so that the game thread never waits on a client: a slow or dead
// client delays only the calls queued behind his own. A call that fails is noted; the game
// thread sees it and drops the player. Nothing more is called after a failure, and the
// failure is logged once, at most once a while per kind of call and host (a host that joins
// again and again with a client that never answers costs one line a while, not one a join).
class ClientCalls {
public:
    // Calls beyond this many waiting are not queued: a client that asks faster than he
    // answers gets no more.
    static constexpr int kMaxWaitingCalls = 8;

    // The host is the client's, for the log; empty when not known.
    explicit ClientCalls(std::string host = std::string());
    // Stops the thread, waiting for a call under way (at most the call time-out).
    ~ClientCalls();
    ClientCalls(const ClientCalls&) = delete;
    ClientCalls& operator=(const ClientCalls&) = delete;

    // False when the system cannot create the thread.
    bool start();
    // Nothing more is called: waiting calls are dropped, one under way ends by itself.
    void close();
    // True until the send thread has ended (once closed, at the end of a call under way).
    bool isServing() const { return mThread.isRunning(); }

    // Each is false when the call was not queued (too many waiting, or closed).
    bool connectCallback(Client_ptr client, Server_ptr server, int playerId, const std::string& text);
    bool gameInfo(Client_ptr client, const std::string& mapName, int playerId);
    // One game state at a time: false while the previous one is still on its way.
    bool gameState(Client_ptr client, std::unique_ptr<NETGameState> state, int playerId);
    bool isStateOnItsWay() const { return mStateOnItsWay; }
    // A call failed: the client cannot be reached.
    bool hasFailed() const { return mFailed; }
    // No call is waiting or under way.
    bool isIdle() const { return mWaiting == 0; }
    // The client answered the connect callback that let him in.
    bool connectAnswered() const { return mConnectAnswered; }

private:
    friend class ClientCallJob;
    friend class GameStateJob;
    bool queue(std::unique_ptr<SendJob> job);

    const std::string mHost;
    // Declared before the queue, whose jobs touch them when they go.
    std::atomic<int> mWaiting{0};
    std::atomic<bool> mStateOnItsWay{false};
    std::atomic<bool> mFailed{false};
    std::atomic<bool> mConnectAnswered{false};
    std::atomic<bool> mClosed{false};
    JobQueue mQueue;
    SendThread mThread;
};

// The calls of a player who is gone. They stop at once, but a call under way ends only at its
// own time: until then they are kept, so that the game thread never waits for it.
void retireClientCalls(std::unique_ptr<ClientCalls> calls);
// Frees the retired calls whose thread has ended; with wait, all of them.
void reapClientCalls(bool wait);
// Forgets which failures were logged lately, so that the next of each kind and host is logged.
void forgetClientCallFailures();
