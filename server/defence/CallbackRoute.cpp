#include "server/defence/CallbackRoute.h"

// How the ORB will reach an object is settled when it reads the reference: it binds the
// reference to a rope, its set of connections to one peer, and a rope that serves the
// callbacks of a bidirectional connection is one of its own kind. The ORB offers no public
// call that tells, so the answer comes from its own record, declared in these headers of
// the ORB's development files.
#include <omniORB4/internal/giopBiDir.h>
#include <omniORB4/internal/remoteIdentity.h>

bool calledBackOverItsConnection(CORBA::Object_ptr reference)
{
    if (CORBA::is_nil(reference))
        return false;
    // An object of this process (a reference naming the server's own address) is no client's
    // either.
    omniRemoteIdentity* const remote = omniRemoteIdentity::downcast(reference->_PR_getobj()->_identity());
    return remote && dynamic_cast<omni::BiDirServerRope*>(remote->rope()) != nullptr;
}
