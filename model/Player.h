#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Tank;

// A player's connection data; only the server has any (PlayerNetDataServer).
class PlayerNetData {
public:
    virtual ~PlayerNetData();
};

// One player slot of a game. The id is the slot index.
struct Player {
    int id = -1;
    std::string name;
    // Equal to the id once the player is added; clients learn it with the player's record.
    int slot = -1;
    int kills = 0;
    int deaths = 0;
    int score = 0;
    // Declared ready for the match.
    bool ready = false;
    // The player's tank in the world, not owned; null when he has none.
    Tank* tank = nullptr;
    bool removed = false;
    // Computer players and removed players get no game state.
    bool withoutNetwork = false;
    std::unique_ptr<PlayerNetData> netData;
    bool admin = false;
    bool human = true;
    // Tells this player from whoever held his slot before him or holds it after him: the
    // server numbers every player it adds and never gives a number twice. 0 for none.
    uint64_t joinNumber = 0;
};

// One player for as long as he plays, for what reaches the game on his behalf later (his
// calls, his commands): his slot, and his join number, without which a newcomer in the same
// slot would be taken for him.
struct PlayerKey {
    int index = -1;
    uint64_t joinNumber = 0;
};
