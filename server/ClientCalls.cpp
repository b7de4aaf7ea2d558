#include "server/ClientCalls.h"

#include "foundation/Mutex.h"
#include "protocol/RemoteFailure.h"

#include <list>

namespace {

std::string playerPrefix(const char* text, int playerId)
{
    return text + std::to_string(playerId) + "(player id)";
}

} // namespace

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
        mCalls.mCalling = true;
        try {
            call(mClient.in());
        } catch (...) {
            report();
            mCalls.mFailed = true;
        }
        mCalls.mCalling = false;
    }

protected:
    virtual void call(Client_ptr client) = 0;
    virtual void report() = 0;
    int playerId() const { return mPlayerId; }

    ClientCalls& mCalls;

private:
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
    void call(Client_ptr client) override { client->connectCallback(mServer.in(), playerId(), mText.c_str()); }
    void report() override { reportRemoteFailure(playerPrefix("Can't send connect callback to player ", playerId())); }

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
    void report() override
    {
        reportRemoteFailure(playerPrefix("Can't send game info callback to player ", playerId()),
                            playerPrefix("Can't game info connect callback to player ", playerId()));
    }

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
    void report() override { reportRemoteFailure(playerPrefix("Can't send data to player ", playerId())); }

    std::unique_ptr<NETGameState> mState;
};

ClientCalls::ClientCalls() : mThread(mQueue)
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

void retireClientCalls(std::unique_ptr<ClientCalls> calls)
{
    if (!calls)
        return;
    calls->close();
    if (!calls->isCalling())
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
            if (wait || !(*calls)->isCalling()) {
                ended.push_back(std::move(*calls));
                calls = retired.erase(calls);
            } else {
                ++calls;
            }
        }
    }
    // Freed outside the lock: with wait, each may still be finishing its call.
}
