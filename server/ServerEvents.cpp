#include "server/ServerEvents.h"

#include "foundation/Log.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "server/GameServer.h"
#include "server/PlayerNetDataServer.h"
#include "server/QueuedCalls.h"
#include "server/ServerServices.h"

#include <memory>
#include <utility>

namespace {

// The player's tank, or null when the index names no player or the player has none.
Tank* tankOf(int playerIndex)
{
    GameServer& game = serverServices().game();
    if (!game.isValidPlayer(playerIndex))
        return nullptr;
    return game.getPlayer(playerIndex)->tank;
}

} // namespace

EvPlayerConnected::EvPlayerConnected(const std::string& playerName, Client_ptr client,
                                     std::shared_ptr<AdmissionTicket> ticket)
    : mPlayerName(playerName), mClient(Client::_duplicate(client)), mTicket(std::move(ticket))
{
}

void EvPlayerConnected::apply()
{
    ServerServices& services = serverServices();
    Player player;
    player.name = mPlayerName;
    player.human = true;
    player.netData = services.createPlayerNetData(mClient.in());
    if (PlayerNetDataServer* const netData = serverNetData(player))
        netData->setAdmissionTicket(mTicket);

    // A refused player's record, with its network data, goes when addPlayer returns.
    const bool gameFull = services.game().isFull();
    const int index = services.game().addPlayer(std::move(player), -1);
    if (index == -1) {
        services.sendConnectCallback(mClient.in(), -1, gameFull ? GameServer::fullGameText() : "Server is full.");
        return;
    }
    services.openPlayerServer(index);
    services.sendConnectCallback(mClient.in(), index, "OK");
}

EvCommand::EvCommand(const std::string& command, int origin) : mCommand(command), mOrigin(origin)
{
}

void EvCommand::apply()
{
    serverServices().enqueueCommand(mCommand, mOrigin);
}

EvInputButton::EvInputButton(int button, bool pressed, double yaw, double pitch, int playerIndex)
    : mButton(button), mPressed(pressed), mYaw(yaw), mPitch(pitch), mPlayerIndex(playerIndex)
{
}

void EvInputButton::apply()
{
    gLog.setLevel(Log::kTrace) << "Processing input:  player=" << mPlayerIndex << " button=" << mButton
                               << " value=" << mPressed;
    Tank* const tank = tankOf(mPlayerIndex);
    if (!tank)
        return;
    tank->setYawPitch(mYaw, mPitch);
    // Buttons beyond the steering ones carry the aim only.
    if (mButton >= 0 && mButton < kControlCount)
        tank->setControl(static_cast<TankControl>(mButton), mPressed);
}

EvYawPitch::EvYawPitch(double yaw, double pitch, int playerIndex)
    : mAim(std::make_shared<PendingAim>(yaw, pitch)), mPlayerIndex(playerIndex)
{
}

EvYawPitch::EvYawPitch(std::shared_ptr<PendingAim> aim, int playerIndex) : mAim(std::move(aim)), mPlayerIndex(playerIndex)
{
}

void EvYawPitch::apply()
{
    double yaw = 0.0;
    double pitch = 0.0;
    mAim->take(yaw, pitch);
    gLog.setLevel(Log::kTrace) << yaw << " " << pitch;
    Tank* const tank = tankOf(mPlayerIndex);
    if (tank)
        tank->setYawPitch(yaw, pitch);
}

EvGameInfoRequest::EvGameInfoRequest(int playerIndex, std::shared_ptr<QueuedCall> queued)
    : mPlayerIndex(playerIndex), mQueued(std::move(queued))
{
}

// A request queued before its player was dropped may arrive after he is gone.
void EvGameInfoRequest::apply()
{
    // A request made from here on gets an answer of its own.
    mQueued.reset();
    ServerServices& services = serverServices();
    if (!services.game().isValidPlayer(mPlayerIndex))
        return;
    services.sendGameInfo(services.currentMapFile(), mPlayerIndex);
}

EvPlayerDisconnected::EvPlayerDisconnected(int playerIndex) : mPlayerIndex(playerIndex)
{
}

void EvPlayerDisconnected::apply()
{
    GameServer& game = serverServices().game();
    if (game.isValidPlayer(mPlayerIndex))
        game.dropPlayer(mPlayerIndex);
}
