#pragma once

#include <string>

// One game server that answered: its Connector reference as text, what it tells players,
// where it is, and how many play there (-1 when unknown).
struct ServerListEntry {
    std::string ior;
    std::string welcome;
    std::string mapDescription;
    std::string host;
    int playerCount = -1;
};

// Asks one host's address service for its reference; false (logged) when no usable
// answer comes within a second.
bool requestServerIor(ServerListEntry& entry, const std::string& host, int port);

// Reads the XML of an answer into the entry.
bool parseIorResponse(const std::string& text, ServerListEntry& entry);
