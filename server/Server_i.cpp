#include "server/Server_i.h"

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

Server_i::Server_i(int playerIndex, RemoteCallSink& sink, const PlayerCallRate::Limits& limits)
    : mPlayerIndex(playerIndex), mSink(sink), mRate(playerIndex, limits)
{
}

void Server_i::disconnect()
{
    if (mActive)
        mSink.playerDisconnected(mPlayerIndex);
}

void Server_i::sendCommand(const char* commandLine)
{
    const std::string line = commandLine ? commandLine : "";
    if (mActive && mRate.take(PlayerCallRate::kindOfCommand(line)))
        mSink.commandReceived(line, mPlayerIndex);
}

void Server_i::sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch)
{
    if (mActive && mRate.take(PlayerCallRate::Kind::Input))
        mSink.inputReceived(button, pressed, finiteOrNaN(yaw), finiteOrNaN(pitch), mPlayerIndex);
}

void Server_i::gameInfoRequest()
{
    if (mActive && mRate.take(PlayerCallRate::Kind::Command))
        mSink.gameInfoRequested(mPlayerIndex);
}

void Server_i::sendYawPitch(CORBA::Double yaw, CORBA::Double pitch)
{
    if (mActive && mRate.take(PlayerCallRate::Kind::Input))
        mSink.yawPitchReceived(finiteOrNaN(yaw), finiteOrNaN(pitch), mPlayerIndex);
}
