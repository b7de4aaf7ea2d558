#pragma once

#include "foundation/Thread.h"

#include <iostream>

class Commander;

// The operator console: every line typed on the server's standard input becomes a command
// of the operator (origin -1). Its thread blocks in the read and cannot be woken, so it is
// never stopped; it ends with the process, and the object must live as long as the thread.
class ConsoleText : public Thread {
public:
    // Longer lines are cut to this many characters and end the reading.
    static constexpr int kMaxLineLength = 255;

    explicit ConsoleText(Commander& commander, std::istream& input = std::cin);
    ~ConsoleText() override;

    int run() override;
    // Refuses: it only logs that stopping is not supported and returns 0.
    int stop();

private:
    Commander& mCommander;
    std::istream& mInput;
};
