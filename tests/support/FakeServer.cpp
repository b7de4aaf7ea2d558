#include "support/FakeServer.h"

#include <thread>

namespace testsupport {

class FakeServer::ConnectorServant : public POA_Connector {
public:
    explicit ConnectorServant(FakeServer& owner) : mOwner(owner) {}

    void connect(const char*, Client_ptr clientRef) override
    {
        ConnectAnswer answer;
        int playerId;
        std::string text;
        Client_var client = Client::_duplicate(clientRef);
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            mOwner.mClient = Client::_duplicate(clientRef);
            answer = mOwner.mConnectAnswer;
            playerId = mOwner.mPlayerId;
            text = mOwner.mConnectText;
        }
        if (answer == ConnectAnswer::Accept)
            client->connectCallback(mOwner.mServerRef, playerId, text.c_str());
        else if (answer == ConnectAnswer::Refuse)
            client->connectCallback(Server::_nil(), -1, text.c_str());
    }

private:
    FakeServer& mOwner;
};

class FakeServer::ServerServant : public POA_Server {
public:
    explicit ServerServant(FakeServer& owner) : mOwner(owner) {}

    void disconnect() override
    {
        std::lock_guard<std::mutex> guard(mOwner.mMutex);
        ++mOwner.mDisconnects;
    }
    void sendCommand(const char* commandLine) override
    {
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            failIfAsked();
            mOwner.mCommands.push_back(commandLine);
        }
        takeCallTime(std::chrono::milliseconds(0));
    }
    void sendInputButton(CORBA::Long button, CORBA::Boolean pressed, CORBA::Double yaw, CORBA::Double pitch) override
    {
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            failIfAsked();
            mOwner.mInputs.push_back(InputCall{button, pressed != 0, yaw, pitch, std::chrono::steady_clock::now()});
            mOwner.mYaws.push_back(yaw);
        }
        takeCallTime(std::chrono::milliseconds(0));
    }
    void gameInfoRequest() override
    {
        std::string mapName;
        Client_var client;
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            failIfAsked();
            ++mOwner.mGameInfoRequests;
            mapName = mOwner.mMapName;
            client = Client::_duplicate(mOwner.mClient);
        }
        if (!mapName.empty() && !CORBA::is_nil(client)) {
            NETGameInfo info;
            info.mapName = mapName.c_str();
            client->gameInfoCallback(info);
        }
    }
    void sendYawPitch(CORBA::Double yaw, CORBA::Double) override
    {
        std::chrono::milliseconds hold{0};
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            failIfAsked();
            ++mOwner.mYawPitchCalls;
            mOwner.mYaws.push_back(yaw);
            std::swap(hold, mOwner.mYawPitchHold);
        }
        takeCallTime(hold);
    }

private:
    // The call's time is spent without the lock, so that the test can look meanwhile.
    void takeCallTime(std::chrono::milliseconds extra)
    {
        std::chrono::milliseconds time{0};
        {
            std::lock_guard<std::mutex> guard(mOwner.mMutex);
            time = mOwner.mCallTime;
        }
        if (time + extra > std::chrono::milliseconds(0))
            std::this_thread::sleep_for(time + extra);
    }

    void failIfAsked()
    {
        if (mOwner.mFail)
            throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_NO);
    }

    FakeServer& mOwner;
};

FakeServer::FakeServer(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
    : mPoa(PortableServer::POA::_duplicate(poa)), mOrb(CORBA::ORB::_duplicate(orb))
{
    mConnector = new ConnectorServant(*this);
    mServer = new ServerServant(*this);
    PortableServer::ObjectId_var connectorId = mPoa->activate_object(mConnector);
    PortableServer::ObjectId_var serverId = mPoa->activate_object(mServer);
    CORBA::Object_var connector = mPoa->id_to_reference(connectorId);
    CORBA::Object_var server = mPoa->id_to_reference(serverId);
    mConnectorRef = Connector::_narrow(connector);
    mServerRef = Server::_narrow(server);
}

FakeServer::~FakeServer()
{
    for (PortableServer::ServantBase* servant : {static_cast<PortableServer::ServantBase*>(mConnector),
                                                 static_cast<PortableServer::ServantBase*>(mServer)}) {
        PortableServer::ObjectId_var id = mPoa->servant_to_id(servant);
        mPoa->deactivate_object(id);
        servant->_remove_ref();
    }
}

std::string FakeServer::ior() const
{
    CORBA::String_var text = mOrb->object_to_string(mConnectorRef);
    return std::string(text.in());
}

void FakeServer::setConnectAnswer(ConnectAnswer answer, int playerId, const std::string& text)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mConnectAnswer = answer;
    mPlayerId = playerId;
    mConnectText = text;
}

void FakeServer::setMapName(const std::string& mapName)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mMapName = mapName;
}

void FakeServer::failCalls(bool fail)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mFail = fail;
}

void FakeServer::setCallTime(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mCallTime = time;
}

void FakeServer::holdNextYawPitch(std::chrono::milliseconds time)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mYawPitchHold = time;
}

namespace {

template <typename Call>
bool callClient(std::mutex& mutex, const Client_var& stored, Call call)
{
    Client_var client;
    {
        std::lock_guard<std::mutex> guard(mutex);
        client = Client::_duplicate(stored);
    }
    if (CORBA::is_nil(client))
        return false;
    try {
        call(client.in());
        return true;
    } catch (const CORBA::Exception&) {
        return false;
    }
}

} // namespace

bool FakeServer::sendState(const NETGameState& state)
{
    return callClient(mMutex, mClient, [&state](Client_ptr client) { client->sendGameState(state); });
}

bool FakeServer::sendConnectCallback(int playerId, const std::string& text)
{
    Server_var server = Server::_duplicate(mServerRef);
    return callClient(mMutex, mClient, [&](Client_ptr client) {
        client->connectCallback(playerId >= 0 ? server.in() : Server::_nil(), playerId, text.c_str());
    });
}

bool FakeServer::sendGameInfo(const std::string& mapName)
{
    return callClient(mMutex, mClient, [&mapName](Client_ptr client) {
        NETGameInfo info;
        info.mapName = mapName.c_str();
        client->gameInfoCallback(info);
    });
}

std::vector<std::string> FakeServer::commands() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mCommands;
}

std::vector<FakeServer::InputCall> FakeServer::inputs() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mInputs;
}

int FakeServer::yawPitchCalls() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mYawPitchCalls;
}

std::vector<double> FakeServer::yawsSeen() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mYaws;
}

int FakeServer::disconnects() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mDisconnects;
}

int FakeServer::gameInfoRequests() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mGameInfoRequests;
}

bool FakeServer::hasClient() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return !CORBA::is_nil(mClient);
}

} // namespace testsupport
