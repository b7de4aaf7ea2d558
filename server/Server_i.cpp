/*
 * Turns a client's remote calls into calls on the sink, dropping those that come after
 * deactivation. Commands and button changes must first be granted by the player's rate; aims and
 * information requests are instead merged with one still waiting. Buttons, aims and information
 * requests share one mutex, held through the hand-over to the sink.
 */
#include "server/Server_i.h"

#include "server/QueuedCalls.h"
#include "server/RemoteCallSink.h"

#include <cmath>
#include <limits>

namespace {

// The tank already ignores a NaN aim; an infinite one would pass its checks.
double finiteOrNaN(double value)
{
    return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

Server_i::Server_i(const PlayerKey& player, RemoteCallSink& sink, std::shared_ptr<PlayerCallRate> rate)
    : mPlayer(player), mSink(sink),
      mRate(rate ? std::move(rate) : std::make_shared<PlayerCallRate>(PlayerCallRate::fromSettings()))
{
}

// One leave is all the game needs: the first drops the player.
void Server_i::disconnect()
{
    // The exchange lets a single caller through even when two calls arrive at once.
    if (mActive && !mLeaving.exchange(true))
        mSink.playerDisconnected(mPlayer);
}

void Server_i::sendCommand(const char* commandLine)
{
    const std::string line = commandLine ? commandLine : "";
    // The active test comes first, so a dropped player's calls take nothing from the rate.
    if (mActive && mRate->take(PlayerCallRate::kindOfCommand(line), mPlayer.index))
        mSink.commandReceived(line, mPlayer);
}

void Server_i::sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch)
{
    if (!mActive || !mRate->take(PlayerCallRate::Kind::Button, mPlayer.index))
        return;
    MutexLock lock(mQueueMutex);
    // Aims after this change go behind it: the aim waiting now stays before it.
    mWaitingAim.reset();
    mSink.inputReceived(button, pressed, finiteOrNaN(yaw), finiteOrNaN(pitch), mPlayer);
}

void Server_i::gameInfoRequest()
{
    if (!mActive)
        return;
    MutexLock lock(mQueueMutex);
    // The weak pointer expires when the last holder of the queued call lets go of it; until then
    // that call answers for this one too.
    if (!mWaitingInfoRequest.expired())
        return;
    const std::shared_ptr<QueuedCall> queued = std::make_shared<QueuedCall>();
    mWaitingInfoRequest = queued;
    mSink.gameInfoRequested(mPlayer, queued);
}

void Server_i::sendYawPitch(CORBA::Double yaw, CORBA::Double pitch)
{
    if (!mActive)
        return;
    const double cleanYaw = finiteOrNaN(yaw);
    const double cleanPitch = finiteOrNaN(pitch);
    MutexLock lock(mQueueMutex);
    const std::shared_ptr<PendingAim> waiting = mWaitingAim.lock();
    // When the waiting aim no longer accepts a replacement, a fresh one is queued below.
    if (waiting && waiting->replace(cleanYaw, cleanPitch))
        return;
    const std::shared_ptr<PendingAim> aim = std::make_shared<PendingAim>(cleanYaw, cleanPitch);
    mWaitingAim = aim;
    mSink.aimReceived(aim, mPlayer);
}
