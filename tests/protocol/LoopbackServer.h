#pragma once

#include <string>
#include <sys/types.h>

// A stand-in game server in a child process of the test. It serves a Connector in the POA
// "bidir" with the server's ORB arguments and, from its main thread as the real server does,
// answers each call of a client with a call back on that client's Client object:
//   connect(name)        -> connectCallback(its Server, kAcceptedPlayerId, "Welcome, " + name),
//                           or, for kRefusedPlayerName, connectCallback(nil, -1, "Server is full.")
//   sendCommand("state N")  -> sendGameState(the sample state N)
//   sendCommand(other)   -> gameInfoCallback("command " + the line)
//   sendInputButton      -> gameInfoCallback(describeInput(...))
//   sendYawPitch         -> gameInfoCallback(describeYawPitch(...))
//   gameInfoRequest      -> gameInfoCallback(kLoopbackMapName)
//   disconnect           -> reports "disconnected" to the test, then, once the test lets it
//                           go, shuts its ORB down and ends with status 0
// Any failed call back ends it with a non-zero status.
namespace loopback {

constexpr int kAcceptedPlayerId = 7;
constexpr const char* kRefusedPlayerName = "nobody-fits";
constexpr const char* kLoopbackMapName = "maps/loopback.xml";

struct ServerProcess {
    pid_t pid = -1;
    std::string ior;
    // Lines from the server: its reference, then "disconnected".
    int reports = -1;
    // Closing it lets the server go; it then ends its ORB, which closes the client's
    // connection, so the client must be done with that connection first.
    int lifeline = -1;
};

// Forks the server on the first free port from 32600 up; false when none would start.
bool startServer(ServerProcess& server);
// Waits until the server has handled the client's disconnect, and with it every call back
// made before; false when it ended without.
bool awaitDisconnected(ServerProcess& server);
// Lets the server go and returns its exit status, or -1 when it had to be killed after the
// time-out.
int waitForServer(ServerProcess& server, int timeoutMilliseconds);

} // namespace loopback
