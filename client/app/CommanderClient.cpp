/*
 * Turns command lines into actions: the first word picks a handler from one table, and the handler
 * reads its arguments from the rest of the same stream. The player's lines pass through one alias
 * expansion, and those that then start with a slash go to the server. Lines from the server are
 * held to a short list and get neither step. Handlers reach the game, its GUI, the sound and the
 * settings through the application object and globals, so the ones that need a running game check
 * for it first. Scripts queue their lines for later instead of running them on the spot.
 */
#include "client/app/CommanderClient.h"

#include "client/app/ApplicationClient.h"
#include "client/app/ClientSettings.h"
#include "client/app/Console.h"
#include "client/app/GameClient.h"
#include "client/app/KeyBindings.h"
#include "client/app/MouseMotion.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerInput.h"
#include "client/app/ServerDiscovery.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GameGUI.h"
#include "client/render/Camera.h"
#include "client/sound/SoundControl.h"
#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"
#include "model/GameParameters.h"
#include "model/Tank.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Bounds of the values the camera and mouse commands take: beyond them the view or the aim
// is of no use.
constexpr double kMaxSensitivity = 10.0;
// Applied to both signs, so a camera offset may lie anywhere from -1000 to 1000.
constexpr double kMaxCameraOffset = 1000.0;
constexpr double kMaxObserverSpeed = 100000.0;

// The commands a server may send.
const std::array<const char*, 6> kServerCommands = {"reconnect",   "pause",       "chatmessage",
                                                     "consolemessage", "pickedbonus", "expiredbonus"};

// Lines are single, so a blank is a space or a tab; newlines are not looked for.
const char* const kBlanks = " \t";

// The rest of the line after the command word, without its leading blanks.
std::string restOfLine(std::istringstream& arguments)
{
    // Trailing blanks are kept: after "consolemessage" in "consolemessage  hi " the result is "hi
    // ". With nothing left to read, getline leaves the text empty and so is the result.
    std::string rest;
    std::getline(arguments, rest);
    const size_t start = rest.find_first_not_of(kBlanks);
    return start == std::string::npos ? std::string() : rest.substr(start);
}

// False at the end of the line, which is how the handlers notice a missing argument. Each call
// moves the stream on, so the arguments must be read in the order they are typed.
bool readWord(std::istringstream& arguments, std::string& word)
{
    return static_cast<bool>(arguments >> word);
}

// Every number and bool is the whole word as the settings store converts it: "60x" is no
// number, "True" no bool.
bool readBool(std::istringstream& arguments, bool& value)
{
    // The value may be used only after true is returned; a missing word and an unreadable one look
    // the same to the caller.
    std::string word;
    return readWord(arguments, word) && try_get_bool(word, value);
}

// A finite number: NaN or an infinity would spread through the view and the aim.
bool readDouble(std::istringstream& arguments, double& value)
{
    std::string word;
    return readWord(arguments, word) && try_get_double(word, value) && std::isfinite(value);
}

// A finite number within the bounds (inclusive).
bool readDoubleWithin(std::istringstream& arguments, double& value, double minimum, double maximum)
{
    // Relies on readDouble having refused NaN and infinities, so the comparisons see finite
    // numbers only.
    return readDouble(arguments, value) && value >= minimum && value <= maximum;
}

bool readLong(std::istringstream& arguments, long& value)
{
    std::string word;
    return readWord(arguments, word) && try_get_long(word, value);
}

// A bool word, kept as typed for the settings that store it.
bool readBoolWord(std::istringstream& arguments, std::string& word)
{
    bool value = false;
    return readWord(arguments, word) && try_get_bool(word, value);
}

ApplicationClient& application()
{
    return *getAppClient();
}

// Null while there is no game, so callers test the result before they use it.
GameClient* gameClient()
{
    return application().getGameClient();
}

GameGUI* gameGui()
{
    GameClient* const game = gameClient();
    return game ? game->getGameGUI() : nullptr;
}

// Having a GUI object is not enough for commands that act on what is on the screen; they ask for
// one that has started and get null otherwise.
GameGUI* startedGameGui()
{
    GameGUI* const gui = gameGui();
    return gui && gui->isStarted() ? gui : nullptr;
}

// Returned unchecked, and the sound handlers call straight through it: the sound control must
// exist before one of them runs.
SoundControl* soundControl()
{
    return application().getSoundControl();
}

// A bonus id from the command line; false for anything our bonus table does not have.
bool readBonusId(std::istringstream& arguments, int& id)
{
    long value = -1;
    // The sign is tested before the conversion to size_t, where a negative number would wrap to a
    // huge one. With 5 bonuses the ids 0 to 4 pass, and id is written only for those.
    if (!readLong(arguments, value) || value < 0 || static_cast<size_t>(value) >= gGameParameters.bonuses().size())
        return false;
    id = static_cast<int>(value);
    return true;
}

Console& console()
{
    // Dereferenced without a check, so the console must exist before a command prints.
    return *application().getConsole();
}

void print(const std::string& text)
{
    // Translates its text, so callers pass the untranslated message. Names, values and texts
    // already translated go to printLine directly instead.
    console().printLine(gTranslator.translate(text));
}

// A text that starts with "#" is shown as it is (the "#" removed), anything else translated.
std::string messageText(const std::string& text, bool translateMarked)
{
    // The flag swaps the roles of the "#". With it set, "#Game over" is looked up as "Game over"
    // and "hello" is shown as typed; without it, "#hello" is shown as "hello" and "Game over" is
    // looked up.
    if (!text.empty() && text[0] == '#')
        return translateMarked ? gTranslator.translate(text.substr(1)) : text.substr(1);
    return translateMarked ? text : gTranslator.translate(text);
}

// The word that follows the command word, and where the rest of the line begins.
std::string firstWord(const std::string& line, size_t& restStart)
{
    // For "  fire now" the word is "fire" and restStart is 6, the blank before "now". A line of
    // blanks gives an empty word, with restStart at the line's end so that substr stays within
    // bounds.
    const size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string::npos) {
        restStart = line.size();
        return std::string();
    }
    size_t end = line.find_first_of(kBlanks, start);
    if (end == std::string::npos)
        end = line.size();
    restStart = end;
    return line.substr(start, end - start);
}

// Kept outside the class, so the alias handlers need no pointer to the commander. The content is
// shared by every user of the table, not held per object.
std::unordered_map<std::string, std::string> gAliases;

} // namespace

CommanderClient::CommanderClient()
{
    fillTable();
}

CommanderClient::~CommanderClient()
{
    // The table outlives the commander, so it is emptied here; otherwise a later commander would
    // start with the old aliases.
    gAliases.clear();
}

std::unordered_map<std::string, std::string>& CommanderClient::aliases()
{
    // The table itself, not a copy: a change made through this reference counts for the next
    // expansion.
    return gAliases;
}

bool CommanderClient::isServerCommand(const std::string& word)
{
    // An exact, case-sensitive match of the whole word; "Pause" is no server command.
    return std::find(kServerCommands.begin(), kServerCommands.end(), word) != kServerCommands.end();
}

std::string CommanderClient::expandAlias(const std::string& line)
{
    size_t restStart = 0;
    const std::string word = firstWord(line, restStart);
    const auto alias = gAliases.find(word);
    // An unknown or empty first word returns the line unchanged, leading blanks included.
    if (word.empty() || alias == gAliases.end())
        return line;
    // The remainder still starts with its blank, so no separator is added. With "hi" standing for
    // "/say hello", the line "hi all" becomes "/say hello all".
    return alias->second + line.substr(restStart);
}

// The origin decides the path before anything is looked up, because the two sides have different
// rights. On both paths the stream handed to the handler stands just after the command word.
void CommanderClient::execute(const std::string& command, int origin)
{
    gLog.setLevel(Log::kTrace) << "Processing command " << maskSecrets(command) << std::endl;

    if (origin == kServerCommandOrigin) {
        std::istringstream arguments(command);
        std::string word;
        arguments >> word;
        // Looked up by the raw first word: no alias, nothing forwarded back to the server.
        const auto handler = mHandlers.find(word);
        // Both tests are needed: the list says what a server may ask for, and the table says what
        // there is to run. A listed word without a handler would otherwise be called through the
        // end iterator.
        if (!isServerCommand(word) || handler == mHandlers.end()) {
            // The line is logged only when admitServerFault lets it through, so a server repeating
            // a bad command need not fill the log.
            int notLogged = 0;
            if (admitServerFault("refused command " + word, notLogged))
                gLog.warning() << "Refusing command from the server: " << word << notLoggedNote(notLogged) << std::endl;
            return;
        }
        handler->second(arguments, origin);
        return;
    }

    // One expansion only: the expanded line's first word is taken as it stands.
    const std::string line = expandAlias(command);
    std::istringstream arguments(line);
    std::string word;
    arguments >> word;
    // Tested after the expansion, so an alias can stand for a server command. The line goes out
    // whole, slash included, and is not looked up in the local table.
    if (!word.empty() && word[0] == '/') {
        sendToServer(line);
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
    // Masked before logging, since a line meant for the server can carry a secret; the line that
    // is sent is unmasked.
    gLog.setLevel(Log::kTrace) << "Sending to server: " << maskSecrets(line) << std::endl;
    application().getNetwork()->sendCommand(line);
}

// The order of the groups does not matter because no name occurs in two of them. A repeated name
// would silently replace the earlier handler, since each one is stored by assignment.
void CommanderClient::fillTable()
{
    fillSettingCommands();
    fillConsoleCommands();
    fillInputCommands();
    fillGameCommands();
    fillCameraAndSoundCommands();
}

// Handlers take the origin as second argument, but those here ignore it: whether a server may run
// a command is settled in execute before the call.
void CommanderClient::fillSettingCommands()
{
    mHandlers["quit"] = [](std::istringstream&, int) { application().requestQuit(); };
    mHandlers["help"] = [](std::istringstream&, int) {
        print("Help for QTV console");
        print("List of known commands:");
        print(" see doc/usage/console_commands.txt");
    };
    mHandlers["getvar"] = [](std::istringstream& arguments, int) {
        std::string name;
        if (!readWord(arguments, name) || !gSettings.exists(name)) {
            print("Unknown variable");
            return;
        }
        // A secret is shown to the player who asks, but never copied into the log.
        console().printLine(gSettings.getString(name), !isSecretSetting(name));
    };
    // The value is a single word; anything typed after it is ignored. Existence is checked before
    // the value, so a mistyped name is reported as unknown and creates no setting.
    mHandlers["setvar"] = [](std::istringstream& arguments, int) {
        std::string name;
        std::string value;
        if (!readWord(arguments, name) || !readWord(arguments, value)) {
            print("Usage setvar name value");
            return;
        }
        if (!gSettings.exists(name)) {
            print("Unknown variable");
            return;
        }
        // Refused before it is stored, so the old value stays in force: "setvar fovx 200" exceeds
        // the limit of 179 and changes nothing.
        if (!settingValueSuits(name, value)) {
            print("Usage setvar name value");
            return;
        }
        gSettings.set(name, value);
    };
    mHandlers["resolution"] = [](std::istringstream& arguments, int) {
        std::string word;
        if (!readWord(arguments, word) || !settingValueSuits("resolution", word)) {
            print("Usage: resolution WIDTHxHEIGHT");
            return;
        }
        gSettings.set("resolution", word);
    };
    mHandlers["fovx"] = [](std::istringstream& arguments, int) {
        std::string word;
        if (!readWord(arguments, word) || !settingValueSuits("fovx", word)) {
            print("Usage: fovx doublevalue");
            return;
        }
        gSettings.set("fovx", word);
        // The projection is refreshed at once so that the new angle shows without a restart;
        // without a video screen only the setting changes.
        if (gVideoScreen)
            gVideoScreen->refreshProjection();
    };
    mHandlers["fs"] = [](std::istringstream& arguments, int) {
        std::string word;
        if (!readBoolWord(arguments, word)) {
            print("Usage: fs on|off");
            return;
        }
        gSettings.set("fullscreen", word);
    };
}

void CommanderClient::fillConsoleCommands()
{
    mHandlers["chatmessage"] = [](std::istringstream& arguments, int) {
        // Only a text marked with "#" is translated here, so what a player typed appears as
        // written.
        const std::string text = messageText(restOfLine(arguments), true);
        // Without a started game GUI the text goes to the console, so that it is not lost.
        if (GameGUI* const gui = startedGameGui())
            gui->addMessage(text);
        else
            console().printLine(text);
    };
    // The reverse of chatmessage: plain text is translated, and a leading "#" keeps it as it is.
    mHandlers["consolemessage"] = [](std::istringstream& arguments, int) {
        console().printLine(messageText(restOfLine(arguments), false));
    };
    mHandlers["loginconsole"] = [](std::istringstream& arguments, int) {
        bool mirror = false;
        if (!readBool(arguments, mirror)) {
            print("Usage: loginconsole on|off");
            return;
        }
        console().setLogInConsole(mirror);
    };
    mHandlers["clear"] = [](std::istringstream&, int) { console().clear(); };
    // Captures the commander, because the script's lines are queued on it. Such handlers hold its
    // address, so they must not be called after it is gone.
    mHandlers["exec"] = [this](std::istringstream& arguments, int) { exec(arguments); };
    mHandlers["console"] = [](std::istringstream&, int) { console().toggle(); };
    // The delay blocks the calling thread for its whole length, which is why it is capped at one
    // minute.
    mHandlers["sleep"] = [](std::istringstream& arguments, int) {
        long milliseconds = 0;
        // A sleep without a readable, sane duration does nothing.
        if (readLong(arguments, milliseconds) && milliseconds > 0 && milliseconds <= 60000)
            SDL_Delay(static_cast<Uint32>(milliseconds));
    };
    mHandlers["alias"] = [](std::istringstream& arguments, int) {
        std::string name;
        const bool named = readWord(arguments, name);
        const std::string text = restOfLine(arguments);
        // A name without a text is refused too, so an alias never expands to nothing. Setting a
        // known name again replaces its text.
        if (!named || text.empty()) {
            print("Usage: alias key priority(bool) command");
            return;
        }
        gAliases[name] = text;
    };
    // Drops all aliases at once; a name typed after the command is not read.
    mHandlers["unalias"] = [](std::istringstream&, int) { gAliases.clear(); };
    // Makes a line such as "# view settings" a comment in a script. The blank is needed: "#view"
    // is a different word and counts as unknown.
    mHandlers["#"] = [](std::istringstream&, int) {};
}

void CommanderClient::fillGameCommands()
{
    mHandlers["players"] = [](std::istringstream&, int) {
        GameClient* const game = gameClient();
        if (!game)
            return;
        const std::vector<Player*>& players = game->getPlayers();
        console().printLine(gTranslator.translate(std::string("Number of players: ")) + std::to_string(players.size()));
        for (const Player* player : players)
            console().printLine(std::to_string(player->id) + " " + player->name);
    };
    mHandlers["pickedbonus"] = [](std::istringstream& arguments, int) {
        int id = -1;
        GameGUI* const gui = gameGui();
        if (readBonusId(arguments, id) && gui)
            gui->bonusPicked(id);
    };
    mHandlers["expiredbonus"] = [](std::istringstream& arguments, int) {
        int id = -1;
        GameGUI* const gui = startedGameGui();
        if (readBonusId(arguments, id) && gui)
            gui->bonusExpired(id);
    };
    mHandlers["pause"] = [](std::istringstream& arguments, int) {
        long value = 0;
        // Anything but 0 or 1 leaves the clock as it is, so a malformed line can neither pause nor
        // resume the game.
        if (readLong(arguments, value) && (value == 0 || value == 1))
            gGameClock.setPause(value == 1);
    };
    mHandlers["activatechat"] = [](std::istringstream&, int) {
        if (GameGUI* const gui = startedGameGui())
            gui->activateChat();
    };
    mHandlers["coords"] = [](std::istringstream&, int) {
        GameClient* const game = gameClient();
        // There may be a game without a local tank; both cases end quietly, as there is no
        // position to show.
        const Tank* const tank = game ? game->getLocalTank() : nullptr;
        if (!tank)
            return;
        const GLVector3<double>& position = tank->getPosition();
        std::ostringstream text;
        text << gTranslator.translate(std::string("Coords: ")) << "( " << position.x << ", " << position.y << ", "
             << position.z << " )";
        console().printLine(text.str());
    };
    mHandlers["showstats"] = [](std::istringstream& arguments, int) {
        bool visible = false;
        if (!readBool(arguments, visible)) {
            print("Usage: showstats visible(bool)");
            return;
        }
        if (GameGUI* const gui = startedGameGui())
            gui->showStats(visible);
    };
    mHandlers["connect"] = [this](std::istringstream& arguments, int) { connect(arguments); };
    mHandlers["disconnect"] = [](std::istringstream&, int) {
        if (!application().getNetwork()->isConnected())
            print("You must be connected before disconnecting.");
        if (GameClient* const game = gameClient())
            game->endMap();
    };
    mHandlers["ingamemenu"] = [](std::istringstream&, int) {
        if (GameGUI* const gui = startedGameGui())
            gui->toggleInGameMenu();
    };
    mHandlers["reconnect"] = [](std::istringstream&, int) {
        // The pause is lifted first, so that it does not carry over from the map that is ending.
        if (gGameClock.isPaused())
            gGameClock.setPause(false);
        // Set before the map is ended, so that the code which runs after the map already finds the
        // request.
        application().setReconnect(true);
        if (GameClient* const game = gameClient())
            game->endMap();
    };
    // The queued line starts with a slash, so execute sends it to the server. The tank's id is
    // read when the command runs, so a key bound to it follows later changes of the setting.
    mHandlers["newtank"] = [this](std::istringstream&, int) {
        enqueue("/newtank " + gSettings.getString("player_tank_id"), -1);
    };
    mHandlers["setpreferedname"] = [this](std::istringstream&, int) {
        enqueue("/changename " + gSettings.getString("player_name"), -1);
    };
}

void CommanderClient::fillInputCommands()
{
    mHandlers["key"] = [](std::istringstream& arguments, int) {
        std::string action;
        bool state = false;
        // The usage text covers three failures: a missing action, an unreadable state, and an
        // action that the key bindings do not accept.
        if (!readWord(arguments, action) || !readBool(arguments, state) ||
            !application().getKeyBindings()->setActionState(action, state))
            print("Usage: key button true/false");
    };
    mHandlers["bind"] = [](std::istringstream& arguments, int) {
        // "+key" and "-key" carry the down flag; a lone "+" or "-" is a key name.
        std::string name;
        bool down = true;
        bool highPriority = false;
        bool valid = readWord(arguments, name);
        // The sign replaces the down argument: "bind +w false fire" and "bind w true false fire"
        // both give the key w, down, low priority and the command "fire". The size test keeps a
        // lone "+" usable as a key name.
        if (valid && name.size() > 1 && (name[0] == '+' || name[0] == '-')) {
            down = name[0] == '+';
            name.erase(0, 1);
        } else if (valid) {
            valid = readBool(arguments, down);
        }
        valid = valid && readBool(arguments, highPriority);
        // An invalid line is turned into an empty command, so one test covers bad arguments, a
        // missing command and, through bind's result, a binding that was refused.
        const std::string text = valid ? restOfLine(arguments) : std::string();
        if (text.empty() || !application().getKeyBindings()->bind(name, down, text, highPriority))
            print("Usage: bind key down(bool) priority(bool) command");
    };
    mHandlers["unbindall"] = [](std::istringstream&, int) { application().getKeyBindings()->unbindAll(); };
    mHandlers["targeting"] = [](std::istringstream& arguments, int) {
        GameClient* const game = gameClient();
        if (!game)
            return;
        MouseMotion& motion = game->getMouseMotion();
        bool on = false;
        // With a readable bool the mode is set to it; without one, or with a word that is no bool,
        // it is toggled. A bare "targeting" can therefore serve as a switch on one key.
        motion.setTargeting(readBool(arguments, on) ? on : !motion.isTargeting());
    };
    mHandlers["mousesensitivity"] = [](std::istringstream& arguments, int) {
        double yaw = 0.0;
        double pitch = 0.0;
        // A negative sensitivity turns the other way; beyond these the aim jumps about.
        if (!readDoubleWithin(arguments, yaw, -kMaxSensitivity, kMaxSensitivity)
            || !readDoubleWithin(arguments, pitch, -kMaxSensitivity, kMaxSensitivity)) {
            print("Usage: mousesensitivity x_sensitivity y_sensitivity");
            return;
        }
        // Both factors are read before either is applied, so a bad second number leaves the first
        // unchanged too.
        if (GameClient* const game = gameClient())
            game->getMouseMotion().setSensitivity(yaw, pitch);
    };
    mHandlers["resettargeting"] = [](std::istringstream&, int) {
        if (GameClient* const game = gameClient())
            game->getMouseMotion().reset();
    };
    mHandlers["grab"] = [](std::istringstream& arguments, int) {
        bool grab = false;
        if (!readBool(arguments, grab)) {
            print("Usage: grab on|off");
            return;
        }
        // Acts on the window at once and stores no setting.
        SDL_WM_GrabInput(grab ? SDL_GRAB_ON : SDL_GRAB_OFF);
    };
}

void CommanderClient::fillCameraAndSoundCommands()
{
    mHandlers["sound"] = [](std::istringstream& arguments, int) {
        bool enabled = false;
        if (!readBool(arguments, enabled)) {
            print("Usage: sound on|off");
            return;
        }
        soundControl()->setSamplesEnabled(enabled);
    };
    mHandlers["music"] = [](std::istringstream& arguments, int) {
        bool enabled = false;
        if (!readBool(arguments, enabled)) {
            print("Usage: music on|off");
            return;
        }
        soundControl()->setMusicEnabled(enabled);
    };
    mHandlers["theme"] = [](std::istringstream& arguments, int) {
        std::string file;
        // The file name is one word, so a name with a blank in it would be cut at the blank.
        if (!readWord(arguments, file)) {
            print("Usage: theme file");
            return;
        }
        soundControl()->setTheme(file);
    };
    mHandlers["soundvolume"] = [](std::istringstream& arguments, int) {
        long volume = 0;
        // The number is turned back into text to go through the same range as setvar, 0 to 128.
        // That check also keeps the cast to int below from losing anything.
        if (!readLong(arguments, volume) || !settingValueSuits("samples_volume", std::to_string(volume))) {
            print("Usage: soundvolume volume");
            return;
        }
        soundControl()->setSamplesVolume(static_cast<int>(volume));
    };
    mHandlers["musicvolume"] = [](std::istringstream& arguments, int) {
        long volume = 0;
        if (!readLong(arguments, volume) || !settingValueSuits("music_volume", std::to_string(volume))) {
            print("Usage: musicvolume volume");
            return;
        }
        soundControl()->setMusicVolume(static_cast<int>(volume));
    };
    mHandlers["camera"] = [](std::istringstream& arguments, int) {
        double zplus = 0.0;
        double distance = 0.0;
        double refZplus = 0.0;
        double refDistance = 0.0;
        // All four numbers must pass before the tracer is touched, so a mistake in the last one
        // does not leave the camera half changed.
        if (!readDoubleWithin(arguments, zplus, -kMaxCameraOffset, kMaxCameraOffset)
            || !readDoubleWithin(arguments, distance, -kMaxCameraOffset, kMaxCameraOffset)
            || !readDoubleWithin(arguments, refZplus, -kMaxCameraOffset, kMaxCameraOffset)
            || !readDoubleWithin(arguments, refDistance, -kMaxCameraOffset, kMaxCameraOffset)) {
            print("Usage: camera zplus distance ref_zplus ref_distance");
            return;
        }
        if (GameClient* const game = gameClient())
            game->getTracer().setParameters(zplus, distance, refZplus, refDistance);
    };
    mHandlers["observerspeed"] = [](std::istringstream& arguments, int) {
        double speed = 0.0;
        // The lower bound is 0, so a negative speed is refused instead of moving the observer
        // backwards.
        if (!readDoubleWithin(arguments, speed, 0.0, kMaxObserverSpeed)) {
            print("Usage: observerspeed speed");
            return;
        }
        GameClient* const game = gameClient();
        // A game need not have an observer; the speed is then dropped without a message.
        if (game && game->getObserver())
            game->getObserver()->setSpeed(speed);
    };
}

// Loads a script and queues its lines one nesting level deeper than the line that started it.
// Depth and line budget are checked before anything is queued, so a script is taken as a whole or
// not at all.
void CommanderClient::exec(std::istringstream& arguments)
{
    std::string name;
    arguments >> name;
    // Stops a script that runs itself: each level queues its lines one deeper, until the limit
    // refuses the next one.
    if (runningDepth() >= kMaxExecDepth) {
        gLog.warning() << "Scripts nested too deep; not running " << name << std::endl;
        print("Scripts nested too deep");
        return;
    }
    std::vector<std::string> lines;
    const std::string path = locateFile(name);
    // The empty name is caught here and reported like a missing file. The lines are read
    // completely before the budget is looked at, since their number is what gets charged.
    if (name.empty() || !fileExists(path) || !platform::readTextLines(path, lines)) {
        print("File not found");
        return;
    }
    // Depth alone does not bound the work: a script that runs itself k times a line runs k^8
    // lines before the depth stops it. Every script that one line of its own starts draws on
    // one budget of lines.
    std::shared_ptr<long> budget = runningLineBudget();
    // A line that belongs to no script yet has no budget, so the outermost script creates it. It
    // is shared by pointer because the queued lines need it after this call has returned.
    if (!budget)
        budget = std::make_shared<long>(kMaxExecLines);
    // The whole script is charged in advance: with 10 lines left, a script of 12 is refused and
    // runs none of them, while one of 10 runs and leaves 0.
    if (static_cast<long>(lines.size()) > *budget) {
        gLog.warning() << "Scripts run too many lines; not running " << name << std::endl;
        print("Scripts run too many lines");
        return;
    }
    *budget -= static_cast<long>(lines.size());
    for (const std::string& line : lines)
        enqueueNested(line, -1, runningDepth() + 1, budget);
}

// Works out host and port, finds the server and plays on it. The call lasts as long as the search
// and the game do, because joinGame returns only when the player leaves.
void CommanderClient::connect(std::istringstream& arguments)
{
    std::string address;
    if (!(arguments >> address)) {
        print("Usage: connect server_address [server_port]");
        return;
    }
    std::string host;
    // The configured port is the starting value; a port within the address or a separate second
    // word takes its place.
    long port = gSettings.getInt("tmp_network_connect_port");
    std::string problem;
    if (!splitServerAddress(address, host, port, problem)) {
        console().setErrorMessage(problem);
        print(problem);
        return;
    }
    std::string portWord;
    if (arguments >> portWord) {
        const bool portInAddress = address.find(':') != std::string::npos;
        // A port may be given once: "host:4000 5000" is refused, since it names two. The range
        // test comes before the cast to int further down.
        if (portInAddress || !try_get_long(portWord, port) || port < 1 || port > 65535) {
            print("Usage: connect server_address [server_port]");
            return;
        }
    }
    // Checked after the arguments, so a malformed line gets its usage text even while connected.
    if (application().getNetwork()->isConnected()) {
        print("Allready connected to the server.");
        return;
    }
    ServerListEntry entry;
    if (application().findServer(entry, host, static_cast<int>(port), gSettings.getInt("connect_try_cnt"),
                                 gSettings.getInt("connect_try_sleep"), &problem)) {
        application().joinGame(entry);
        return;
    }
    // Which part failed, when the search knows: the host's name or the answer.
    const std::string text = gTranslator.translate(std::string("Unable to connect to the server.")) +
                             (problem.empty() ? "" : " " + problem);
    // A server of our own that ended has said why on the screen already.
    int exitStatus = -1;
    // A player who tried to reach the local server, when that one has ended, keeps the message
    // already on the screen. The console line is printed in either case, and the exit status is
    // fetched only because hasEnded asks for a place to put it.
    LocalServer& localServer = application().getLocalServer();
    if (port != localServer.addressPort() || !localServer.hasEnded(exitStatus))
        console().setErrorMessage(text);
    console().printLine(text);
}
