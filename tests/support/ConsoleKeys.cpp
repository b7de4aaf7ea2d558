#include "support/ConsoleKeys.h"

#include "support/ClientProcess.h"
#include "support/TestSupport.h"

namespace testsupport {

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    return runProgram("/usr/bin/xdotool", arguments, {"DISPLAY=" + display, "XAUTHORITY=/dev/null"}, sourceDir())
               .exitStatus == 0;
}

bool openConsoleByKey(const std::string& display, const std::function<std::string()>& clientLog,
                      const std::function<bool(const std::string&)>& typeLine, const std::function<bool()>& running)
{
    if (!xdotool(display, {"mousemove", "400", "300"}))
        return false;
    const auto consoleOpen = [&clientLog] {
        const std::string log = clientLog();
        return occurrences(log, " Console is 1") > occurrences(log, " Console is 0");
    };
    for (int attempt = 0; attempt < 5 && running(); ++attempt) {
        // Once open, the console stays so: a line typed into it that did not show up in time
        // is typed again rather than the key pressed, which would close it.
        if (!consoleOpen()) {
            const size_t turns = occurrences(clientLog(), " Console is ");
            if (!xdotool(display, {"key", "grave"}))
                return false;
            // A client still starting on a busy machine takes its first keys late: the key is
            // pressed again only once the press is surely not coming.
            if (!waitUntil([&] { return occurrences(clientLog(), " Console is ") > turns || !running(); }, 60000))
                continue;
            if (!consoleOpen())
                continue;
        }
        if (typeLine("ready" + std::to_string(attempt)))
            return true;
    }
    return false;
}

bool typeConsoleLine(const std::string& display, const std::function<std::string()>& clientLog,
                     const std::string& line)
{
    const size_t before = clientLog().size();
    return xdotool(display, {"type", "--delay", "30", line}) && xdotool(display, {"key", "Return"}) &&
           waitUntil([&] { return clientLog().find("Console: " + line + "\n", before) != std::string::npos; }, 10000);
}

bool typeConsoleLine(JoinedClient& game, const std::string& line)
{
    return typeConsoleLine(game.display.display(), [&game] { return game.clientLog(); }, line);
}

} // namespace testsupport
