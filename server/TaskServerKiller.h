#pragma once

#include "foundation/Task.h"

class GameServer;

// Ends a server that has run too long without a human player (max_time_without_human
// seconds; 0 keeps it running for ever).
class TaskServerKiller : public Task {
public:
    explicit TaskServerKiller(GameServer& game);

    void reset() override;
    void advance(double elapsed, int32_t now) override;

    // Milliseconds without a human player.
    int64_t getTimeWithoutHuman() const { return mTimeWithoutHuman; }

private:
    GameServer& mGame;
    // 64 bits: with the check switched off it counts for as long as the server runs.
    int64_t mTimeWithoutHuman = 0;
};
