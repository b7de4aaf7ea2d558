#include "server/Connector_i.h"

#include "foundation/TextSanitizer.h"
#include "server/RemoteCallSink.h"

RemoteCallSink::~RemoteCallSink() = default;

Connector_i::Connector_i(RemoteCallSink& sink) : mSink(sink)
{
}

void Connector_i::connect(const char* playerName, Client_ptr clientRef)
{
    if (CORBA::is_nil(clientRef))
        throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    // The name goes into the log and onto every player's screen.
    mSink.playerConnected(sanitizePlayerName(playerName ? playerName : ""), clientRef);
}
