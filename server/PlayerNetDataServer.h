#pragma once

#include "model/HistoryPoint.h"
#include "model/Player.h"
#include "protocol/RemoteInterfaces.h"
#include "server/CollisionRecord.h"
#include "server/ClientCalls.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class AdmissionTicket;
class RemoteCallSink;
class Server_i;

// Bytes of randomness in the key of a player's Server object.
constexpr size_t kServerKeyBytes = 16;

// An entity as the client last heard of it: the history point sent last.
struct KnownEntity {
    int id = 0;
    std::unique_ptr<HistoryPoint> point;
};

// The entities a client knows, in the order he learnt of them, found by id.
class KnownEntities {
public:
    using List = std::list<KnownEntity>;

    // Null when the client does not know the entity.
    KnownEntity* find(int id);
    KnownEntity& add(int id, std::unique_ptr<HistoryPoint> point);
    // Forgets every entity the predicate picks and returns their ids, in the list's order.
    template <typename Predicate>
    std::vector<int> forgetIf(Predicate picks)
    {
        std::vector<int> forgotten;
        for (List::iterator entry = mList.begin(); entry != mList.end();) {
            if (!picks(*entry)) {
                ++entry;
                continue;
            }
            forgotten.push_back(entry->id);
            mIndex.erase(entry->id);
            entry = mList.erase(entry);
        }
        return forgotten;
    }
    const List& entries() const { return mList; }

private:
    List mList;
    std::unordered_map<int, List::iterator> mIndex;
};

// A player as the client last heard of him.
struct KnownPlayer {
    int id = -1;
    std::string name;
    int kills = 0;
    int deaths = 0;
    int score = 0;
    int slot = -1;
    bool ready = false;
};

// The server's network data of one human player: his client, his Server object, and what
// his client has been sent and is still to be sent. The lists are touched only by the game
// thread.
class PlayerNetDataServer : public PlayerNetData {
public:
    // Keeps a reference of its own to the client. Nothing runs yet: a refused client leaves
    // no thread behind.
    explicit PlayerNetDataServer(Client_ptr client);
    // Ignores every later call of the client and stops the send thread; a call still under
    // way is left to end by itself (retireClientCalls).
    ~PlayerNetDataServer() override;

    // For an admitted player: starts his send thread and activates his Server object under
    // an unguessable key in the POA. False, with nothing left running, when either fails.
    bool open(const PlayerKey& player, PortableServer::POA_ptr poa, RemoteCallSink& sink);
    // The player is dropped: his Server object ignores every call from now on, and the
    // connection he came over may be closed to make room again.
    void closeServer();
    // Nil until open succeeds and after closeServer; the caller owns the result.
    Server_ptr getServerReference() const;
    Client_ptr getClient() const { return mClient.in(); }
    bool hasSendThread() const { return mCalls != nullptr; }
    // The calls to this client, made on his send thread; null until open succeeds.
    ClientCalls* getCalls() const { return mCalls.get(); }

    // The slot the client was admitted to, held as long as the player is; with it, the
    // connection he came over is held until he is dropped.
    void setAdmissionTicket(std::shared_ptr<AdmissionTicket> ticket) { mTicket = std::move(ticket); }
    // The client's host address; empty when not known.
    std::string peerHost() const;

    // The number of the next game state, raised by one for each state sent.
    int getMessageCounter() const { return mMessageCounter; }
    int takeMessageNumber() { return mMessageCounter++; }

    void addCommand(const std::string& command) { mCommands.push_back(command); }
    // Oldest first; the list is empty afterwards.
    std::vector<std::string> takeCommands();
    void addCollision(const CollisionRecord& record) { mCollisions.push_back(record); }
    std::vector<CollisionRecord> takeCollisions();

    KnownEntities& getKnownEntities() { return mKnownEntities; }
    std::list<KnownPlayer>& getKnownPlayers() { return mKnownPlayers; }
    int getLastMatchState() const { return mLastMatchState; }
    void setLastMatchState(int state) { mLastMatchState = state; }

private:
    bool startSendThread(int playerIndex);
    void stopSendThread();
    bool activateServant(const PlayerKey& player, PortableServer::POA_ptr poa, RemoteCallSink& sink);

    Client_var mClient;
    // One reference held while the player is connected, and where the POA keeps it.
    Server_i* mServant = nullptr;
    Server_var mServerReference;
    PortableServer::POA_var mPoa;
    PortableServer::ObjectId mServantId;
    int mMessageCounter = 0;
    std::vector<std::string> mCommands;
    std::vector<CollisionRecord> mCollisions;
    KnownEntities mKnownEntities;
    std::list<KnownPlayer> mKnownPlayers;
    std::unique_ptr<ClientCalls> mCalls;
    std::shared_ptr<AdmissionTicket> mTicket;
    int mLastMatchState = 0;
};

// The server's network data of a player, or null for one who has none (computer players).
PlayerNetDataServer* serverNetData(const Player& player);
