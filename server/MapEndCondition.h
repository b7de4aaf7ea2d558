#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Game;

// A condition that ends a match: a frag limit or a time limit. A limit of 0 means no such
// condition; the game type does not keep one.
class MapEndCondition {
public:
    virtual ~MapEndCondition();
    MapEndCondition(const MapEndCondition&) = delete;
    MapEndCondition& operator=(const MapEndCondition&) = delete;

    virtual bool isMet() = 0;
    virtual int getLimit();
    virtual int getCurrent();
    // A pause of the match from pauseStart to pauseEnd (ms ticks).
    virtual void shiftByPause(int32_t pauseStart, int32_t pauseEnd);
    // The condition starts counting now.
    virtual void reset() = 0;

    const std::string& getName() const { return mName; }

protected:
    MapEndCondition(const std::string& name, int limit);

    std::string mName;
    int mLimit;
    int mCurrent = 0;
};

// Ends the match when a player's kills reach the limit.
class FragLimit : public MapEndCondition {
public:
    FragLimit(const Game& game, int frags);

    // Walks the players in list order; current becomes the highest kill count seen.
    bool isMet() override;
    void reset() override;

private:
    const Game& mGame;
};

// Ends the match when the limit has passed since the match started, pauses not counted.
// Measured in real milliseconds (ticks), not in game time. The ticks wrap (kTickWrap): the
// time is gathered span by span from each reading to the next, so that a match that runs
// across the wrap ends on time.
class TimeLimit : public MapEndCondition {
public:
    // Milliseconds modulo kTickWrap, like platform::ticks.
    using TickSource = std::function<int32_t()>;

    explicit TimeLimit(double minutes);
    // For tests: other ticks than the platform's.
    TimeLimit(double minutes, TickSource ticks);

    bool isMet() override;
    // Milliseconds since the start, pauses not counted; 0 while the limit has not started.
    int getCurrent() override;
    void shiftByPause(int32_t pauseStart, int32_t pauseEnd) override;
    void reset() override;

private:
    // Adds the span since the last reading.
    void catchUp();

    TickSource mTicks;
    bool mStarted = false;
    int32_t mLastTick = 0;
    int64_t mElapsed = 0;
};
