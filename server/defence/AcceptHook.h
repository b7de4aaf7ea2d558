#pragma once

#include <string>

// The server stands between the ORB and its listening socket. The ORB takes every connection
// of its listening queue as it comes and gives each a thread before the server hears of it;
// so the server's program provides the process's accept and accept4 in place of the C
// library's (AcceptHook.cpp, the one file of this folder that calls the system), and a
// connection of the ORB's listening socket reaches the ORB only through the pacer: first it
// waits for room, then each connection taken is shown to the pacer, and one the pacer refuses
// is reset at once, before the ORB spends anything on it. Every other socket's accept passes
// straight to the C library. Nothing of this is in the client.
//
// The listening socket is known by what it is (a TCP socket that listens, on the address and
// port the ORB was told), never by its descriptor's number, which the system hands out again.
// At start the server proves that its ORB's accepts pass through the pacer with a connection
// of its own to its port, or refuses to start.
//
// Refusing costs the thread that takes connections at most a share of its time: beyond it,
// connections wait their turn in the listening queue, so a peer that reconnects as fast as it
// can makes no thread of the server spin.
//
// What a connection has sent by the time it is taken is read (not taken) first. A client sends
// its first message whole as soon as it is connected; part of one, where the server has no
// room, is a connection that would only push another out to hold a thread while it says
// nothing: it is reset before it waits for room, so that the connections of a flood never
// stand in the listening queue ahead of a newcomer's for long.
class AcceptPacer {
public:
    // What a connection taken has sent so far.
    enum class FirstMessage {
        kNothing,
        // Bytes, but not a whole GIOP message: part of a header, or of its body.
        kPart,
        kWhole,
    };

    virtual ~AcceptPacer() = default;
    // Whether a connection that has sent so much is worth waiting for room: false to reset it
    // at once.
    virtual bool worthRoom(FirstMessage said) = 0;
    // Before a connection taken is shown to admits; may wait for room.
    virtual void waitForRoom() = 0;
    // A connection was taken from the host ("127.0.0.2", "::1"): false to reset it at once,
    // so that the ORB never sees it.
    virtual bool admits(const std::string& host) = 0;
};

namespace accepthook {

// Where the ORB was told to listen: the host of its endpoint, empty for every interface, and
// the port.
struct Listener {
    std::string host;
    int port = 0;
};

// The pacer of the listener's connections, for the life of the process; a null pacer passes
// every accept to the C library. Installed again, the new one takes over.
void install(AcceptPacer* pacer, const Listener& listener);

// Whether the descriptor is that listener's socket: TCP, listening, on its port, and bound to
// its host when it has one.
bool isListener(int socket, const Listener& listener);

// Whether the installed pacer sees the connections of the installed listener: the server
// connects to its own port on loopback (or on the listener's host), and the accept that takes
// that connection must show it to the hook within the time, which resets it unseen by the
// ORB. Empty when it does, else why it does not.
std::string checkAcceptsPaced(int timeoutMilliseconds);

} // namespace accepthook
