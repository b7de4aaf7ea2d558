#include "server/ClientCalls.h"

#include "foundation/Mutex.h"
#include "foundation/Platform.h"
#include "foundation/RateLimit.h"
#include "protocol/RemoteFailure.h"

#include <list>

namespace {

// A kind of failed call is logged once in this many milliseconds per host, and a few times of
// all hosts, with the counts of the rest.
constexpr int64_t kFailureLogIntervalMs = 10000;

std::string playerPrefix(const char* text, int playerId)
{
    return text + std::to_string(playerId) + "(player id)";
}

// The failures of the calls of all players' send threads.
class FailureReports {
public:
    bool admit(const char* kind, const std::string& host, LogThrottle::Skipped& skipped)
    {
        MutexLock lock(mMutex);
        return mThrottle.admit(kind, host, platform::ticks(), skipped);
    }
    void forget()
    {
        MutexLock lock(mMutex);
        mThrottle = LogThrottle(kFailureLogIntervalMs);
    }

private:
    Mutex mMutex;
    LogThrottle mThrottle{kFailureLogIntervalMs};
};

FailureReports& failureReports()
{
    // Never destroyed: a retired call may still end as the process does.
    static FailureReports* const reports = new FailureReports();
    return *reports;
}

} // namespace

void forgetClientCallFailures()
{
    failureReports().forget();
}

// One call to one client. It counts as waiting from its queueing until it has run or been
// dropped.
class ClientCallJob : public SendJob {
public:
    ClientCallJob(ClientCalls& calls, Client_ptr client, int playerId)
        : mCalls(calls), mClient(Client::_duplicate(client)), mPlayerId(playerId)
    {
        ++mCalls.mWaiting;
    }
    ~ClientCallJob() override { --mCalls.mWaiting; }

    void run() final
    {
        // A client that failed a call is not reached by the next either: the player is dropped.
        if (mCalls.mFailed)
            return;
        try {
            call(mClient.in());
        } catch (const CORBA::Exception&) {
            // Told before the game thread can see it and drop the player.
            report();
            mCalls.mFailed = true;
        } catch (...) {
            // Not the client's doing: reported as the program's end.
            report();
        }
    }

protected:
    virtual void call(Client_ptr client) = 0;
    // The fixed text of the call before the player id, which is also the kind of its failure.
    virtual const char* prefix() const = 0;
    // The same for an omniORB fatal error, when it differs.
    virtual const char* fatalPrefix() const { return prefix(); }
    int playerId() const { return mPlayerId; }
    void answered() { mCalls.mConnectAnswered = true; }

    ClientCalls& mCalls;

private:
    // Inside the catch block of the failed call.
    void report()
    {
        LogThrottle::Skipped skipped;
        try {
            throw;
        } catch (const CORBA::Exception&) {
            if (!failureReports().admit(prefix(), mCalls.mHost, skipped))
                return;
        } catch (...) {
        }
        reportRemoteFailure(playerPrefix(prefix(), mPlayerId), playerPrefix(fatalPrefix(), mPlayerId), skipped.note());
    }

    Client_var mClient;
    const int mPlayerId;
};

namespace {

class ConnectCallbackJob : public ClientCallJob {
public:
    ConnectCallbackJob(ClientCalls& calls, Client_ptr client, Server_ptr server, int playerId, const std::string& text)
        : ClientCallJob(calls, client, playerId), mServer(Server::_duplicate(server)), mText(text)
    {
    }

private:
    void call(Client_ptr client) override
    {
        client->connectCallback(mServer.in(), playerId(), mText.c_str());
        if (playerId() >= 0)
            answered();
    }
    const char* prefix() const override { return "Can't send connect callback to player "; }

    Server_var mServer;
    const std::string mText;
};

class GameInfoJob : public ClientCallJob {
public:
    GameInfoJob(ClientCalls& calls, Client_ptr client, const std::string& mapName, int playerId)
        : ClientCallJob(calls, client, playerId), mMapName(mapName)
    {
    }

private:
    void call(Client_ptr client) override
    {
        NETGameInfo info;
        info.mapName = mMapName.c_str();
        client->gameInfoCallback(info);
    }
    const char* prefix() const override { return "Can't send game info callback to player "; }
    const char* fatalPrefix() const override { return "Can't game info connect callback to player "; }

    const std::string mMapName;
};

} // namespace

class GameStateJob : public ClientCallJob {
public:
    GameStateJob(ClientCalls& calls, Client_ptr client, std::unique_ptr<NETGameState> state, int playerId)
        : ClientCallJob(calls, client, playerId), mState(std::move(state))
    {
        mCalls.mStateOnItsWay = true;
    }
    ~GameStateJob() override { mCalls.mStateOnItsWay = false; }

private:
    void call(Client_ptr client) override { client->sendGameState(*mState); }
    const char* prefix() const override { return "Can't send data to player "; }

    std::unique_ptr<NETGameState> mState;
};

ClientCalls::ClientCalls(std::string host) : mHost(std::move(host)), mThread(mQueue)
{
}

ClientCalls::~ClientCalls()
{
    close();
    mThread.stopServing();
    mQueue.discardAll();
}

bool ClientCalls::start()
{
    return mThread.startServing();
}

void ClientCalls::close()
{
    if (mClosed.exchange(true))
        return;
    mQueue.close();
}

bool ClientCalls::connectCallback(Client_ptr client, Server_ptr server, int playerId, const std::string& text)
{
    return queue(std::make_unique<ConnectCallbackJob>(*this, client, server, playerId, text));
}

bool ClientCalls::gameInfo(Client_ptr client, const std::string& mapName, int playerId)
{
    return queue(std::make_unique<GameInfoJob>(*this, client, mapName, playerId));
}

bool ClientCalls::gameState(Client_ptr client, std::unique_ptr<NETGameState> state, int playerId)
{
    if (mStateOnItsWay)
        return false;
    return queue(std::make_unique<GameStateJob>(*this, client, std::move(state), playerId));
}

bool ClientCalls::queue(std::unique_ptr<SendJob> job)
{
    // The job counts itself among the waiting ones: more than the limit means it is one too many.
    if (mClosed || mWaiting > kMaxWaitingCalls)
        return false;
    mQueue.push(std::move(job));
    return true;
}

namespace {

Mutex& retiredMutex()
{
    static Mutex* const mutex = new Mutex();
    return *mutex;
}

std::list<std::unique_ptr<ClientCalls>>& retiredCalls()
{
    static std::list<std::unique_ptr<ClientCalls>> retired;
    return retired;
}

} // namespace

// Whether the thread is still between two jobs or in a call cannot be told apart from here
// without a race: it is kept until it has ended, which, once closed, it does at the end of the
// call it may be in.
void retireClientCalls(std::unique_ptr<ClientCalls> calls)
{
    if (!calls)
        return;
    calls->close();
    if (!calls->isServing())
        return;
    MutexLock lock(retiredMutex());
    retiredCalls().push_back(std::move(calls));
}

void reapClientCalls(bool wait)
{
    std::list<std::unique_ptr<ClientCalls>> ended;
    {
        MutexLock lock(retiredMutex());
        std::list<std::unique_ptr<ClientCalls>>& retired = retiredCalls();
        for (auto calls = retired.begin(); calls != retired.end();) {
            if (wait || !(*calls)->isServing()) {
                ended.push_back(std::move(*calls));
                calls = retired.erase(calls);
            } else {
                ++calls;
            }
        }
    }
    // Freed outside the lock: with wait, each may still be finishing its call.
}
