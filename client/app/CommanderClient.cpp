#include "client/app/CommanderClient.h"

#include "client/app/ApplicationClient.h"
#include "client/app/Console.h"
#include "client/app/GameClient.h"
#include "client/app/KeyBindings.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerDiscovery.h"
#include "client/gui/GameGUI.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The commands a server may send.
const std::array<const char*, 6> kServerCommands = {"reconnect",   "pause",       "chatmessage",
                                                     "consolemessage", "pickedbonus", "expiredbonus"};

// The rest of the line after the command word, without its leading blank.
std::string restOfLine(std::istringstream& arguments)
{
    std::string rest;
    std::getline(arguments, rest);
    const size_t start = rest.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : rest.substr(start);
}

bool readBool(std::istringstream& arguments, bool& value)
{
    std::string word;
    return static_cast<bool>(arguments >> word) && try_get_bool(word, value);
}

GameGUI* gameGui()
{
    GameClient* const game = getAppClient()->getGameClient();
    return game ? game->getGameGUI() : nullptr;
}

// A bonus id from the command line; false for anything our bonus table does not have.
bool readBonusId(std::istringstream& arguments, int& id)
{
    long value = -1;
    std::string word;
    if (!(arguments >> word) || !try_get_long(word, value) || value < 0 ||
        static_cast<size_t>(value) >= gGameParameters.bonuses().size())
        return false;
    id = static_cast<int>(value);
    return true;
}

Console& console()
{
    return *getAppClient()->getConsole();
}

void print(const std::string& text)
{
    console().printLine(gTranslator.translate(text));
}

// A text that starts with "#" is shown as it is (the "#" removed), anything else translated.
std::string messageText(const std::string& text, bool translateMarked)
{
    if (!text.empty() && text[0] == '#')
        return translateMarked ? gTranslator.translate(text.substr(1)) : text.substr(1);
    return translateMarked ? text : gTranslator.translate(text);
}

} // namespace

CommanderClient::CommanderClient()
{
    fillTable();
}

bool CommanderClient::isServerCommand(const std::string& word)
{
    return std::find(kServerCommands.begin(), kServerCommands.end(), word) != kServerCommands.end();
}

void CommanderClient::execute(const std::string& command, int origin)
{
    gLog.setLevel(Log::kTrace) << "Processing command " << command << std::endl;
    std::istringstream arguments(command);
    std::string word;
    arguments >> word;

    if (origin == kServerCommandOrigin) {
        // Looked up by the raw first word: no alias, nothing forwarded back to the server.
        const auto handler = mHandlers.find(word);
        if (!isServerCommand(word) || handler == mHandlers.end()) {
            gLog.warning() << "Refusing command from the server: " << word << std::endl;
            return;
        }
        handler->second(arguments, origin);
        return;
    }

    if (!word.empty() && word[0] == '/') {
        sendToServer(command);
        return;
    }
    const auto handler = mHandlers.find(word);
    if (handler == mHandlers.end()) {
        print("Unknown command");
        return;
    }
    handler->second(arguments, origin);
}

void CommanderClient::sendToServer(const std::string& line)
{
    gLog.setLevel(Log::kTrace) << "Sending to server: " << line << std::endl;
    getAppClient()->getNetwork()->sendCommand(line);
}

void CommanderClient::fillTable()
{
    mHandlers["quit"] = [](std::istringstream&, int) { getAppClient()->requestQuit(); };
    mHandlers["chatmessage"] = [](std::istringstream& arguments, int) {
        const std::string text = messageText(restOfLine(arguments), true);
        GameGUI* const gui = gameGui();
        if (gui && gui->isStarted())
            gui->addMessage(text);
        else
            console().printLine(text);
    };
    mHandlers["consolemessage"] = [](std::istringstream& arguments, int) {
        console().printLine(messageText(restOfLine(arguments), false));
    };
    mHandlers["key"] = [](std::istringstream& arguments, int) {
        std::string action;
        bool state = false;
        if (!(arguments >> action) || !readBool(arguments, state) ||
            !getAppClient()->getKeyBindings()->setActionState(action, state))
            print("Usage: key button true/false");
    };
    mHandlers["bind"] = [](std::istringstream& arguments, int) {
        // bind key down(bool) priority(bool) command; "+key" / "-key" give the down flag.
        std::string name;
        bool down = true;
        bool highPriority = false;
        bool valid = static_cast<bool>(arguments >> name);
        if (valid && name.size() > 1 && (name[0] == '+' || name[0] == '-')) {
            down = name[0] == '+';
            name.erase(0, 1);
        } else if (valid) {
            valid = readBool(arguments, down);
        }
        valid = valid && readBool(arguments, highPriority);
        const std::string text = valid ? restOfLine(arguments) : std::string();
        if (text.empty() || !getAppClient()->getKeyBindings()->bind(name, down, text, highPriority))
            print("Usage: bind key down(bool) priority(bool) command");
    };
    mHandlers["exec"] = [this](std::istringstream& arguments, int) {
        std::string name;
        arguments >> name;
        std::vector<std::string> lines;
        const std::string path = locateFile(name);
        if (name.empty() || !fileExists(path) || !platform::readTextLines(path, lines)) {
            print("File not found");
            return;
        }
        for (const std::string& line : lines)
            enqueue(line, -1);
    };
    mHandlers["sleep"] = [](std::istringstream& arguments, int) {
        long milliseconds = 0;
        std::string word;
        // A sleep without a readable, sane duration does nothing.
        if (arguments >> word && try_get_long(word, milliseconds) && milliseconds > 0 && milliseconds <= 60000)
            SDL_Delay(static_cast<Uint32>(milliseconds));
    };
    mHandlers["pickedbonus"] = [](std::istringstream& arguments, int) {
        int id = -1;
        GameGUI* const gui = gameGui();
        if (readBonusId(arguments, id) && gui)
            gui->bonusPicked(id);
    };
    mHandlers["expiredbonus"] = [](std::istringstream& arguments, int) {
        int id = -1;
        GameGUI* const gui = gameGui();
        if (readBonusId(arguments, id) && gui && gui->isStarted())
            gui->bonusExpired(id);
    };
    mHandlers["activatechat"] = [](std::istringstream&, int) {
        GameGUI* const gui = gameGui();
        if (gui && gui->isStarted())
            gui->activateChat();
    };
    mHandlers["showstats"] = [](std::istringstream& arguments, int) {
        bool visible = false;
        if (!readBool(arguments, visible)) {
            print("Usage: showstats visible(bool)");
            return;
        }
        GameGUI* const gui = gameGui();
        if (gui && gui->isStarted())
            gui->showStats(visible);
    };
    mHandlers["pause"] = [](std::istringstream& arguments, int) {
        std::string word;
        long value = 0;
        if (arguments >> word && try_get_long(word, value) && (value == 0 || value == 1))
            gGameClock.setPause(value == 1);
    };
    mHandlers["connect"] = [this](std::istringstream& arguments, int) { connect(arguments); };
    mHandlers["#"] = [](std::istringstream&, int) {};
    mHandlers["disconnect"] = [](std::istringstream&, int) {
        ApplicationClient* const application = getAppClient();
        if (!application->getNetwork()->isConnected())
            print("You must be connected before disconnecting.");
        application->getGameClient()->endMap();
    };
    mHandlers["reconnect"] = [](std::istringstream&, int) {
        if (gGameClock.isPaused())
            gGameClock.setPause(false);
        ApplicationClient* const application = getAppClient();
        application->setReconnect(true);
        application->getGameClient()->endMap();
    };
    mHandlers["newtank"] = [this](std::istringstream&, int) {
        enqueue("/newtank " + gSettings.getString("player_tank_id"), -1);
    };
    mHandlers["setpreferedname"] = [this](std::istringstream&, int) {
        enqueue("/changename " + gSettings.getString("player_name"), -1);
    };
}

void CommanderClient::connect(std::istringstream& arguments)
{
    std::string address;
    if (!(arguments >> address)) {
        print("Usage: connect server_address [server_port]");
        return;
    }
    long port = gSettings.getInt("tmp_network_connect_port");
    std::string portWord;
    if (arguments >> portWord && (!try_get_long(portWord, port) || port < 1 || port > 65535)) {
        print("Usage: connect server_address [server_port]");
        return;
    }
    ApplicationClient* const application = getAppClient();
    if (application->getNetwork()->isConnected()) {
        print("Allready connected to the server.");
        return;
    }
    ServerListEntry entry;
    if (requestServerIorRepeatedly(entry, address, static_cast<int>(port), gSettings.getInt("connect_try_cnt"),
                                   gSettings.getInt("connect_try_sleep"))) {
        application->joinGame(entry);
        return;
    }
    const std::string text = gTranslator.translate(std::string("Unable to connect to the server."));
    console().setErrorMessage(text);
    console().printLine(text);
}
