/*
 * Plays a game client over CORBA and keeps what the server sends, so that a test can wait for it
 * and inspect it. connect gives the server a reference to a servant; calls on it pass through
 * Servant to the client's on... methods, which store the data under mMutex and signal mChanged,
 * where the waiting methods sleep. Calls to the server go out through callServer without that
 * lock. The clients share one ORB, started on first use and ended by shutdownOrb. requestIor
 * stands apart: it fetches by datagram the reference that connect needs.
 */
#include "support/TestClient.h"

#include "support/TestSupport.h"

#include "foundation/AddressFraming.h"
#include "foundation/Application.h"
#include "foundation/Datagram.h"
#include "protocol/OrbSetup.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace testsupport {
namespace {

// Long enough for a busy test machine, short enough that a dead server fails a test.
constexpr unsigned kCallTimeoutMilliseconds = 10000;

struct ClientOrb {
    CORBA::ORB_var orb;
    PortableServer::POA_var bidirPoa;
};

// Guards gClientOrb and gRetiredServants. It covers the start and end of the ORB but not the use
// of the reference clientOrb returns, so shutdownOrb must not run while another thread still works
// with that ORB.
std::mutex gOrbMutex;
ClientOrb* gClientOrb = nullptr;
// Servants of test clients gone while the ORB runs. The POA lets go of a deactivated servant
// once the last call on it has ended, and counts its references with atomic operations that the
// race detector cannot see inside the uninstrumented library: a servant deleted as its client
// goes would look unordered with a call that was still ending on an ORB thread. They go with
// the ORB, whose shutdown waits for every call.
std::vector<PortableServer::ServantBase*> gRetiredServants;

// The process's client ORB, started on first use.
ClientOrb& clientOrb()
{
    std::lock_guard<std::mutex> guard(gOrbMutex);
    if (gClientOrb)
        return *gClientOrb;
    const char* const trace = std::getenv("QTV_TEST_ORB_TRACE");
    ClientOrb* const started = new ClientOrb();
    started->orb = initOrb(clientOrbArguments(trace ? std::atoi(trace) : 0));
    // omniORB keeps these two limits for the whole process, so they hold for calls of all test
    // clients. A call that runs out of time throws, which the methods below turn into an error
    // text.
    omniORB::setClientCallTimeout(unsigned(scaledMilliseconds(kCallTimeoutMilliseconds)));
    omniORB::setClientConnectTimeout(unsigned(scaledMilliseconds(kCallTimeoutMilliseconds)));
    PortableServer::POA_var rootPoa = resolveRootPoa(started->orb);
    PortableServer::POAManager_var manager = rootPoa->the_POAManager();
    // A POA manager starts in the holding state, where incoming calls are queued; activating it
    // lets them through.
    manager->activate();
    started->bidirPoa = createBidirPoa(rootPoa);
    // Set last, so an exception in a step above leaves the pointer null and no half-started ORB is
    // handed out.
    gClientOrb = started;
    return *gClientOrb;
}

// Names the exception being handled by throwing it again, so it may only be called from inside a
// catch block; elsewhere the bare throw would end the program. SystemException is caught before
// its base class Exception, or its minor code text would be lost. That text can be null for a code
// omniORB does not know.
std::string exceptionName()
{
    try {
        throw;
    } catch (const CORBA::SystemException& error) {
        const char* const minor = error.NP_minorString();
        return std::string(error._name()) + (minor ? std::string(" ") + minor : std::string());
    } catch (const CORBA::Exception& error) {
        return error._name();
    } catch (...) {
        return "unknown exception";
    }
}

// Gives the first text directly under the element, passing over comments and child elements. A
// null element gives an empty string, so callers can hand in the result of a failed search
// unchecked, and a missing element reads like an empty one.
std::string firstText(const TiXmlElement* element)
{
    if (!element)
        return std::string();
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            return text->Value();
    }
    return std::string();
}

template <typename Element, typename Sequence>
void appendAll(std::vector<Element>& to, const Sequence& from)
{
    // CORBA sequences are walked by index up to length(), as they offer no standard iterators.
    for (CORBA::ULong index = 0; index < from.length(); ++index)
        to.push_back(from[index]);
}

} // namespace

IorAnswer requestIor(const std::string& host, int port, int timeoutMilliseconds)
{
    return requestIorWaitingExactly(host, port, scaledMilliseconds(timeoutMilliseconds));
}

// Sends one request and waits once for one answer, without sending again: a lost datagram ends as
// "no answer". The wait is taken as given, while requestIor first stretches it with
// scaledMilliseconds. Each way out after the socket is opened closes it.
IorAnswer requestIorWaitingExactly(const std::string& host, int port, int waitMilliseconds)
{
    IorAnswer answer;
    const SocketHandle socket = openDatagramSocket();
    if (socket == kInvalidSocket) {
        answer.error = "no socket";
        return answer;
    }
    const std::string request = frameDatagram(iorRequestBody(kVersionText));
    if (sendDatagram(socket, request.data(), request.size(), host, port) != static_cast<int>(request.size())) {
        closeSocket(socket);
        answer.error = "request not sent";
        return answer;
    }
    // Anything but 1 is treated alike, so a failed wait is also reported as "no answer".
    if (waitReadable(socket, waitMilliseconds) != 1) {
        closeSocket(socket);
        answer.error = "no answer";
        return answer;
    }
    std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
    DatagramAddress sender;
    const int received = receiveDatagram(socket, buffer.data(), sender);
    closeSocket(socket);
    // The body is parsed only when the frame check passes; a damaged datagram ends here as "bad
    // frame".
    const FrameCheck frame = checkFrame(buffer.data(), received);
    if (frame.status != FrameStatus::Ok) {
        answer.error = "bad frame";
        return answer;
    }

    TiXmlDocument document;
    document.Parse(frame.body.c_str());
    const TiXmlElement* const response = document.FirstChildElement("QTV_IOR_RESPONSE");
    // A refusal comes as an ERROR element in place of the response: one holding the text "full"
    // gives "ERROR full". Any other content, broken XML included, gives "not an answer".
    if (!response) {
        const TiXmlElement* const error = document.FirstChildElement("ERROR");
        answer.error = error ? "ERROR " + firstText(error) : "not an answer";
        return answer;
    }
    answer.ior = firstText(response->FirstChildElement("IOR"));
    answer.welcome = firstText(response->FirstChildElement("WELCOME"));
    answer.mapDescription = firstText(response->FirstChildElement("MAPDESCRIPTION"));
    const std::string count = firstText(response->FirstChildElement("PLAYERCOUNT"));
    // Without a count in the answer, playerCount keeps its initial value instead of turning into 0
    // through atoi.
    if (!count.empty())
        answer.playerCount = std::atoi(count.c_str());
    // Only the IOR decides: an answer without welcome text, map description or player count is
    // still ok.
    answer.ok = !answer.ior.empty();
    if (!answer.ok)
        answer.error = "empty IOR";
    return answer;
}

// Numbers must start at 0 and rise by one: 0, 1, 2 passes and 0, 2 does not. An empty log passes,
// so a test should also check that states came.
bool GameStateLog::appliedInOrder() const
{
    for (size_t index = 0; index < appliedNumbers.size(); ++index) {
        if (appliedNumbers[index] != static_cast<int>(index))
            return false;
    }
    return true;
}

bool GameStateLog::matchStarted() const
{
    // Searches the whole list, so the answer stays true when other match states follow.
    return std::find(matchStates.begin(), matchStates.end(), 1) != matchStates.end();
}

int GameStateLog::gameTimeSpan() const
{
    // The stamps wrap after 2^31 ms of game time: each is measured from one of them.
    bool any = false;
    int32_t reference = 0;
    int64_t first = 0;
    int64_t last = 0;
    for (const auto& entity : tankHistory) {
        for (const NETTankHistoryPoint& point : entity.second) {
            if (!any) {
                any = true;
                reference = point.basePoint.timeStamp;
            }
            // Subtracting as unsigned and reading the result as signed gives the short way round
            // the wrap: from 2147483640 to -2147483646 is 10 ms. This holds while the stamps lie
            // less than 2^31 ms from the reference.
            const int64_t since = static_cast<int32_t>(static_cast<uint32_t>(point.basePoint.timeStamp)
                                                       - static_cast<uint32_t>(reference));
            // Both bounds start at 0, the reference's own offset, so the reference need not be the
            // earliest point: offsets 0, -30 and 50 give a span of 80. With no points the span is
            // 0.
            first = std::min(first, since);
            last = std::max(last, since);
        }
    }
    return static_cast<int>(last - first);
}

// Hands the server's calls to its test client for as long as the client lives.
class TestClient::Servant : public POA_Client {
public:
    explicit Servant(TestClient& owner) : mOwner(&owner) {}

    // Cuts the link to the client. Each callback holds mOwnerMutex while it is in the client, so
    // this waits for a running one to leave, and a later one finds no owner and does nothing.
    void release()
    {
        std::lock_guard<std::mutex> guard(mOwnerMutex);
        mOwner = nullptr;
    }

    void sendGameState(const NETGameState& gameState) override
    {
        std::lock_guard<std::mutex> guard(mOwnerMutex);
        if (mOwner)
            mOwner->onGameState(gameState);
    }

    void connectCallback(Server_ptr serverRef, CORBA::Long playerId, const char* resultText) override
    {
        std::lock_guard<std::mutex> guard(mOwnerMutex);
        if (mOwner)
            mOwner->onConnectCallback(serverRef, playerId, resultText ? resultText : "");
    }

    void gameInfoCallback(const NETGameInfo& info) override
    {
        std::lock_guard<std::mutex> guard(mOwnerMutex);
        if (mOwner)
            mOwner->onGameInfo(info.mapName.in());
    }

private:
    std::mutex mOwnerMutex;
    TestClient* mOwner;
};

TestClient::TestClient()
{
    ClientOrb& orb = clientOrb();
    // The new servant starts with one reference, which belongs to this client; activate_object
    // adds the POA's own. The client's must be given up by hand, since mServant is not released
    // anywhere else.
    mServant = new Servant(*this);
    PortableServer::ObjectId_var id = orb.bidirPoa->activate_object(mServant);
    CORBA::Object_var object = orb.bidirPoa->id_to_reference(id);
    mClientRef = Client::_narrow(object);
}

TestClient::~TestClient()
{
    // The server is told first, while the servant can still take its calls; then the link is cut,
    // and only after that is the object deactivated.
    if (isConnected())
        disconnect();
    mServant->release();
    // After shutdownOrb the servant went with the ORB's POAs, and ours is its last reference.
    std::lock_guard<std::mutex> guard(gOrbMutex);
    if (!gClientOrb) {
        mServant->_remove_ref();
        return;
    }
    // A destructor must not throw, and a failed deactivation must not keep the servant from the
    // list below.
    try {
        PortableServer::ObjectId_var id = gClientOrb->bidirPoa->reference_to_id(mClientRef);
        gClientOrb->bidirPoa->deactivate_object(id);
    } catch (...) {
    }
    // The client's reference passes to the list, and shutdownOrb drops it.
    gRetiredServants.push_back(mServant);
}

bool TestClient::connect(const std::string& ior, const std::string& playerName, int timeoutMilliseconds)
{
    {
        // Cleared before the call goes out, because the answer comes on another thread and may be
        // there before connector->connect returns. Clearing later could wipe it out.
        std::lock_guard<std::mutex> guard(mMutex);
        mAnswered = false;
        mPlayerId = -1;
        mConnectText.clear();
        mEarlyStates.clear();
        mLog = GameStateLog();
    }
    try {
        CORBA::Object_var object = clientOrb().orb->string_to_object(ior.c_str());
        Connector_var connector = Connector::_narrow(object);
        if (CORBA::is_nil(connector)) {
            std::lock_guard<std::mutex> guard(mMutex);
            mLastError = "not a Connector";
            return false;
        }
        connector->connect(playerName.c_str(), mClientRef);
    } catch (...) {
        std::lock_guard<std::mutex> guard(mMutex);
        mLastError = exceptionName();
        return false;
    }
    // True says only that the server answered; playerId and connectText tell what it said. An
    // answer that came before this wait is seen at once, since mAnswered is checked first. A
    // timeout leaves mLastError as it was.
    std::unique_lock<std::mutex> guard(mMutex);
    return mChanged.wait_for(guard, std::chrono::milliseconds(scaledMilliseconds(timeoutMilliseconds)), [this] { return mAnswered; });
}

std::string TestClient::connectWithReference(const std::string& ior, const std::string& clientReference)
{
    try {
        CORBA::Object_var object = clientOrb().orb->string_to_object(ior.c_str());
        Connector_var connector = Connector::_narrow(object);
        CORBA::Object_var target = clientOrb().orb->string_to_object(clientReference.c_str());
        // The unchecked narrow does not ask the target for its type, so a reference to an
        // unreachable object or to one of another type still gets as far as the server.
        Client_var client = Client::_unchecked_narrow(target);
        connector->connect("forger", client);
    } catch (...) {
        return exceptionName();
    }
    return std::string();
}

std::string TestClient::connectWithoutClient(const std::string& ior)
{
    try {
        CORBA::Object_var object = clientOrb().orb->string_to_object(ior.c_str());
        Connector_var connector = Connector::_narrow(object);
        // Sends a nil reference as the client. An empty result means the call went through,
        // otherwise it is the name of the exception.
        connector->connect("nobody", Client::_nil());
    } catch (...) {
        return exceptionName();
    }
    return std::string();
}

int TestClient::playerId() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mPlayerId;
}

std::string TestClient::connectText() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mConnectText;
}

int TestClient::connectCallbacks() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mConnectCallbacks;
}

std::string TestClient::clientReference() const
{
    // The String_var frees the CORBA string on return, after the result has been copied from it.
    CORBA::String_var text = clientOrb().orb->object_to_string(mClientRef);
    return text.in();
}

bool TestClient::isConnected() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return !CORBA::is_nil(mServer);
}

std::string TestClient::requestGameInfo(int timeoutMilliseconds)
{
    // Counted before the request, since the answer may arrive before callServer returns. With 2
    // infos stored, the wait ends when a third is there, even if it came early.
    size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        before = mGameInfos.size();
    }
    if (!callServer([](Server_ptr server) { server->gameInfoRequest(); }))
        return std::string();
    std::unique_lock<std::mutex> guard(mMutex);
    if (!mChanged.wait_for(guard, std::chrono::milliseconds(scaledMilliseconds(timeoutMilliseconds)),
                           [this, before] { return mGameInfos.size() > before; }))
        return std::string();
    return mGameInfos.back();
}

bool TestClient::sendCommand(const std::string& commandLine)
{
    // The lambda may hold the text by reference because callServer runs it before returning.
    return callServer([&commandLine](Server_ptr server) { server->sendCommand(commandLine.c_str()); });
}

bool TestClient::sendInputButton(int button, bool pressed, double yaw, double pitch)
{
    return callServer([=](Server_ptr server) { server->sendInputButton(button, pressed, yaw, pitch); });
}

bool TestClient::sendYawPitch(double yaw, double pitch)
{
    return callServer([=](Server_ptr server) { server->sendYawPitch(yaw, pitch); });
}

bool TestClient::disconnect()
{
    const bool sent = callServer([](Server_ptr server) { server->disconnect(); });
    std::lock_guard<std::mutex> guard(mMutex);
    // The reference is dropped even when the call failed, so the client counts as disconnected
    // either way and further calls report "not connected".
    mServer = Server::_nil();
    mPlayerId = -1;
    return sent;
}

std::string TestClient::lastError() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mLastError;
}

void TestClient::setStateObserver(std::function<void(const NETGameState&)> observer)
{
    // onGameState holds this mutex while the observer runs, so on return the old observer has
    // finished. For the same reason an observer must not call methods of the client that lock,
    // such as states: it would wait for itself.
    std::lock_guard<std::mutex> guard(mMutex);
    mStateObserver = std::move(observer);
}

GameStateLog TestClient::states() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    // A copy, so a test can look through it while further states come in.
    return mLog;
}

bool TestClient::waitUntil(const std::function<bool(const GameStateLog&)>& predicate, int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard(mMutex);
    // The predicate runs with mMutex held, first at once and then after each signal. It should
    // read the log it is given and not call back into the client, which would deadlock.
    return mChanged.wait_for(guard, std::chrono::milliseconds(scaledMilliseconds(timeoutMilliseconds)),
                             [this, &predicate] { return predicate(mLog); });
}

bool TestClient::waitForStates(int count, int timeoutMilliseconds)
{
    // Counts the states applied since the last connect, not from this call on.
    return waitUntil([count](const GameStateLog& log) { return static_cast<int>(log.appliedNumbers.size()) >= count; },
                     timeoutMilliseconds);
}

bool TestClient::waitForNextState(int timeoutMilliseconds)
{
    // A state that arrives between this reading and the wait counts as the next one: with last at
    // 7, an 8 already applied ends the wait at once.
    const int last = states().lastNumber();
    return waitUntil([last](const GameStateLog& log) { return log.lastNumber() > last; }, timeoutMilliseconds);
}

void TestClient::shutdownOrb()
{
    std::lock_guard<std::mutex> guard(gOrbMutex);
    if (!gClientOrb)
        return;
    try {
        // Waits for calls still running. The client's callbacks take mOwnerMutex and mMutex but
        // not the gOrbMutex held here, so they can finish.
        gClientOrb->orb->shutdown(true);
        gClientOrb->orb->destroy();
    } catch (...) {
    }
    delete gClientOrb;
    gClientOrb = nullptr;
    // Only now can no call be using these servants, so their last references may go.
    for (PortableServer::ServantBase* const servant : gRetiredServants)
        servant->_remove_ref();
    gRetiredServants.clear();
}

void TestClient::onConnectCallback(Server_ptr server, int playerId, const std::string& text)
{
    std::lock_guard<std::mutex> guard(mMutex);
    // The reference passed in belongs to the caller and is released after the callback, so keeping
    // it takes a duplicate.
    mServer = Server::_duplicate(server);
    mPlayerId = playerId;
    mConnectText = text;
    mAnswered = true;
    // connect does not reset this count, so a second, unexpected answer shows up in it.
    ++mConnectCallbacks;
    mChanged.notify_all();
}

void TestClient::onGameInfo(const std::string& mapName)
{
    std::lock_guard<std::mutex> guard(mMutex);
    mGameInfos.push_back(mapName);
    mChanged.notify_all();
}

// A state that comes early waits until the ones before it are applied.
void TestClient::onGameState(const NETGameState& state)
{
    std::lock_guard<std::mutex> guard(mMutex);
    // The observer sees each state as it arrives, early ones included, before any sorting.
    if (mStateObserver)
        mStateObserver(state);
    mLog.arrivedNumbers.push_back(state.gameStateNumber);
    // With 4 applied last, state 6 is put aside; when 5 comes it is applied and the loop below
    // then takes 6. A repeated number fails this test as well and so is not applied twice. The
    // state is copied because the original belongs to the call.
    if (state.gameStateNumber != mLog.lastNumber() + 1) {
        mEarlyStates[state.gameStateNumber] = std::make_unique<NETGameState>(state);
        return;
    }
    apply(state);
    for (auto next = mEarlyStates.find(mLog.lastNumber() + 1); next != mEarlyStates.end();
         next = mEarlyStates.find(mLog.lastNumber() + 1)) {
        apply(*next->second);
        mEarlyStates.erase(next);
    }
    // Signalled once after the whole run of states, so waiters see them all together. A state put
    // aside gives no signal, as the applied log has not changed.
    mChanged.notify_all();
}

void TestClient::apply(const NETGameState& state)
{
    mLog.appliedNumbers.push_back(state.gameStateNumber);
    for (CORBA::ULong index = 0; index < state.commands.length(); ++index)
        mLog.commands.push_back(state.commands[index].in());
    appendAll(mLog.collisions, state.collisions);
    appendAll(mLog.newTanks, state.newObjects.newTanks);
    appendAll(mLog.newProjectiles, state.newObjects.newProjectiles);
    appendAll(mLog.newBonusBoxes, state.newObjects.newBonusBoxes);
    appendAll(mLog.deletedObjects, state.deletedObjects);
    // Departures come before arrivals, so an id that one state both deletes and gives out anew
    // ends up present. newPlayers keeps the names of players who left.
    for (CORBA::ULong index = 0; index < state.deletedPlayers.length(); ++index)
        mLog.presentPlayers.erase(state.deletedPlayers[index]);
    for (CORBA::ULong index = 0; index < state.newPlayers.length(); ++index) {
        mLog.newPlayers[state.newPlayers[index].playerId] = state.newPlayers[index].playerName.in();
        mLog.presentPlayers.insert(state.newPlayers[index].playerId);
    }
    appendAll(mLog.changedPlayers, state.changedPlayers);
    appendAll(mLog.deletedPlayers, state.deletedPlayers);
    // A value of -1 is left out, so matchStates holds just the states that carried another value.
    if (state.stateOfGame != -1)
        mLog.matchStates.push_back(state.stateOfGame);
    // Entered only when there is something to add, so a state without statuses gets no entry under
    // its number.
    if (state.conditionStatuses.length() > 0)
        appendAll(mLog.conditionStatuses[state.gameStateNumber], state.conditionStatuses);
    for (CORBA::ULong index = 0; index < state.history.basicPoints.length(); ++index) {
        const NETHistoryPoint& point = state.history.basicPoints[index];
        // Points are gathered by entity in the order the states are applied, so the last one of a
        // list is the most recently sent.
        mLog.basicHistory[point.entityId].push_back(point);
    }
    for (CORBA::ULong index = 0; index < state.history.tankPoints.length(); ++index) {
        const NETTankHistoryPoint& point = state.history.tankPoints[index];
        mLog.tankHistory[point.basePoint.entityId].push_back(point);
    }
    mLog.debugTexts += static_cast<int>(state.debugTexts.length());
}

bool TestClient::callServer(const std::function<void(Server_ptr)>& call)
{
    Server_var server;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // Takes its own reference under the lock and calls without it. The server may call back
        // during the call, and those callbacks need mMutex; the duplicate also keeps the reference
        // valid if disconnect clears mServer meanwhile.
        server = Server::_duplicate(mServer);
    }
    if (CORBA::is_nil(server)) {
        std::lock_guard<std::mutex> guard(mMutex);
        mLastError = "not connected";
        return false;
    }
    try {
        call(server);
    } catch (...) {
        std::lock_guard<std::mutex> guard(mMutex);
        mLastError = exceptionName();
        return false;
    }
    return true;
}

// Goes from the name to a player id, from the id to a tank and from the tank to its last history
// point. Tanks without points are passed over, and if nothing fits, x and y keep their values.
bool tankPosition(const GameStateLog& log, const std::string& name, double& x, double& y)
{
    for (const auto& player : log.newPlayers) {
        if (player.second != name)
            continue;
        for (const NETNewObject& tank : log.newTanks) {
            const auto points = log.tankHistory.find(tank.entityId);
            if (tank.playerId != player.first || points == log.tankHistory.end() || points->second.empty())
                continue;
            x = points->second.back().basePoint.posX;
            y = points->second.back().basePoint.posY;
            return true;
        }
    }
    return false;
}

} // namespace testsupport
