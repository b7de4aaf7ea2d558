#pragma once

#include "foundation/Commander.h"

#include <string>
#include <unordered_set>

// Origin of the command lines that arrive inside a game state.
constexpr int kServerCommandOrigin = -2;

// The client's command interpreter: lines typed into the console, the lines of scripts,
// bound keys, the menus' commands and the commands the server sends. A line whose first
// word begins with "/" goes to the server.
//
// A server may only ask for the few things a game needs of its clients (the next map, the
// pause, chat and console messages, bonus notices); anything else it sends is refused, so it
// can never change a setting, run a script, bind keys, connect elsewhere or quit the client.
class CommanderClient : public Commander {
public:
    CommanderClient();

    void execute(const std::string& command, int origin) override;
    void sendToServer(const std::string& line);

    static bool isServerCommand(const std::string& word);

private:
    void fillTable();
    void connect(std::istringstream& arguments);
};
