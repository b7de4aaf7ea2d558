#pragma once

#include <string>
#include <utility>
#include <vector>

#include <omniORB4/CORBA.h>

// The start-up of the ORB as both programs do it. Calls from the server to a client travel
// back over the connection the client opened (bidirectional GIOP), so each side keeps its
// long-lived servant in a child POA that allows that: the server its Connector, the client
// its Client. In the root POA the server would try to open a new connection to the client.

// What the ORB sees as the program name.
extern const char* const kOrbProgramName;
extern const char* const kBidirPoaName;

// The server accepts bidirectional GIOP and listens on the port, on every interface. It opens
// no connection: an object it cannot reach over a connection its peer opened is not reached.
std::vector<std::string> serverOrbArguments(int port, int traceLevel);
// The client offers bidirectional GIOP on the connections it opens. Its ORB still opens a
// listening endpoint as soon as it has a servant; the server never uses it.
std::vector<std::string> clientOrbArguments(int traceLevel);

// omniORB configuration parameters, name and value, given to ORB_init beside the arguments.
using OrbOptions = std::vector<std::pair<std::string, std::string>>;

// The server's connection handling: each connection has a thread of its own, so one that
// stops in the middle of a message holds nobody else's, up to well past the maxConnections
// the server keeps; at most maxThreads more serve calls a client makes at once on one
// connection. A connection idle for idleSeconds (2 at least) is closed, and so is one whose
// message, once its header is in, takes more than messageSeconds to arrive whole.
OrbOptions serverOrbOptions(int idleSeconds, int maxThreads, int messageSeconds, int maxConnections);

// ORB_init with the argument vector (its first entry is the program name), an empty ORB
// identifier and the options. The caller owns the result.
CORBA::ORB_ptr initOrb(const std::vector<std::string>& arguments, const OrbOptions& options = OrbOptions());

// Shuts down and destroys the ORB initOrb started, unless its owner did so already, and
// waits for the ORB's threads. A program must not return from main with them running: while
// the static objects of the libraries are destroyed (the thread library frees its own), a
// thread the ORB starts, for example to read a connection the peer just closed, crashes the
// program on its way out. Not to be called from a thread of the ORB.
void destroyStartedOrb();

PortableServer::POA_ptr resolveRootPoa(CORBA::ORB_ptr orb);

// The child POA "bidir" of the root POA, under the root POA's manager, with the
// bidirectional policy allowing both directions. The caller owns the result.
PortableServer::POA_ptr createBidirPoa(PortableServer::POA_ptr rootPoa);
