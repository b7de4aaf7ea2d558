// The client's tick count wraps every 24.8 days of its uptime. Every piece of the client that
// takes a span between two ticks is driven here with a clock that wraps between them: an age
// taken as a plain subtraction would come out negative (or, unsigned, huge) and the piece would
// keep what it should drop, drop what it should keep, wait for ever or give up at once.

#include "ClientAppFixture.h"
#include "NetworkManagerFixture.h"
#include "NullGui.h"

#include "client/app/AsyncResult.h"
#include "client/app/Console.h"
#include "client/app/GameClient.h"
#include "client/app/NetworkManagerClient.h"
#include "client/app/TasksClient.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/Messages.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "support/FakeServer.h"
#include "support/TestSupport.h"

#include <CEGUI/CEGUI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

int32_t wrapped(int64_t tick)
{
    return static_cast<int32_t>(((tick % kTickWrap) + kTickWrap) % kTickWrap);
}

// The client's tick count from a clock of the test's own: it runs on with real time from the
// value last set, and wraps where the client's does.
class TestClock {
public:
    TestClock()
    {
        set(0);
        platform::setTickSource(&read);
    }
    ~TestClock() { platform::setTickSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set(int64_t tick) { sOffset.store(tick - realMilliseconds()); }

private:
    static int64_t realMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    static int32_t read() { return wrapped(realMilliseconds() + sOffset.load()); }

    static std::atomic<int64_t> sOffset;
};

std::atomic<int64_t> TestClock::sOffset{0};

// A tick shortly before the wrap: every span taken from it crosses the wrap within 100 ms.
constexpr int64_t kBeforeWrap = int64_t{kTickWrap} - 100;

// Something the client keeps for a while: made at one tick, then looked at a later one.
struct AgedThing {
    std::function<void()> make;
    std::function<bool(int32_t now)> kept;
};

// A menu with a sheet of its own whose message box shows the console's error message.
class MessageBoxMenu : public MenuBasic {
public:
    MessageBoxMenu()
    {
        CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
        mSheet = windows.createWindow("DefaultWindow", "sheet");
        mBox = windows.createWindow("TaharezLook/StaticText", "sheet.error");
        mSheet->addChild(mBox);
    }
    ~MessageBoxMenu() override { CEGUI::WindowManager::getSingleton().destroyWindow(mSheet); }

    using MenuBasic::showMessageInBox;
    bool boxShown() const { return mBox->isVisible(); }

private:
    CEGUI::Window* mBox = nullptr;
};

class ClientTickWrap : public ClientAppFixture {
protected:
    ClientTickWrap()
        : mSavedErrorTime(GuiConfig::con_errmsg_max_time), mSavedMessageTime(GuiConfig::messages_max_time),
          mSavedFadeTime(GuiConfig::messages_fade_time), mSavedLines(GuiConfig::messages_lines)
    {
    }
    ~ClientTickWrap() override
    {
        GuiConfig::con_errmsg_max_time = mSavedErrorTime;
        GuiConfig::messages_max_time = mSavedMessageTime;
        GuiConfig::messages_fade_time = mSavedFadeTime;
        GuiConfig::messages_lines = mSavedLines;
    }

    TestClock mClock;

private:
    NullGui mGui{{"TaharezLook.scheme"}, "DejaVuSans-10.font"};
    const int mSavedErrorTime;
    const int mSavedMessageTime;
    const int mSavedFadeTime;
    const int mSavedLines;
};

} // namespace

// Each is made shortly before the wrap and looked at after it: kept a little before its
// time is up, dropped a little after.
TEST_F(ClientTickWrap, AgesAcrossTheWrapKeepWhatIsYoungAndDropWhatIsOld)
{
    constexpr int kShownFor = 5000;
    GuiConfig::con_errmsg_max_time = kShownFor;
    GuiConfig::messages_max_time = kShownFor;
    GuiConfig::messages_fade_time = kShownFor / 2;
    GuiConfig::messages_lines = 5;
    Console& console = *mApplication->getConsole();
    MessageBoxMenu menu;
    Messages messages;
    const struct {
        const char* what;
        AgedThing thing;
    } cases[] = {
        {"the console's error line",
         {[&] { console.setErrorMessage("lost"); },
          [&](int32_t now) { return console.isErrorMessageShown(static_cast<uint32_t>(now)); }}},
        {"the console's error message taken for a menu",
         {[&] { console.setErrorMessage("lost"); },
          [&](int32_t now) { return !console.takeErrorMessage(static_cast<uint32_t>(now)).empty(); }}},
        {"a menu's message box",
         {[&] {
              console.setErrorMessage("lost");
              menu.showMessageInBox();
          },
          [&](int32_t now) {
              mClock.set(now);
              menu.showMessageInBox();
              return menu.boxShown();
          }}},
        {"a message line of the HUD",
         {[&] { messages.addMessage("picked up armour"); },
          [&](int32_t now) {
              messages.age(now);
              return !messages.getLines().empty();
          }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int age : {kShownFor - 300, kShownFor + 300}) {
            mClock.set(kBeforeWrap);
            c.thing.make();
            EXPECT_EQ(age < kShownFor, c.thing.kept(wrapped(kBeforeWrap + age))) << "at the age of " << age << " ms";
        }
    }
}

// A join's wait gives up when its time is up, neither at the wrap nor never.
TEST_F(ClientTickWrap, AJoinsWaitGivesUpAtItsTimeAcrossTheWrap)
{
    constexpr int kWait = 600;
    const AsyncResult<std::string> reply = AsyncResult<std::string>::create();
    // A wait that does not end in its time is ended by the answer, much later; one that ended
    // lets the answer go at once.
    const int answerAfter = testsupport::scaledMilliseconds(5000);
    std::mutex mutex;
    std::condition_variable changed;
    bool waitEnded = false;
    std::thread answer([&, reply] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(answerAfter), [&] { return waitEnded; });
        reply.set("map.xml");
    });
    mClock.set(kBeforeWrap);
    const auto start = std::chrono::steady_clock::now();
    const bool answered = mApplication->waitWhileLoading(reply, kWait);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waitEnded = true;
    }
    changed.notify_all();
    answer.join();
    EXPECT_FALSE(answered) << "waited " << waited << " ms";
    EXPECT_GE(waited, kWait);
    EXPECT_LT(waited, answerAfter);
}

namespace {

class NetworkTickWrap : public NetworkManagerFixture {
protected:
    NetworkTickWrap()
    {
        server->setConnectAnswer(testsupport::FakeServer::ConnectAnswer::Accept, 2, "OK");
        client.setNetwork(network.get());
    }
    ~NetworkTickWrap() override
    {
        // A call left behind at shutdown is waited for here.
        client.setNetwork(nullptr);
        network.reset();
        server.reset();
    }

    bool connect()
    {
        AsyncResult<ConnectReply> reply = network->connect(server->ior(), "wrapper");
        return reply.waitFor(testsupport::scaledMilliseconds(2000)) && network->isConnected();
    }

    TestClock clock;
    GameClient client;
};

} // namespace

// The watch leaves a server that sent no game state for its stall time, and only then.
TEST_F(NetworkTickWrap, TheWatchOnTheServersStatesLeavesAStalledServerAtItsTimeAcrossTheWrap)
{
    ASSERT_TRUE(connect());
    TaskWatchServer watch(client);
    clock.set(kBeforeWrap);
    watch.reset();
    for (const int age : {TaskWatchServer::kStallMilliseconds - 300, TaskWatchServer::kStallMilliseconds + 300}) {
        clock.set(kBeforeWrap + age);
        watch.tick();
        EXPECT_EQ(age < TaskWatchServer::kStallMilliseconds, network->isConnected()) << "after " << age << " ms";
    }
}

// The leave at shutdown keeps to its bound while the bound's span crosses the wrap: a call
// that the server holds up longer is left behind.
TEST_F(NetworkTickWrap, TheLeaveAtShutdownKeepsToItsBoundAcrossTheWrap)
{
    ASSERT_TRUE(connect());
    server->holdNextYawPitch(std::chrono::milliseconds(NetworkManagerClient::kLeaveTimeoutMilliseconds +
                                                       testsupport::scaledMilliseconds(2000)));
    network->sendYawPitch(10.0, 0.0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->yawPitchCalls() == 1; }, 2000));
    network->disconnect();
    clock.set(kBeforeWrap);
    const auto start = std::chrono::steady_clock::now();
    network->shutdown();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(took, NetworkManagerClient::kLeaveTimeoutMilliseconds + testsupport::scaledMilliseconds(1000));
    EXPECT_EQ(1, server->disconnects()) << "the leave was made";
    EXPECT_TRUE(network->hasAbandonedCall());
}
