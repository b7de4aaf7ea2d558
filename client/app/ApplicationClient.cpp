#include "client/app/ApplicationClient.h"

#include "client/app/ClientSettings.h"
#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/app/Frame.h"
#include "client/app/GameClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/ServerDiscovery.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/MenuMain.h"
#include "client/render/FontManager.h"
#include "client/render/FontTTF.h"
#include "client/sound/SoundControl.h"
#include "foundation/DataFiles.h"
#include "foundation/LoadCheck.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "foundation/Thread.h"
#include "foundation/Translator.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <new>

ApplicationClient* gAppClient = nullptr;

ApplicationClient* getAppClient()
{
    if (!gAppClient)
        dieWithError("gAppClient is NULL. You probably try to use gAppClientin (sub) contructor of gAppClient");
    return gAppClient;
}

namespace {

template <typename Part, typename... Arguments>
std::unique_ptr<Part> makePart(Arguments&&... arguments)
{
    std::unique_ptr<Part> part(new (std::nothrow) Part(std::forward<Arguments>(arguments)...));
    if (!part)
        dieWithError("new failed");
    return part;
}

} // namespace

ApplicationClient::ApplicationClient(int argc, char** argv) : Application(argc, argv)
{
    mInputDispatcher = makePart<InputDispatcher>();
    mKeyBindings = makePart<KeyBindings>();
    mVideoScreen = makePart<VideoScreen>();
    mSoundControl = makePart<SoundControl>();
    mGame = makePart<GameClient>();
    mConsole = makePart<Console>();
    mCommander = makePart<CommanderClient>();
    mNetwork = makePart<NetworkManagerClient>(mGame->getEventQueue(), *mGame);
    mGame->setNetwork(mNetwork.get());
}

ApplicationClient::~ApplicationClient()
{
    mInputDispatcher.reset();
    mKeyBindings.reset();
    mVideoScreen.reset();
    mSoundControl.reset();
    mGame.reset();
    mConsole.reset();
    mCommander.reset();
    mNetwork.reset();
    mFrames.clear();
}

void ApplicationClient::init()
{
    initSettingsAndLog("logfile_client", "stderr_client", "Client setting and logging initialized.",
                       clientSettingRanges());

    GuiConfig::load();
    // The common start-up loaded a translation before the client's own settings file was
    // read: the language chosen there (in the options) is the one to show.
    gTranslator.loadLanguages(locateFile(gSettings.getString("translations_list")));
    gTranslator.loadTranslation(locateFile(gSettings.getString("translation_file")));
    mVideoScreen->init();
    // Sound starts once the screen is up.
    mSoundControl->init(*getTaskManager());
    if (!TTF_WasInit() && TTF_Init() < 0) {
        gLog.error() << "Unable to init TTF: " << TTF_GetError() << std::endl;
        die();
    }
    if (SDL_EnableKeyRepeat(500, 30) != 0)
        gLog.error() << "SDL_EnableKeyRepeat failed :-(" << std::endl;
    getTaskManager()->addTask(FontManager::getInstance());
    mConsole->loadFonts();
    mNetwork->start();
    mKeyBindings->init();
    mInputDispatcher->registerAcceptor(mKeyBindings.get());

    mCommander->enqueue("exec defaultkeybind.txt", -1);
    mCommander->process();
    mCommander->process();
}

void ApplicationClient::run()
{
    // A quit during start-up (a game joined from the start-up script) ends the program here.
    if (mQuitRequested)
        return;
    // The main menu is the frame the program lives in: every game runs on top of it.
    std::unique_ptr<MenuMain> menu = makePart<MenuMain>();
    menu->run();
}

void ApplicationClient::shutdown()
{
    mNetwork->shutdown();
    mLocalServer.stop();
    mConsole->shutdown();
    mSoundControl->shutdown();
    getTaskManager()->removeTask(FontManager::peekInstance());
    mVideoScreen->shutdown();
    // A value out of range is never saved, whatever way it came in.
    correctClientSettings();
    saveConfigFile();
    // Fonts hold SDL_ttf handles: they go before SDL_ttf does.
    FontManager::deleteInstance();
    quitTrueTypeFonts();
}

bool ApplicationClient::mustEndAtOnce()
{
    if (!mNetwork->hasAbandonedCall())
        return false;
    mNetwork->joinCallThreadIfEnded();
    return true;
}

void ApplicationClient::requestQuit()
{
    gLog.setLevel(Log::kTrace) << "quit wanted" << std::endl;
    // A copy: a frame's stop may not change the stack, but nothing here relies on that.
    const std::list<Frame*> frames = mFrames;
    for (Frame* frame : frames)
        frame->stop();
    mReconnect = false;
    mQuitRequested = true;
}

Game* ApplicationClient::getGame()
{
    return mGame.get();
}

Commander* ApplicationClient::getCommander()
{
    return mCommander.get();
}

void ApplicationClient::runFrame(Frame& frame, TaskManager& tasks)
{
    if (!mFrames.empty())
        mFrames.front()->deactivate();
    mFrames.push_front(&frame);
    while (frame.isRunning()) {
        if (platform::quitSignalReceived()) {
            requestQuit();
            break;
        }
        tasks.runCycle(true);
        mInputDispatcher->pollEvents();
        mInputDispatcher->processQueue();
        mCommander->process();
        SDL_Delay(1);
    }
    mFrames.pop_front();
    if (!mFrames.empty())
        mFrames.front()->activate();
}

namespace {

// One search for a server's reference, off the main thread.
class ServerSearch : public Thread {
public:
    ServerSearch(const std::string& host, int port, int attempts, int sleepMilliseconds)
        : mHost(host), mPort(port), mAttempts(attempts), mSleep(sleepMilliseconds),
          mFound(AsyncResult<ServerListEntry>::create())
    {
    }

    int run() override
    {
        ServerListEntry entry;
        const bool found = requestServerIorRepeatedly(entry, mHost, mPort, mAttempts, mSleep,
                                                      [this] { return stopRequested(); }, &mProblem);
        // An entry without a reference tells the waiter that none was found.
        if (!found)
            entry = ServerListEntry();
        mFound.set(entry);
        return 0;
    }

    const AsyncResult<ServerListEntry>& found() const { return mFound; }
    // Written before the answer is set, read only once it is.
    const std::string& problem() const { return mProblem; }

private:
    const std::string mHost;
    const int mPort;
    const int mAttempts;
    const int mSleep;
    AsyncResult<ServerListEntry> mFound;
    std::string mProblem;
};

} // namespace

bool ApplicationClient::findServer(ServerListEntry& entry, const std::string& host, int port, int attempts,
                                   int sleepMilliseconds, std::string* problem)
{
    ServerSearch search(host, port, attempts, sleepMilliseconds);
    if (!search.tryStart())
        return false;
    mVideoScreen->showLoadingScreen();
    // The attempts bound the search; the wait ends it early on a quit, and when the server we
    // started for this game ended before it answered.
    const bool ownServer = port == mLocalServer.addressPort();
    bool answered = false;
    int exitStatus = -1;
    while (!mQuitRequested) {
        answered = search.found().waitFor(kLoadingFrameMilliseconds);
        if (answered)
            break;
        if (ownServer && mLocalServer.hasEnded(exitStatus)) {
            gLog.error() << "The local server ended before it answered, with exit status " << exitStatus
                         << std::endl;
            // Its own last words say why, when it wrote any.
            const std::string reason = mLocalServer.lastErrorLine();
            mConsole->setErrorMessage(gTranslator.translate(std::string("Starting server failed.")) + " (" +
                                      std::to_string(exitStatus) + ")" + (reason.empty() ? "" : " " + reason));
            break;
        }
        keepLoadingScreenAlive();
    }
    search.stop();
    if (!answered || mQuitRequested)
        return false;
    std::unique_ptr<ServerListEntry> found = search.found().take();
    if (!found || found->ior.empty()) {
        if (problem)
            *problem = search.problem();
        return false;
    }
    entry = *found;
    return true;
}

template <typename Payload>
bool ApplicationClient::waitWhileLoading(const AsyncResult<Payload>& reply, int milliseconds)
{
    const int32_t start = platform::ticks();
    while (!mQuitRequested) {
        if (reply.waitFor(kLoadingFrameMilliseconds))
            return true;
        if (tickSpan(start, platform::ticks()) >= milliseconds)
            return false;
        keepLoadingScreenAlive();
    }
    return false;
}

template bool ApplicationClient::waitWhileLoading(const AsyncResult<ConnectReply>&, int);
template bool ApplicationClient::waitWhileLoading(const AsyncResult<std::string>&, int);

void ApplicationClient::noticeQuit()
{
    if (platform::quitSignalReceived())
        requestQuit();
    if (mInputDispatcher && mInputDispatcher->takeQuitRequest())
        requestQuit();
}

bool ApplicationClient::loadMapUnlessQuit(const std::string& name)
{
    setLoadCheck([this] {
        noticeQuit();
        return !mQuitRequested;
    });
    const bool loaded = mGame->tryLoadMap(name);
    setLoadCheck(nullptr);
    return loaded;
}

void ApplicationClient::keepLoadingScreenAlive()
{
    noticeQuit();
    if (SDL_GetVideoSurface())
        mVideoScreen->showLoadingScreen();
}

namespace {

// "Connection to the server failed." and the reason the answer gave, if any: a text of ours
// (our servers' refusals, this client's own) in the player's language, any other as it came,
// made safe for the screen when it arrived (NetworkManagerClient::completeConnect).
std::string refusalMessage(const AsyncResult<ConnectReply>& reply)
{
    std::string message = gTranslator.translate(std::string("Connection to the server failed."));
    const std::unique_ptr<ConnectReply> answer = reply.isValid() && reply.isReady() ? reply.take() : nullptr;
    if (answer && !answer->text.empty() && answer->text != "OK")
        message += " " + gTranslator.translate(answer->text);
    return message;
}

} // namespace

void ApplicationClient::joinGame(const ServerListEntry& entry)
{
    mVideoScreen->showLoadingScreen();
    // Nothing of an earlier game may reach this one.
    mGame->getEventQueue().clear();
    AsyncResult<ConnectReply> reply = mNetwork->connect(entry.ior, gSettings.getString("player_name"));
    // A server that takes our call but never answers must not hold the client for ever.
    if (!waitWhileLoading(reply, kConnectWaitMilliseconds)) {
        if (!mQuitRequested)
            gLog.error() << "The server did not answer the connect in time." << std::endl;
        mNetwork->abandonConnect();
    }
    if (mNetwork->getConnectionId() == -1 || mQuitRequested) {
        if (mNetwork->isConnected())
            mNetwork->disconnect();
        if (!mQuitRequested) {
            gLog.warning() << "Unable to connect to server. Maybe netwok error or server refused to connect us"
                           << std::endl;
            mConsole->setErrorMessage(refusalMessage(reply));
        }
        // A server started for this game has no one else to wait for.
        mLocalServer.stop();
        return;
    }
    playJoinedGame();
    reply.release();
    mLocalServer.stop();
}

void ApplicationClient::playJoinedGame()
{
    mGame->init();
    bool failed = false;
    do {
        mReconnect = false;
        mVideoScreen->showLoadingScreen();
        AsyncResult<std::string> info = mNetwork->requestGameInfo();
        if (!waitWhileLoading(info, kGameInfoWaitMilliseconds)) {
            if (mQuitRequested)
                break;
            gLog.error() << "The server did not send its game information in time." << std::endl;
            failed = true;
            break;
        }
        std::unique_ptr<std::string> mapName = info.take();
        // A quit in the same turn as the server's "reconnect" ends the program, not the map.
        if (mQuitRequested)
            break;
        if (!mapName || mapName->empty()) {
            gLog.error() << "No game information from the server." << std::endl;
            failed = true;
            break;
        }
        if (!loadMapUnlessQuit(*mapName)) {
            failed = !mQuitRequested;
            break;
        }
        mGame->run();
        mGame->unloadMap();
        // A connection that broke during the map ends the join; a reconnect would wait in vain.
        if (!mNetwork->isConnected())
            break;
    } while (mReconnect && !mQuitRequested);

    const bool lost = !failed && !mQuitRequested && !mNetwork->isConnected();
    mGame->shutdown();
    mNetwork->disconnect();
    mGame->getEventQueue().clear();
    // The game's world, textures and queued changes are gone: the menu does not keep their room.
    platform::releaseFreeMemory();
    if (failed)
        mConsole->setErrorMessage(gTranslator.translate(std::string("Connection to the server failed.")));
    else if (lost)
        mConsole->setErrorMessage(gTranslator.translate(std::string("Connection to the server lost.")));
}
