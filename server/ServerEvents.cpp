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

// The player's tank, or null when the key names no player or the player has none.
Tank* tankOf(const PlayerKey& key)
{
    const Player* const player = serverServices().game().playerOf(key);
    return player ? player->tank : nullptr;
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
    services.game().makeRoomForJoiner();
    const bool gameFull = services.game().isFull();
    const int index = services.game().addPlayer(std::move(player), -1);
    if (index == -1) {
        services.sendConnectCallback(mClient.in(), -1, gameFull ? GameServer::fullGameText() : "Server is full.");
        return;
    }
    services.openPlayerServer(index);
    services.sendConnectCallback(mClient.in(), index, "OK");
}

EvCommand::EvCommand(const std::string& command, const PlayerKey& sender) : mCommand(command), mSender(sender)
{
}

// A command is its sender's or nobody's: never the operator's, nor the next holder's of the
// slot.
void EvCommand::apply()
{
    ServerServices& services = serverServices();
    if (services.game().playerOf(mSender))
        services.enqueueCommand(mCommand, mSender.index);
}

EvInputButton::EvInputButton(int button, bool pressed, double yaw, double pitch, const PlayerKey& player)
    : mButton(button), mPressed(pressed), mYaw(yaw), mPitch(pitch), mPlayer(player)
{
}

void EvInputButton::apply()
{
    gLog.setLevel(Log::kTrace) << "Processing input:  player=" << mPlayer.index << " button=" << mButton
                               << " value=" << mPressed;
    Tank* const tank = tankOf(mPlayer);
    if (!tank)
        return;
    tank->setYawPitch(mYaw, mPitch);
    // Buttons beyond the steering ones carry the aim only.
    if (mButton >= 0 && mButton < kControlCount)
        tank->setControl(static_cast<TankControl>(mButton), mPressed);
}

EvYawPitch::EvYawPitch(double yaw, double pitch, const PlayerKey& player)
    : mAim(std::make_shared<PendingAim>(yaw, pitch)), mPlayer(player)
{
}

EvYawPitch::EvYawPitch(std::shared_ptr<PendingAim> aim, const PlayerKey& player) : mAim(std::move(aim)), mPlayer(player)
{
}

void EvYawPitch::apply()
{
    double yaw = 0.0;
    double pitch = 0.0;
    mAim->take(yaw, pitch);
    gLog.setLevel(Log::kTrace) << yaw << " " << pitch;
    Tank* const tank = tankOf(mPlayer);
    if (tank)
        tank->setYawPitch(yaw, pitch);
}

EvGameInfoRequest::EvGameInfoRequest(const PlayerKey& player, std::shared_ptr<QueuedCall> queued)
    : mPlayer(player), mQueued(std::move(queued))
{
}

// A request queued before its player was dropped may arrive after he is gone.
void EvGameInfoRequest::apply()
{
    // A request made from here on gets an answer of its own.
    mQueued.reset();
    ServerServices& services = serverServices();
    if (!services.game().playerOf(mPlayer))
        return;
    services.sendGameInfo(services.currentMapFile(), mPlayer.index);
}

EvPlayerDisconnected::EvPlayerDisconnected(const PlayerKey& player) : mPlayer(player)
{
}

void EvPlayerDisconnected::apply()
{
    GameServer& game = serverServices().game();
    if (game.playerOf(mPlayer))
        game.dropPlayer(mPlayer.index);
}
