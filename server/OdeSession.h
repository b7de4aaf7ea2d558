#pragma once

// The physics library's lifetime for as long as a simulation lives. ODE may be started only
// once at a time, so overlapping sessions (a test building two worlds) share one start: the
// first starts it, the last closes it. Sessions live on the game thread only.
//
// ODE reports its failures through handlers that must not return: the default ones abort
// without a word in the log. A session routes ODE's errors and internal checks to the log's
// fatal path ("die :-(", exit status 1) and its informational messages to warning lines.
class OdeSession {
public:
    OdeSession();
    ~OdeSession();
    OdeSession(const OdeSession&) = delete;
    OdeSession& operator=(const OdeSession&) = delete;
};
