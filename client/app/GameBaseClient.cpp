// The client's own operations of the shared game base.

#include "model/Game.h"

#include <algorithm>

namespace {

// True when a ranks before b in the score table.
bool ranksBefore(const Player* a, const Player* b)
{
    if (a->score != b->score)
        return a->score > b->score;
    if (a->kills != b->kills)
        return a->kills > b->kills;
    // At equal score and kills more deaths rank higher, as the table has always shown.
    if (a->deaths != b->deaths)
        return a->deaths > b->deaths;
    return a->id < b->id;
}

} // namespace

void Game::sortPlayersByRank()
{
    std::stable_sort(mPlayers.begin(), mPlayers.end(), ranksBefore);
}
