#pragma once

#include "foundation/Commander.h"

#include <string>
#include <unordered_map>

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
    // Scripts that run scripts stop here: a script that runs itself would never end.
    static constexpr int kMaxExecDepth = 8;
    // Lines that the scripts one command starts may run in all.
    static constexpr long kMaxExecLines = 10000;

    CommanderClient();
    ~CommanderClient() override;

    void execute(const std::string& command, int origin) override;
    // Nothing is sent while not connected.
    virtual void sendToServer(const std::string& line);

    static bool isServerCommand(const std::string& word);

    // Alias word -> replacement text; one table for the whole program.
    static std::unordered_map<std::string, std::string>& aliases();

private:
    void fillTable();
    void fillSettingCommands();
    void fillConsoleCommands();
    void fillInputCommands();
    void fillGameCommands();
    void fillCameraAndSoundCommands();
    void connect(std::istringstream& arguments);
    void exec(std::istringstream& arguments);
    // The line with its first word replaced by the alias's text, when the word is an alias.
    static std::string expandAlias(const std::string& line);
};
