#pragma once

#include "foundation/Mutex.h"
#include "foundation/Task.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

// A queue of text commands that any thread may fill and the main thread empties once per
// turn. Origin -1 is the local operator or player, else the index of the remote player.
//
// A command runs only as the one who sent it: the sender the origin names when the command
// is queued must be the one it names when the command runs (senderOf), or the command goes
// to senderGone, which drops it unless an interpreter knows better. So a remote player's
// command never runs as the player who took his place, nor as anybody once he has gone.
class Commander : public Task {
public:
    using Handler = std::function<void(std::istringstream& arguments, int origin)>;
    // The key of an origin that names nobody: his commands are dropped.
    static constexpr uint64_t kNobody = UINT64_MAX;

    // Who an origin names: a key that tells him from whoever it may name later, and the name
    // he went by.
    struct Sender {
        uint64_t key = 0;
        std::string name;
    };

    Commander();
    ~Commander() override;

    void enqueue(const std::string& command, int origin);
    void process();
    void update(int32_t now) override;

    virtual void execute(const std::string& command, int origin) = 0;

protected:
    // Who the origin names now; key kNobody for nobody. Called as a command is queued and
    // again before it runs. Here every origin names one sender who never goes.
    virtual Sender senderOf(int origin);
    // A command whose sender was there when it was queued and gone, or another in his place,
    // by the time it would have run. Here it is dropped.
    virtual void senderGone(const std::string& command, int origin, const Sender& sender);
    // A command that runs as nobody.
    virtual void dropped(const std::string& command, int origin);

    struct Entry {
        std::string command;
        int origin;
        // Who the origin named when the command was queued.
        Sender sender;
        // How many scripts deep the line was queued: 0 for a line of its own, n + 1 for a line
        // a script of depth n queued.
        int depth;
        // Lines that scripts started by the same line of its own may still queue, shared by
        // every line they queued; null for a line of its own.
        std::shared_ptr<long> lineBudget;
    };

    void enqueueNested(const std::string& command, int origin, int depth,
                       std::shared_ptr<long> lineBudget = nullptr);
    // The depth of the command that runs now (0 outside process).
    int runningDepth() const { return mRunningDepth; }
    // The line budget of the command that runs now (null for a line of its own).
    const std::shared_ptr<long>& runningLineBudget() const { return mRunningBudget; }

    Mutex mQueueMutex;
    std::deque<Entry> mQueue;
    std::unordered_map<std::string, Handler> mHandlers;

private:
    int mRunningDepth = 0;
    std::shared_ptr<long> mRunningBudget;
};
