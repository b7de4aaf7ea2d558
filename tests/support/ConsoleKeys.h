#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class JoinedClient;

// How many times the part occurs in the text (a log line counted once per appearance).
size_t occurrences(const std::string& text, const std::string& part);

// Runs xdotool against the display; true when it did what it was asked.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments);

// Opens the real client's console with its key and makes sure it takes lines. The client must
// log at the trace level (--log_level=-1): each turn of the console is logged ("Console is 1"
// when it opened), so every press is followed by a wait for the client to have taken it, and
// the key is never pressed again while the console is open or an earlier press may still be
// on its way (it would close the console again). A press the client took for something else
// (a loaded machine may still be busy with the start-up script) is simply repeated, and so is
// a line typed into the open console that did not show up in time. typeLine types a line into
// the open console and tells whether the console took it. running tells whether the client
// still runs: one that has ended is not waited for.
bool openConsoleByKey(const std::string& display, const std::function<std::string()>& clientLog,
                      const std::function<bool(const std::string&)>& typeLine, const std::function<bool()>& running);

// Types the line into the open console of the client on the display and presses Return; true
// once the console echoed it into the client's log.
bool typeConsoleLine(const std::string& display, const std::function<std::string()>& clientLog,
                     const std::string& line);
// The same for the joined client.
bool typeConsoleLine(JoinedClient& game, const std::string& line);

} // namespace testsupport
