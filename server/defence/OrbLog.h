#pragma once

#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The ORB's own messages (its trace, as deep as network_corba_trace_level asks) among the
// server's lines: each message becomes one line of the log, and reaches standard error only as
// the log's echo does. What a peer can make the ORB say again and again (a request the ORB does
// not support, a connection refused) is said once in a while per kind of message, with a count,
// and only a few lines in a while of all kinds together; the start-up's messages, which come
// before any peer can be heard, are all said.
class OrbLog {
public:
    using Clock = std::function<int32_t()>;

    // Milliseconds wrapping like platform::ticks.
    explicit OrbLog(Clock clock = Clock());
    OrbLog(const OrbLog&) = delete;
    OrbLog& operator=(const OrbLog&) = delete;

    // A message as the ORB hands it to its log function: "omniORB: ", the thread and the time
    // when the ORB adds them, and the text, perhaps over several lines.
    void take(const char* message);
    // From now on the messages are throttled: called once the ORB serves.
    void startThrottling();

    // The message's text on one line, without the ORB's prefix, thread and time, and with
    // whatever a peer put into it made safe to log.
    static std::string textOf(const std::string& message);
    // What messages of one kind have in common: the text with the parts that vary between them
    // taken out (numbers, and with them addresses, ports, times and counts; quoted names).
    static std::string kindOf(const std::string& text);

private:
    Clock mClock;
    Mutex mMutex;
    LogThrottle mMessages;
    LogThrottle mThreadRefusals;
    std::atomic<bool> mThrottling{false};
};

// The server's one, which the ORB's log function hands every message to. It outlives every
// thread of the ORB, which may still be serving as the process ends.
OrbLog& orbLog();
