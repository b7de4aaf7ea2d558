#pragma once

#include "foundation/Mutex.h"
#include "foundation/Task.h"

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

// A queue of text commands that any thread may fill and the main thread empties once per
// turn. Origin -1 is the local operator or player, else the index of the remote player.
class Commander : public Task {
public:
    using Handler = std::function<void(std::istringstream& arguments, int origin)>;

    Commander();
    ~Commander() override;

    void enqueue(const std::string& command, int origin);
    void process();
    void update(int32_t now) override;

    virtual void execute(const std::string& command, int origin) = 0;

protected:
    struct Entry {
        std::string command;
        int origin;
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
