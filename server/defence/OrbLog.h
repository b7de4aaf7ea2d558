#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The ORB's own messages (its trace, as deep as network_corba_trace_level asks) among the
// server's lines: each message becomes one line of the log, and reaches standard error only as
// the log's echo does. The messages are told apart by whose they are:
// - The start-up's, before the ORB serves and any peer can be heard: all said, as they come.
// - The ORB's failures of its own while it serves (the system refusing it a thread, its shut
//   down): the server's, never held back by what peers cause. Those a flood can make the ORB
//   say again and again (a thread refused for each connection) are said once a while each,
//   with a count, by a throttle no peer's message counts against.
// - Everything else it says while it serves is about what a peer sent or did: thrown through
//   the peers' throttle by its kind (the text without what varies between messages of a kind)
//   and the peer's host when it names one, so that one peer, or one kind, cannot hide another's.
//   Kinds made of a peer's own words are bounded: beyond kMostPeerKinds at once they share the
//   lines of one.
class OrbLog {
public:
    using Clock = std::function<int32_t()>;

    static constexpr size_t kMostPeerKinds = 16;

    // Milliseconds wrapping like platform::ticks.
    explicit OrbLog(Clock clock = Clock());
    OrbLog(const OrbLog&) = delete;
    OrbLog& operator=(const OrbLog&) = delete;

    // A message as the ORB hands it to its log function: "omniORB: ", the thread and the time
    // when the ORB adds them, and the text, perhaps over several lines.
    void take(const char* message);
    // From now on peers are heard: called once the ORB serves.
    void startThrottling();
    // Forgets the peers and kinds not heard of lately, though the ORB has said nothing since
    // (LogThrottle::forgetQuiet).
    void forgetQuiet();

    // The message's text on one line, without the ORB's prefix, thread and time, and with
    // whatever a peer put into it made safe to log.
    static std::string textOf(const std::string& message);
    // What messages of one kind have in common: the text with the parts that vary between them
    // taken out (addresses, numbers, and with them ports, times and counts; quoted names).
    static std::string kindOf(const std::string& text);
    // The host of the first peer address the text names ("giop:tcp:10.0.0.7:4000"); empty
    // when it names none.
    static std::string peerHostOf(const std::string& text);

private:
    void takeOwnTrouble(const std::string& text, const char* line);

    Clock mClock;
    Mutex mMutex;
    LogThrottle mPeerMessages;
    LogThrottle mOwnTrouble;
    std::atomic<bool> mThrottling{false};
};

// The server's one, which the ORB's log function hands every message to. It outlives every
// thread of the ORB, which may still be serving as the process ends.
OrbLog& orbLog();
