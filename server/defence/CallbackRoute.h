#pragma once

#include <omniORB4/CORBA.h>

// Whether the server's ORB calls the object back over the connection its reference came in on
// (bidirectional GIOP). Any other reference could be called only over a connection of the
// server's own, to whatever address and port its sender wrote into it, which the server never
// opens. Asked on the ORB thread that has just read the reference from a call's arguments.
bool calledBackOverItsConnection(CORBA::Object_ptr reference);
