#include "client/app/Client_i.h"

#include "client/app/NetworkManagerClient.h"

void Client_i::sendGameState(const NETGameState& gameState)
{
    if (mEnabled)
        mManager.receiveGameState(this, gameState);
}

void Client_i::connectCallback(Server_ptr serverRef, CORBA::Long playerId, const char* resultText)
{
    if (mEnabled)
        mManager.completeConnect(this, serverRef, playerId, resultText ? resultText : "");
}

void Client_i::gameInfoCallback(const NETGameInfo& info)
{
    const char* const mapName = info.mapName;
    mManager.receiveGameInfo(this, mapName ? mapName : "");
}
