#pragma once

#include "model/Game.h"
#include "protocol/RemoteInterfaces.h"

#include <cstddef>
#include <string>

// What a server may send us, and how much of it. A server is outside input: whatever it
// sends, the client keeps to these bounds, drops what it cannot use with a bounded log
// line, and goes on, or leaves a server that floods it.

// Records of all kinds in one game state; a server that sends more is left.
constexpr size_t kMaxRecordsPerState = 20000;
// Events waiting on the main thread; a server that gets this far ahead of the frames is left.
// States keep coming while a map loads, so a big game on a slow machine needs room: this is
// about 100 MB of changes.
constexpr size_t kMaxQueuedEvents = 500000;
// Events applied in one frame, so that a flood never holds the window.
constexpr size_t kMaxEventsPerFrame = 2000;
// Bytes of game states kept while they wait for a missing earlier one.
constexpr size_t kMaxEarlyStateBytes = 16u * 1024u * 1024u;
// Entities and players a server may make us keep.
constexpr size_t kMaxReceivedEntities = 4096;
// What the entities a server makes us keep may hold in memory (World::entityBytes): a shot or
// a box draws its model's shared tree and costs about 2 KB, a tank copies its tree to turn its
// turret and costs about 40 KB, so an honest game of every entity stays far below.
constexpr size_t kMaxReceivedEntityBytes = 24u * 1024u * 1024u;
// The players of the largest game a server may hold, each with one tank; a tank costs far
// more than a shot: its models, sounds and HUD entries. A player who comes back to life gets
// his new tank in the state that deletes his old one, and a state lists what it creates before
// what it deletes: while such a state is applied, every player of a full game may have two.
constexpr size_t kMaxReceivedPlayers = Game::kMaxPlayers;
constexpr size_t kMaxReceivedTanks = 2 * static_cast<size_t>(Game::kMaxPlayers);
// Texts from the wire: command lines (chat and console messages among them), condition
// names, the map name and the connect answer.
constexpr size_t kMaxCommandBytes = 1024;
constexpr size_t kMaxConditionNameBytes = 64;
constexpr size_t kMaxMapNameBytes = 256;
constexpr size_t kMaxServerTextBytes = 256;

// Positions and speeds beyond this many metres (per second) are no place on any map.
constexpr double kMaxCoordinate = 1.0e6;
// Angles in degrees; a turret may have turned many times, but not this often.
constexpr double kMaxAngle = 1.0e6;

// A text from a server or the network as the GUI, the fonts and the log may take it: valid
// UTF-8 without control bytes, at most maxBytes long.
std::string cleanServerText(const char* text, size_t maxBytes);
std::string cleanServerText(const std::string& text, size_t maxBytes);

// Whether every number of the record is finite and within the world: the orientation a
// rotation (its length near 1), positions and speeds within kMaxCoordinate.
bool isSaneRecord(const NETHistoryPoint& point);
bool isSaneRecord(const NETTankHistoryPoint& point);
bool isSaneRecord(const NETNewObject& object);
bool isSaneRecord(const NETNewBonusBox& box);
bool isSaneRecord(const NETCollision& collision);

// All records of a state, of every kind.
size_t recordCount(const NETGameState& state);
// About what a copy of the state holds in memory.
size_t stateBytes(const NETGameState& state);

// Repeated trouble from a server is logged once per cause per interval, with the count of the
// reports not logged since: true when this one is to be logged; then notLogged holds that
// count. Safe on any thread.
bool admitServerFault(const std::string& cause, int& notLogged);
// Every cause may be logged again at once (tests that count lines).
void forgetServerFaults();
// " (N more like it not logged)" or nothing.
std::string notLoggedNote(int notLogged);
