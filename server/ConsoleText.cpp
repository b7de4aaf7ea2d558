#include "server/ConsoleText.h"

#include "foundation/Commander.h"
#include "foundation/Log.h"

#include <string>

ConsoleText::ConsoleText(Commander& commander, std::istream& input) : mCommander(commander), mInput(input)
{
}

ConsoleText::~ConsoleText() = default;

int ConsoleText::run()
{
    char line[kMaxLineLength + 1];
    while (mInput.good()) {
        // A longer line leaves its first characters in the buffer and fails the stream: that
        // part is still run, and the console reads nothing more. Nothing read gives an empty
        // line, which the commander does not queue.
        mInput.getline(line, sizeof line);
        std::string command(line);
        // A terminal that ends lines with CR LF leaves the CR behind.
        if (!command.empty() && command.back() == '\r')
            command.pop_back();
        mCommander.enqueue(command, -1);
    }
    return 0;
}

int ConsoleText::stop()
{
    gLog.error() << "Stop isn't supported by ConsoleText!" << std::endl;
    return 0;
}
