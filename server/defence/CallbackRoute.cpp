#include "server/defence/CallbackRoute.h"

#include "server/defence/OrbInternals.h"

bool calledBackOverItsConnection(CORBA::Object_ptr reference, const omni::giopConnection* callerConnection)
{
    // The ORB offers no public call that tells where it would send a call on a reference: the
    // answer comes from its own record. Both connections are alive here (the caller's serves
    // this call), so equal addresses are the same connection.
    const omni::giopConnection* const route = orbinternals::callbackConnection(reference);
    return route && callerConnection && route == callerConnection;
}
