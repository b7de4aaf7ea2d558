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

Server_i::Server_i(int playerIndex, RemoteCallSink& sink) : mPlayerIndex(playerIndex), mSink(sink)
{
}

void Server_i::disconnect()
{
    if (mActive)
        mSink.playerDisconnected(mPlayerIndex);
}

void Server_i::sendCommand(const char* commandLine)
{
    if (mActive)
        mSink.commandReceived(commandLine ? commandLine : "", mPlayerIndex);
}

void Server_i::sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch)
{
    if (mActive)
        mSink.inputReceived(button, pressed, finiteOrNaN(yaw), finiteOrNaN(pitch), mPlayerIndex);
}

void Server_i::gameInfoRequest()
{
    if (mActive)
        mSink.gameInfoRequested(mPlayerIndex);
}

void Server_i::sendYawPitch(CORBA::Double yaw, CORBA::Double pitch)
{
    if (mActive)
        mSink.yawPitchReceived(finiteOrNaN(yaw), finiteOrNaN(pitch), mPlayerIndex);
}
