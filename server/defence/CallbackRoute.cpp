#include "server/defence/CallbackRoute.h"

#include "server/defence/OrbConnections.h"
#include "server/defence/OrbInternals.h"

#include <algorithm>
#include <vector>

bool calledBackOverItsConnection(CORBA::Object_ptr reference, const omni::giopConnection* callerConnection)
{
    // The ORB offers no public call that tells where it would send a call on a reference: the
    // answer comes from its own record. Both connections are alive here (the caller's serves
    // this call), so equal addresses are the same connection.
    const std::vector<const omni::giopConnection*> closing = orbConnections().closingConnections();
    const omni::giopConnection* const route =
        orbinternals::callbackConnection(reference, [&closing](const omni::giopConnection* connection) {
            return std::find(closing.begin(), closing.end(), connection) != closing.end();
        });
    return route && callerConnection && route == callerConnection;
}
