#pragma once

#include "client/app/AsyncResult.h"
#include "foundation/Application.h"
#include "foundation/DataFiles.h"

#include <list>
#include <memory>

class CommanderClient;
class Console;
class Frame;
class GameClient;
class InputDispatcher;
class KeyBindings;
class NetworkManagerClient;
class SoundControl;
class VideoScreen;
struct ServerListEntry;

// The game client's application object: owns every long-lived part of the client and runs
// the frames, one nested in another, in which every screen and the game run.
class ApplicationClient : public Application {
public:
    // How long a join waits for the server's answers before it gives up.
    static constexpr int kConnectWaitMilliseconds = 15000;
    static constexpr int kGameInfoWaitMilliseconds = 15000;
    // While a join waits, the loading screen is drawn again this often.
    static constexpr int kLoadingFrameMilliseconds = 50;

    ApplicationClient(int argc, char** argv);
    ~ApplicationClient() override;

    void init() override;
    void run() override;
    void shutdown() override;
    // After shutdown: a call to the server could not be ended, so the program must end at
    // once, without destroying the application object.
    bool mustEndAtOnce();
    void requestQuit() override;
    Game* getGame() override;
    Commander* getCommander() override;

    // Runs the frame with its task manager until it stops; the frame below waits meanwhile.
    void runFrame(Frame& frame, TaskManager& tasks);
    // Joins the server and plays on it, one game frame per map, until the player leaves.
    void joinGame(const ServerListEntry& entry);
    // Asks the host over UDP for its server's reference, as the console's "connect" does, on a
    // thread of its own while the loading screen keeps drawing; false when no server answered
    // or the program is to end; then problem, when given, says what failed when it is known.
    bool findServer(ServerListEntry& entry, const std::string& host, int port, int attempts, int sleepMilliseconds,
                    std::string* problem = nullptr);

    // Waits for a server's answer while the loading screen keeps drawing and the window can
    // be closed: false when no answer came in time or the program is to end. Made for the
    // connect's and the game information's replies.
    template <typename Payload>
    bool waitWhileLoading(const AsyncResult<Payload>& reply, int milliseconds);

    void setReconnect(bool reconnect) { mReconnect = reconnect; }
    bool isReconnect() const { return mReconnect; }

    InputDispatcher* getInputDispatcher() const { return mInputDispatcher.get(); }
    KeyBindings* getKeyBindings() const { return mKeyBindings.get(); }
    VideoScreen* getVideoScreen() const { return mVideoScreen.get(); }
    SoundControl* getSoundControl() const { return mSoundControl.get(); }
    GameClient* getGameClient() const { return mGame.get(); }
    Console* getConsole() const { return mConsole.get(); }
    CommanderClient* getCommanderClient() const { return mCommander.get(); }
    NetworkManagerClient* getNetwork() const { return mNetwork.get(); }
    // The server this client started for a local game, if any.
    LocalServer& getLocalServer() { return mLocalServer; }
    const std::list<Frame*>& getFrames() const { return mFrames; }

private:
    // The rest of a join once the server has accepted us.
    void playJoinedGame();
    // What a wait does between looks at the reply: the loading screen, and a close of the
    // window or a quit signal asks the program to end. Other input waits for the game.
    void keepLoadingScreenAlive();
    // A close of the window or a quit signal asks the program to end.
    void noticeQuit();
    // The server's map, whose load a close of the window or a quit signal gives up: false
    // when it was refused or given up.
    bool loadMapUnlessQuit(const std::string& name);

    std::unique_ptr<InputDispatcher> mInputDispatcher;
    std::unique_ptr<KeyBindings> mKeyBindings;
    std::unique_ptr<VideoScreen> mVideoScreen;
    std::unique_ptr<SoundControl> mSoundControl;
    std::unique_ptr<GameClient> mGame;
    std::unique_ptr<Console> mConsole;
    std::unique_ptr<CommanderClient> mCommander;
    std::unique_ptr<NetworkManagerClient> mNetwork;
    LocalServer mLocalServer;
    // Front is the frame that runs now; not owned.
    std::list<Frame*> mFrames;
    bool mReconnect = false;
    bool mQuitRequested = false;
};

extern ApplicationClient* gAppClient;
// The running client application; ends the program when there is none yet.
ApplicationClient* getAppClient();
