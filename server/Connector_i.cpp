#include "server/Connector_i.h"

#include "foundation/TextSanitizer.h"
#include "server/defence/Admission.h"
#include "server/defence/CallbackRoute.h"
#include "server/defence/ConnectionGate.h"
#include "server/RemoteCallSink.h"

#include <omniORB4/callHandle.h>

#include <string>

namespace {

// The peer of the call this ORB thread is dispatching, and the connection it came in on.
thread_local std::string tCallerAddress;
thread_local const omni::giopConnection* tCallerConnection = nullptr;

} // namespace

RemoteCallSink::~RemoteCallSink() = default;

Connector_i::Connector_i(RemoteCallSink& sink, Admission& admission) : mSink(sink), mAdmission(admission)
{
}

CORBA::Boolean Connector_i::_dispatch(omniCallHandle& handle)
{
    const char* const peer = handle.peeraddress();
    tCallerAddress = peer ? peer : "";
    tCallerConnection = handle.connection();
    return POA_Connector::_dispatch(handle);
}

void Connector_i::connect(const char* playerName, Client_ptr clientRef)
{
    if (CORBA::is_nil(clientRef))
        throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    std::shared_ptr<AdmissionTicket> ticket = mAdmission.admit(callerFromOrbAddress(tCallerAddress));
    if (!ticket)
        throw CORBA::NO_RESOURCES(0, CORBA::COMPLETED_NO);
    // The server opens no connection to anybody: a Client object it could reach only over one
    // of its own would never hear from it, and one it would reach over another peer's
    // connection is that peer's.
    if (!calledBackOverItsConnection(clientRef, tCallerConnection)) {
        mAdmission.refuse(*ticket, "names a Client object the server could reach only over a connection of its own");
        throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    }
    // From here until he is refused, leaves or is dropped, his connection is not closed to
    // make room: the game answers his call over it.
    ticket->holdConnection(connectionGate());
    // The name goes into the log and onto every player's screen.
    mSink.playerConnected(sanitizePlayerName(playerName ? playerName : ""), clientRef, std::move(ticket));
}
