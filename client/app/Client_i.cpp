/*
 * Hands the server's calls to the network manager, passing itself along as the object that was
 * called. A game state that the manager refuses clears the enabled flag, after which later states
 * and connect answers are dropped here.
 */
#include "client/app/Client_i.h"

#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerInput.h"

void Client_i::sendGameState(const NETGameState& gameState)
{
    // A server that broke a bound is heard no more.
    if (mEnabled && !mManager.receiveGameState(this, gameState))
        mEnabled = false;
}

void Client_i::connectCallback(Server_ptr serverRef, CORBA::Long playerId, const char* resultText)
{
    // A null text is passed on as an empty one, since a std::string must not be built from null.
    if (mEnabled)
        mManager.completeConnect(this, serverRef, playerId, resultText ? resultText : "");
}

void Client_i::gameInfoCallback(const NETGameInfo& info)
{
    mManager.receiveGameInfo(this, cleanServerText(static_cast<const char*>(info.mapName), kMaxMapNameBytes));
}
