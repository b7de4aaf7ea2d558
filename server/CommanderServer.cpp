/*
 * Turns a line of text from a player or the operator into an action on the running game. execute
 * takes the first word, looks it up among the player commands and then among the admin commands,
 * and hands the handler the stream with the arguments still unread, plus the origin: a player id,
 * or -1 for the operator. Handlers check their arguments, then change the player, the clock or the
 * settings, or go through CommandServices, which a caller can replace at construction. senderOf
 * and senderGone serve lines whose player may leave before they run. Wrong password counts and the
 * report throttles last from one command to the next.
 */
#include "server/CommanderServer.h"

#include "foundation/DataFiles.h"
#include "foundation/GLQuaternion.h"
#include "foundation/GameClock.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/Task.h"
#include "foundation/TextSanitizer.h"
#include "model/EntityCreationParams.h"
#include "model/Game.h"
#include "model/GameParameters.h"
#include "model/MapParams.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/World.h"
#include "server/AIManager.h"
#include "server/ApplicationServer.h"
#include "server/GamePlaySettings.h"
#include "server/GameServer.h"
#include "server/MapCycle.h"
#include "server/MapEndCondition.h"
#include "server/PlayerNetDataServer.h"
#include "server/ServerServices.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <utility>

namespace {

const char* const kMapNotReady = "consolemessage Map not ready for accepting this type of command";
const char* const kNoRoomForATank = "consolemessage No room on the map for another tank now. Try again in a moment.";
const char* const kGuessesRefused = "consolemessage Too many wrong passwords. Try again later.";
// Commands of players who have gone, and tanks refused for want of room, are reported once in
// this many milliseconds, with a count.
constexpr int64_t kDroppedReportIntervalMs = 10000;
// Of a dropped command, the log shows no more than this many bytes.
constexpr size_t kDroppedCommandShown = 80;

// The text after the command word, less the one character that separates it.
std::string restAfterSeparator(std::istringstream& arguments)
{
    // The iterators read the buffer raw, so spaces inside the text survive, which reading with >>
    // would lose. From "/changename Red  Fox" comes "Red  Fox" with both inner spaces; a command
    // word alone gives an empty string.
    arguments.clear();
    arguments.get();
    return std::string(std::istreambuf_iterator<char>(arguments), std::istreambuf_iterator<char>());
}

// Takes as long for every guess of the same length, so that timing tells nothing of how much
// of a guess was right.
bool sameSecret(const std::string& guess, const std::string& secret)
{
    if (guess.size() != secret.size())
        return false;
    // Equal bytes XOR to 0 and the OR keeps any bit that ever differed, so there is no early way
    // out of the loop. For "abc" against "abd" the last pair gives 0x63 ^ 0x64 = 0x07, and the
    // result is false.
    unsigned char difference = 0;
    for (size_t index = 0; index < secret.size(); ++index)
        difference |= static_cast<unsigned char>(guess[index] ^ secret[index]);
    return difference == 0;
}

// The running server's parts, looked up when a command runs: the application object is not
// complete yet while it constructs its commander.
class StandardCommandServices : public CommandServices {
public:
    Game& game() override { return serverServices().game(); }
    void sendCommandToPlayer(const std::string& text, int playerId) override
    {
        serverServices().sendCommandToPlayer(text, playerId);
    }
    void broadcastCommand(const std::string& text) override { serverServices().broadcastCommand(text); }
    bool randomSpawnPoint(GLVector3<double>& position, double& angle) override
    {
        return serverServices().game().randomSpawnPoint(position, angle);
    }
    void dropPlayer(int playerId) override { serverServices().game().dropPlayer(playerId); }
    // addPlayer answers with a player id or -1, so id 0 is a success too.
    bool addComputerPlayer() override { return serverServices().game().getAIManager().addPlayer() >= 0; }
    bool replaceFragLimit(int frags) override
    {
        GameServer& game = serverServices().game();
        GamePlaySettings* const rules = game.getGamePlaySettings();
        // Without rules the && stops before the condition is created. Otherwise the new limit is
        // handed over in a unique_ptr, and this class keeps no hold on it.
        return rules && rules->replaceCondition(std::unique_ptr<MapEndCondition>(new FragLimit(game, frags)));
    }
    bool replaceTimeLimit(double minutes) override
    {
        GamePlaySettings* const rules = serverServices().game().getGamePlaySettings();
        return rules && rules->replaceCondition(std::unique_ptr<MapEndCondition>(new TimeLimit(minutes)));
    }
    bool restartMatch() override
    {
        GamePlaySettings* const rules = serverServices().game().getGamePlaySettings();
        return rules && rules->restart();
    }
    void requestQuit() override { getAppServer()->requestQuit(); }
    void changeMap() override { serverServices().changeMap(); }
    void chooseNextMap(const std::string& name) override { getAppServer()->getMapCycle()->findMap(name); }
    std::string peerOf(int playerId) override
    {
        GameServer& game = serverServices().game();
        // The id is tested first because the player is dereferenced in the next step. An empty
        // answer makes guesserOf fall back on the player id.
        if (!game.isValidPlayer(playerId))
            return std::string();
        const PlayerNetDataServer* const netData = serverNetData(*game.getPlayer(playerId));
        return netData ? netData->peerHost() : std::string();
    }
};

} // namespace

// "/su secret" and "/SU secret" are logged with ***** for the password, and whatever follows it is
// left out as well. A new command that takes a password must be added to the test below, or its
// password will appear in the log.
std::string commandForLog(const std::string& command)
{
    std::istringstream words(command);
    std::string word;
    words >> word;
    // The commands are looked up as typed, but a player who writes one in capitals still
    // typed his password after it.
    std::string lowerWord = word;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 are where char is signed.
    std::transform(lowerWord.begin(), lowerWord.end(), lowerWord.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    if (lowerWord != "/su" && lowerWord != "/wannabeadmin")
        return sanitizeText(command, command.size());
    std::string password;
    words >> password;
    return password.empty() ? sanitizeText(word, word.size()) : sanitizeText(word, word.size()) + " *****";
}

// mServices is set from mOwnServices, and members are initialised in the order of their
// declaration, so mOwnServices has to be declared first.
CommanderServer::CommanderServer()
    : mOwnServices(new StandardCommandServices()), mServices(mOwnServices.get()), mTicks(platform::ticks),
      mDroppedReports(kDroppedReportIntervalMs), mNoRoomReports(kDroppedReportIntervalMs)
{
    registerPlayerCommands();
    registerAdminCommands();
}

// The services are borrowed, not owned: they must outlive the commander. An empty tick source is
// replaced by the platform's clock, so mTicks can be called without a test.
CommanderServer::CommanderServer(CommandServices& services, TickSource ticks)
    : mServices(&services), mTicks(ticks ? std::move(ticks) : TickSource(platform::ticks)),
      mDroppedReports(kDroppedReportIntervalMs), mNoRoomReports(kDroppedReportIntervalMs)
{
    registerPlayerCommands();
    registerAdminCommands();
}

CommanderServer::~CommanderServer() = default;

CommandServices& CommanderServer::services()
{
    return *mServices;
}

void CommanderServer::registerPlayerCommands()
{
    using Self = CommanderServer;
    const std::pair<const char*, void (Self::*)(std::istringstream&, int)> commands[] = {
        {"/pause", &Self::pause},
        {"/newtank", &Self::newTank},
        {"/changename", &Self::changeName},
        {"/ready", &Self::ready},
        {"/suicide", &Self::suicide},
        {"/chat", &Self::chat},
        {"/weapon", &Self::selectWeapon},
        {"/nextweapon", &Self::nextWeapon},
        {"/previousweapon", &Self::previousWeapon},
        {"/wannabeadmin", &Self::becomeAdmin},
        {"/su", &Self::becomeAdmin},
    };
    for (const auto& command : commands) {
        const auto handler = command.second;
        // The stored function holds this, so the tables belong to this one object: in a copied
        // commander they would still call the original.
        mHandlers[command.first] = [this, handler](std::istringstream& arguments, int origin) {
            (this->*handler)(arguments, origin);
        };
    }
}

// None of these handlers tests the sender's rights; execute does it once for the whole table. A
// command registered in mHandlers instead would be open to all players.
void CommanderServer::registerAdminCommands()
{
    using Self = CommanderServer;
    const std::pair<const char*, void (Self::*)(std::istringstream&, int)> commands[] = {
        {"/gamespeed", &Self::gameSpeed},
        {"/quit", &Self::quit},
        {"/addai", &Self::addAI},
        {"/newmap", &Self::newMap},
        {"/kick", &Self::kick},
        {"/fraglimit", &Self::fragLimit},
        {"/timelimit", &Self::timeLimit},
        {"/restart", &Self::restart},
        {"/nextmap", &Self::nextMap},
        {"/maxplayers", &Self::maxPlayers},
        {"/maxtimenohuman", &Self::maxTimeNoHuman},
    };
    for (const auto& command : commands) {
        const auto handler = command.second;
        mAdminHandlers[command.first] = [this, handler](std::istringstream& arguments, int origin) {
            (this->*handler)(arguments, origin);
        };
    }
}

void CommanderServer::execute(const std::string& command, int origin)
{
    gLog.debug() << "Processing command " << commandForLog(command) << std::endl;
    std::istringstream arguments(command);
    std::string word;
    arguments >> word;

    // Looked up exactly as typed, so "/Chat" is unknown, as is an empty line. The player table
    // comes first: a name present in both tables would run without the admin test.
    const auto playerCommand = mHandlers.find(word);
    if (playerCommand != mHandlers.end()) {
        playerCommand->second(arguments, origin);
        return;
    }
    const auto adminCommand = mAdminHandlers.find(word);
    if (adminCommand != mAdminHandlers.end()) {
        if (isAdmin(origin))
            adminCommand->second(arguments, origin);
        else
            reply(origin, "consolemessage You need to be admin to do that.");
        return;
    }
    reply(origin, "consolemessage Unknown command");
}

bool CommanderServer::isAdmin(int origin)
{
    // The operator has no Player to carry the admin flag, so his -1 is accepted before the lookup.
    if (origin == -1)
        return true;
    const Player* const player = validPlayer(origin);
    return player && player->admin;
}

// The operator and the server are always there; a player is there until he is dropped, and
// his join number tells him from the next holder of his slot.
Commander::Sender CommanderServer::senderOf(int origin)
{
    Sender sender;
    if (origin < 0)
        return sender;
    const Player* const player = validPlayer(origin);
    // A player marked as removed counts as gone even while his id is still valid. If slot 3 passes
    // from join number 7 to 8, the keys differ although the id is the same.
    if (!player || player->removed) {
        sender.key = kNobody;
        return sender;
    }
    sender.key = player->joinNumber;
    sender.name = player->name;
    return sender;
}

// Of a player's commands, only chat goes on without him: every other one acts on his tank,
// his readiness, his rights or a game he has left.
void CommanderServer::senderGone(const std::string& command, int origin, const Sender& sender)
{
    std::istringstream arguments(command);
    std::string word;
    arguments >> word;
    // Admin commands are dropped here too, since the rights they need left with the player.
    if (word != "/chat") {
        dropped(command, origin);
        return;
    }
    gLog.debug() << "Processing command " << commandForLog(command) << " of player " << origin << ", who has left"
                 << std::endl;
    // The name comes from the Sender noted earlier: by now the slot may be empty or belong to
    // someone else.
    broadcastChat(sanitizePlayerName(sender.name) + ": ", arguments);
}

void CommanderServer::dropped(const std::string& command, int origin)
{
    int skipped = 0;
    // A refused report ends here; the throttle hands over the number of skipped ones with the next
    // report it admits.
    if (!mDroppedReports.admit("", mTicks(), skipped))
        return;
    gLog.info() << "Dropped a command of player " << origin << ", who has left: "
                << commandForLog(command.substr(0, kDroppedCommandShown)) << " (" << skipped
                << " more dropped since the last report)" << std::endl;
}

// Null for an id that is not in the game, the operator's -1 included, so each handler tests the
// result before using it.
Player* CommanderServer::validPlayer(int origin)
{
    Game& game = services().game();
    return game.isValidPlayer(origin) ? game.getPlayer(origin) : nullptr;
}

// The operator has no player, so he gets no reply through here; handlers such as addAI also write
// their result to the log.
void CommanderServer::reply(int origin, const std::string& text)
{
    if (validPlayer(origin))
        services().sendCommandToPlayer(text, origin);
}

void CommanderServer::pause(std::istringstream&, int)
{
    gGameClock.togglePause();
    // Read after the toggle, so clients are told the new state, not the one just left.
    services().broadcastCommand(gGameClock.isPaused() ? "pause 1" : "pause 0");
}

void CommanderServer::newTank(std::istringstream& arguments, int origin)
{
    Player* const player = validPlayer(origin);
    if (!player)
        return;
    if (player->tank) {
        gLog.debug() << "player " << origin << " allready has tank" << std::endl;
        reply(origin, "consolemessage You allready have tank");
        return;
    }
    // An id the definitions do not know would end the server where the tank reads them.
    int definitionId = -1;
    const std::vector<TankParams>& tanks = gGameParameters.tanks();
    // The order matters: the number must be read and lie within the list before
    // tanks[definitionId] is touched. With 3 definitions, 0 to 2 pass the range test, and of those
    // only entries marked valid give a tank. A refusal is logged, with no reply to the player.
    if (!(arguments >> definitionId) || definitionId < 0 || definitionId >= static_cast<int>(tanks.size())
        || !tanks[definitionId].valid) {
        gLog.error() << "Invalid tank wanted" << std::endl;
        return;
    }
    createTank(*player, definitionId);
}

void CommanderServer::createTank(Player& player, int tankDefinitionId)
{
    GLVector3<double> position;
    double angle = 0.0;
    // Asked before anything is built, so a full map leaves no half-made tank. The log line is
    // throttled, but the reply goes out at each refusal.
    if (!services().randomSpawnPoint(position, angle)) {
        // Computer players ask again and again.
        int skipped = 0;
        if (mNoRoomReports.admit("", mTicks(), skipped))
            gLog.info() << "No room on the map for the tank of player " << player.id << " (" << skipped
                        << " more refused since the last report)" << std::endl;
        reply(player.id, kNoRoomForATank);
        return;
    }

    World* const world = services().game().getWorld();
    EntityCreationParams params;
    params.world = world;
    params.position = position;
    // The spawn angle turns the tank about the z axis alone, so it starts level, facing the way
    // the spawn point gives.
    params.orientation = GLQuaternion::fromAxisAngle(GLVector3<double>(0.0, 0.0, 1.0), angle).normalized();
    params.definitionId = tankDefinitionId;
    params.playerId = player.id;
    params.entityId = 0;
    world->createTank(params);
}

void CommanderServer::changeName(std::istringstream& arguments, int origin)
{
    Player* const player = validPlayer(origin);
    if (!player)
        return;
    const std::string name = restAfterSeparator(arguments);
    // The test is on the text as typed; cleaning comes afterwards, when the name is stored. Two
    // players may end up with the same name, as nothing here compares them.
    if (name.empty()) {
        reply(origin, "consolemessage Usage: /changename new_name");
        return;
    }
    player->name = sanitizePlayerName(name);
}

void CommanderServer::ready(std::istringstream&, int origin)
{
    // The flag is only ever set here: repeating the command changes nothing, and it cannot be
    // taken back this way.
    if (Player* const player = validPlayer(origin))
        player->ready = true;
}

void CommanderServer::suicide(std::istringstream&, int origin)
{
    Player* const player = validPlayer(origin);
    if (!player)
        return;
    Tank* const tank = player->tank;
    if (!tank) {
        reply(origin, "consolemessage Unable to suicide if you have no tank.");
        return;
    }
    // Hit points and the suicide mark are set before checkDeath, which has to find both in place
    // when it judges the tank.
    tank->setHitPoints(-1000000);
    tank->setSuicide(true);
    tank->checkDeath(nullptr);
}

void CommanderServer::chat(std::istringstream& arguments, int origin)
{
    const Player* const player = validPlayer(origin);
    // A line is its sender's or nobody's: only the operator speaks as the operator.
    if (!player && origin >= 0)
        return;
    // A player named Fox typing "/chat hi" is broadcast as "chatmessage #Fox: hi"; the same line
    // from the console begins with "Operator: ".
    broadcastChat(player ? sanitizePlayerName(player->name) + ": " : "Operator: ", arguments);
}

void CommanderServer::broadcastChat(const std::string& speaker, std::istringstream& arguments)
{
    // The length limit covers the text alone, not the speaker put in front of it. The stream must
    // still stand right behind the command word, as both callers leave it. When nothing remains
    // after cleaning, no line is sent or logged.
    const std::string text = sanitizeText(restAfterSeparator(arguments), kMaxChatLength);
    if (text.empty())
        return;
    services().broadcastCommand("chatmessage #" + speaker + text);
    gLog.info() << "Chat message: " << text << std::endl;
}

void CommanderServer::selectWeapon(std::istringstream& arguments, int origin)
{
    Player* const player = validPlayer(origin);
    if (!player)
        return;
    if (!player->tank) {
        reply(origin, "consolemessage You don't have tank :-)");
        return;
    }
    int weapon = -1;
    // Without a readable number the weapon stays as it is, and no reply is sent.
    if (arguments >> weapon)
        player->tank->selectWeapon(weapon);
}

void CommanderServer::nextWeapon(std::istringstream&, int origin)
{
    Player* const player = validPlayer(origin);
    // Having no tank is passed over in silence here, unlike in selectWeapon.
    if (player && player->tank)
        player->tank->nextWeapon();
}

void CommanderServer::previousWeapon(std::istringstream&, int origin)
{
    Player* const player = validPlayer(origin);
    if (player && player->tank)
        player->tank->previousWeapon();
}

void CommanderServer::becomeAdmin(std::istringstream& arguments, int origin)
{
    Player* const player = validPlayer(origin);
    if (!player)
        return;
    const std::string guesser = guesserOf(origin);
    // Tested before the guess is read, so during a lockout even the right password is refused, and
    // further tries neither count nor prolong it.
    if (passwordGuessesRefused(guesser)) {
        reply(origin, kGuessesRefused);
        return;
    }
    std::string guess;
    arguments >> guess;
    // No built-in password: an empty one grants nothing.
    const std::string password = gSettings.getString("server_password");
    // The password is fetched from the settings at each try, so a changed setting holds from the
    // next guess on. Success also erases the count of earlier mistakes.
    if (!guess.empty() && !password.empty() && sameSecret(guess, password)) {
        player->admin = true;
        mPasswordGuesses.erase(guesser);
        reply(origin, "consolemessage :-)");
        return;
    }
    // A bare "/su" arrives here as well and counts as a wrong guess, as does any guess while no
    // password is set.
    countWrongGuess(guesser, origin);
    services().broadcastCommand("chatmessage #!!!ALLARM!!! " + sanitizePlayerName(player->name) +
                                " IS TRYING TO HACK THE SERVER!!! GO AND KILL THAT SON OF A BITCH!!!!");
}

// Counting by host means that leaving and joining again does not start a fresh count, and that
// players behind one host share theirs. With no host known, player 5 is counted as "player 5",
// which lasts only as long as his id.
std::string CommanderServer::guesserOf(int origin)
{
    const std::string peer = services().peerOf(origin);
    return peer.empty() ? "player " + std::to_string(origin) : peer;
}

bool CommanderServer::passwordGuessesRefused(const std::string& guesser)
{
    const auto found = mPasswordGuesses.find(guesser);
    if (found == mPasswordGuesses.end() || !found->second.locked)
        return false;
    // Widened to 64 bits so that the subtraction cannot overflow. When the tick counter has
    // wrapped since the lock, the difference is negative and one full turn is added: locked 100 ms
    // before the wrap and asked 50 ms after it gives 150 ms.
    int64_t elapsed = int64_t{mTicks()} - found->second.lockedAt;
    if (elapsed < 0)
        elapsed += kTickWrap;
    if (elapsed < kPasswordLockoutMs)
        return true;
    // The lockout has run its full length, so the entry goes and the next wrong guess counts as
    // the first. The iterator is dead after this.
    mPasswordGuesses.erase(found);
    return false;
}

void CommanderServer::countWrongGuess(const std::string& guesser, int origin)
{
    // The lookup creates an entry for a guesser not seen before. The guess that brings the count
    // up to kPasswordGuesses sets the lock itself; the refusal reply starts with the try after it.
    PasswordGuesses& guesses = mPasswordGuesses[guesser];
    if (++guesses.wrong < kPasswordGuesses)
        return;
    guesses.wrong = 0;
    guesses.locked = true;
    guesses.lockedAt = mTicks();
    gLog.warning() << "Too many wrong passwords from player " << origin << "; his guesses are refused for "
                   << kPasswordLockoutMs / 1000 << " s" << std::endl;
}

void CommanderServer::gameSpeed(std::istringstream& arguments, int)
{
    double factor = 0.0;
    // A missing or unreadable number is passed to the clock as 0; this command sends no usage
    // reply.
    if (!(arguments >> factor))
        factor = 0.0;
    gGameClock.setSpeed(factor);
}

void CommanderServer::quit(std::istringstream&, int)
{
    gLog.info() << "Quit command" << std::endl;
    // Nothing stops at once: the request ends the current map, and as no next map has been asked
    // for, the loop in ApplicationServer::run finishes and shuts the game down.
    services().requestQuit();
}

void CommanderServer::addAI(std::istringstream& arguments, int origin)
{
    int count = 1;
    // "/addai" and "/addai x" both mean one player, since a failed read would otherwise leave 0 in
    // count.
    if (!(arguments >> count))
        count = 1;
    if (count <= 0)
        return;
    // No more than one game holds: every client keeps that many players and no more, and
    // thousands would only stall the game loop.
    const int room = std::max(0, Game::kMaxPlayers - static_cast<int>(services().game().getPlayerIds().size()));
    int added = 0;
    // Stops at the first refusal instead of asking again. With room for 5, "/addai 8" tries 5 at
    // most, and the text then reports the real number along with the limit.
    while (added < std::min(count, room) && services().addComputerPlayer())
        ++added;
    std::string text = "Added " + std::to_string(added) + " computer player" + (added == 1 ? "" : "s") + ".";
    if (added < count)
        text += " A game holds at most " + std::to_string(Game::kMaxPlayers) + " players.";
    gLog.info() << text << std::endl;
    reply(origin, "consolemessage " + text);
}

void CommanderServer::newMap(std::istringstream& arguments, int origin)
{
    std::string name;
    if (!(arguments >> name)) {
        reply(origin, "consolemessage Usage: /newmap map_file");
        return;
    }
    // The file tests use the located path, while the map cycle is given the name as typed. All
    // tests come before the cycle is touched, so a bad name leaves the current map running.
    const std::string located = locateFile(name);
    if (!fileExists(located)) {
        gLog.error() << name << " not found" << std::endl;
        reply(origin, "consolemessage Map not found");
        return;
    }
    if (!isMapFile(located)) {
        gLog.error() << name << " isn't file with map" << std::endl;
        reply(origin, "consolemessage Probably isn't valid map file.");
        return;
    }
    // The choice must come first: changeMap advances the cycle straight away, and a choice made
    // after it would come too late for this change.
    services().chooseNextMap(name);
    services().changeMap();
}

void CommanderServer::kick(std::istringstream& arguments, int origin)
{
    int id = -1;
    if (!(arguments >> id) || !services().game().isValidPlayer(id)) {
        reply(origin, "consolemessage Usage: /kick playerID");
        return;
    }
    // The id may be the sender's own, so his Player must not be used after this call.
    services().dropPlayer(id);
}

void CommanderServer::fragLimit(std::istringstream& arguments, int origin)
{
    int frags = 0;
    if (!(arguments >> frags) || frags < 0) {
        reply(origin, "consolemessage Usage: /fraglimit limit");
        return;
    }
    // A limit of 0 is accepted and passed on. False comes back when there are no match rules yet
    // or when they refuse the new condition.
    if (!services().replaceFragLimit(frags))
        reply(origin, kMapNotReady);
}

void CommanderServer::timeLimit(std::istringstream& arguments, int origin)
{
    // Fractions are allowed: 2.5 minutes are 150000 ms. A 32-bit int ends at 2147483647 ms, about
    // 35791 minutes, which is why larger wishes are cut down before they are passed on.
    double minutes = 0.0;
    if (!(arguments >> minutes) || minutes < 0.0) {
        reply(origin, "consolemessage Usage: /timelimit limit");
        return;
    }
    // The limit is kept as milliseconds in an int.
    minutes = std::min(minutes, kMaxTimeLimitMinutes);
    if (!services().replaceTimeLimit(minutes))
        reply(origin, kMapNotReady);
}

void CommanderServer::restart(std::istringstream&, int origin)
{
    if (!services().restartMatch())
        reply(origin, kMapNotReady);
}

void CommanderServer::nextMap(std::istringstream&, int)
{
    services().changeMap();
}

void CommanderServer::maxPlayers(std::istringstream& arguments, int origin)
{
    int limit = 0;
    if (!(arguments >> limit) || limit < 1) {
        reply(origin, "consolemessage Usage: /maxplayers limit, where limit >= 1");
        return;
    }
    // Only the setting changes; this handler drops nobody, even when more players than the new
    // limit are in the game.
    gSettings.set("max_players", std::to_string(limit));
}

void CommanderServer::maxTimeNoHuman(std::istringstream& arguments, int origin)
{
    int seconds = 0;
    if (!(arguments >> seconds) || seconds < 0) {
        gLog.error() << "Invalid args for command_maxtimenohuman" << std::endl;
        reply(origin, "consolemessage Usage: /maxtimenohuman limit, where limit >= 0");
        return;
    }
    // The idle-server check compares milliseconds in an int.
    seconds = std::min(seconds, kMaxTimeWithoutHuman);
    // Without the cap, 3000000 seconds would become 3000000000 ms, more than a 32-bit int can
    // hold. The capped value is stored without telling the sender; 0 is accepted.
    gSettings.set("max_time_without_human", std::to_string(seconds));
}
