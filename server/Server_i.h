#pragma once

#include "foundation/Mutex.h"
#include "model/Player.h"
#include "protocol/RemoteInterfaces.h"
#include "server/defence/PlayerCallRate.h"

#include <atomic>
#include <memory>

class PendingAim;
class RemoteCallSink;
struct QueuedCall;

// One joined player's object, through which his client sends input, aim and commands. Once
// the player is dropped the servant stays registered with the ORB but ignores every call.
//
// No call an honest client makes is refused, whatever its frame rate, and no client can
// queue more for the game than the game takes: commands and button changes are counted
// against the player's own rates, whose buckets a human player never empties; the
// aim waits in one place where a newer aim replaces it until the game takes the newest, and
// never overtakes a button change; a request for the game's information waits at most once,
// and one answer serves the requests made meanwhile; leaving is queued once.
class Server_i : public POA_Server {
public:
    // The rates are the player's own, kept by his host (HostCallRates); without them the
    // player has fresh ones, from the settings.
    Server_i(const PlayerKey& player, RemoteCallSink& sink, std::shared_ptr<PlayerCallRate> rate = nullptr);

    void disconnect() override;
    void sendCommand(const char* commandLine) override;
    // Aim values that are not finite reach the game as NaN, which the tank ignores.
    void sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch) override;
    void gameInfoRequest() override;
    void sendYawPitch(CORBA::Double yaw, CORBA::Double pitch) override;

    // Called on the game thread when the player is dropped; the ORB's threads read the flag.
    void deactivate() { mActive = false; }
    bool isActive() const { return mActive; }
    int getPlayerIndex() const { return mPlayer.index; }

private:
    const PlayerKey mPlayer;
    std::atomic<bool> mActive{true};
    std::atomic<bool> mLeaving{false};
    RemoteCallSink& mSink;
    const std::shared_ptr<PlayerCallRate> mRate;
    // Held while a call is handed to the sink with what waits of it, so that a button change
    // and the aims around it reach the game in the order they came.
    Mutex mQueueMutex;
    std::weak_ptr<PendingAim> mWaitingAim;
    std::weak_ptr<QueuedCall> mWaitingInfoRequest;
};
