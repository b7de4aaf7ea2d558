#pragma once

#include <omniORB4/CORBA.h>

namespace omni {
class giopConnection;
}

// Whether the server's ORB would call the object back over the very connection the call that
// named it came in on (bidirectional GIOP). Any other reference could be called only over a
// connection of the server's own, which it never opens, or over another peer's connection: a
// joiner may write another player's connection into his reference, and the callbacks meant for
// him would go to that player's client. Asked on the ORB thread that has just read the
// reference from the arguments of the call that came in on callerConnection.
bool calledBackOverItsConnection(CORBA::Object_ptr reference, const omni::giopConnection* callerConnection);
