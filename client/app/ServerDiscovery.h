#pragma once

#include "foundation/Datagram.h"
#include "foundation/Thread.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One game server that answered: its Connector reference as text, what it tells players,
// where it is (the name the user gave, or the answering machine's name or dotted address),
// and how many play there (-1 when unknown).
struct ServerListEntry {
    std::string ior;
    std::string welcome;
    std::string mapDescription;
    std::string host;
    int playerCount = -1;
};

// How long one host may take to answer.
constexpr int kIorAnswerWaitMilliseconds = 1000;
// A broadcast search ends after this much silence since the request or the last answer.
constexpr int kLanSilenceMilliseconds = 500;

// A broadcast search also ends after a total time or a number of servers found, so that a
// stream of answers (a busy network, or someone flooding the port) cannot hold it forever.
struct LanSearchLimits {
    int totalMilliseconds = 3000;
    size_t maxAnswers = 64;
    int silenceMilliseconds = kLanSilenceMilliseconds;
};

// Reads the XML of an answer into the entry; false (logged) when it carries no reference.
bool parseIorResponse(const std::string& text, ServerListEntry& entry);

// Asks one host (a name or a dotted address) for its reference. Only an answer from the
// address asked counts; anything else arriving meanwhile is ignored until the second is up.
// False (logged) when no usable answer came.
bool requestServerIor(ServerListEntry& entry, const std::string& host, int port);
// The same for a host whose address has already been looked up; host is what the entry shows.
bool requestServerIor(ServerListEntry& entry, const std::string& host, const DatagramAddress& address);

// What the console's "connect" does: up to attempts requests, each announced in the log,
// with a pause after every failed one. The name is looked up once for all of them.
// cancelled, when given, is asked before every attempt and ends the requests early.
// problem, when given, says on failure which part failed: the host's name or the answer.
bool requestServerIorRepeatedly(ServerListEntry& entry, const std::string& host, int port, int attempts,
                                int sleepMilliseconds,
                                const std::function<bool()>& cancelled = std::function<bool()>(),
                                std::string* problem = nullptr);

// A server's address as a player types it: HOST or HOST:PORT. host and port are set from it
// (port only when the text names one); false with problem saying which part cannot be used.
bool splitServerAddress(const std::string& text, std::string& host, long& port, std::string& problem);

// Broadcasts the request on the local network and collects the answers in the order they
// came. cancelled, when given, is asked between waits and ends the search early.
std::vector<ServerListEntry> searchLanServers(int port, const LanSearchLimits& limits = LanSearchLimits(),
                                              const std::function<bool()>& cancelled = std::function<bool()>());

// The main menu's background search. Each run searches once on the port it was started
// with, sorts what it found by reference text and hands the list over; the owner takes it
// under its own lock. The port is read by the owner on the main thread (the settings store
// is the main thread's), never by the search thread.
class GetNetworkGames : public Thread {
public:
    using HandOver = std::function<void(std::vector<ServerListEntry>& found)>;

    explicit GetNetworkGames(HandOver handOver, const LanSearchLimits& limits = LanSearchLimits());
    // Stops a search still running and joins the thread of every search started.
    ~GetNetworkGames() override;

    // Starts a search unless one is running (false then, or when no thread can be made).
    // A finished search's thread is joined before the next one starts.
    bool startSearch(int port);

    int run() override;

private:
    const HandOver mHandOver;
    const LanSearchLimits mLimits;
    // Written before the thread starts, read only by it.
    int mPort = 0;
};
