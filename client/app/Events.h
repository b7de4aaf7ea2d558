#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"
#include "model/EventQueue.h"
#include "model/HistoryPoint.h"

#include <memory>
#include <string>
#include <vector>

class Game;

// One end condition as the HUD lists it.
struct ConditionStatus {
    std::string name;
    int limit = 0;
    int current = 0;
};

// One projectile hit as the server reported it; hitEntityId -1 is the terrain.
struct CollisionRecord {
    int projectileId = -1;
    int hitEntityId = -1;
    GLVector3<double> position;
    GLVector3<double> normal;
};

// What the received changes are applied to: the game with its world and players, and the
// parts of the client that show the match. The game client is the one in the program;
// tests give their own.
class ClientEventTarget {
public:
    virtual ~ClientEventTarget();
    virtual Game& eventGame() = 0;
    virtual void setStateOfGame(int state) = 0;
    virtual void setConditionStatuses(const std::vector<ConditionStatus>& statuses) = 0;
    virtual void startExplosion(int explosionId, const GLVector3<float>& position, const GLVector3<float>& normal) = 0;
    // A command line the server sent; it runs (or is refused) with the server's origin.
    virtual void queueServerCommand(const std::string& line) = 0;
};

// A change received from the server, applied on the main thread. Every id from the wire is
// checked here before use: a bad one is an error line and the event is dropped.
class ClientEvent : public Event {
public:
    explicit ClientEvent(ClientEventTarget& target) : mTarget(target) {}

protected:
    ClientEventTarget& mTarget;
};

class EvBasicWorldEntityChanged : public ClientEvent {
public:
    EvBasicWorldEntityChanged(ClientEventTarget& target, int entityId, int timeStamp, std::unique_ptr<HistoryPoint> point);
    void apply() override;

    int entityId() const { return mEntityId; }
    const HistoryPoint* point() const { return mPoint.get(); }

private:
    int mEntityId;
    int mTimeStamp;
    std::unique_ptr<HistoryPoint> mPoint;
};

// A tank's point is a TanksHistoryPoint; the apply is the same.
class EvTankWorldEntityChanged : public EvBasicWorldEntityChanged {
public:
    EvTankWorldEntityChanged(ClientEventTarget& target, int entityId, int timeStamp,
                             std::unique_ptr<TanksHistoryPoint> point);
};

// The fields of a new tank or projectile.
struct NewObjectFields {
    GLVector3<double> position;
    GLQuaternion orientation;
    int definitionId = -1;
    int playerId = -1;
    int entityId = -1;
};

class EvNewTank : public ClientEvent {
public:
    EvNewTank(ClientEventTarget& target, const NewObjectFields& fields) : ClientEvent(target), mFields(fields) {}
    void apply() override;
    const NewObjectFields& fields() const { return mFields; }

private:
    NewObjectFields mFields;
};

class EvNewProjectile : public ClientEvent {
public:
    EvNewProjectile(ClientEventTarget& target, const NewObjectFields& fields) : ClientEvent(target), mFields(fields) {}
    void apply() override;
    const NewObjectFields& fields() const { return mFields; }

private:
    NewObjectFields mFields;
};

class EvNewBonusBox : public ClientEvent {
public:
    EvNewBonusBox(ClientEventTarget& target, const GLVector3<double>& position, const GLQuaternion& orientation,
                  int bonusDefinitionId, int entityId);
    void apply() override;

private:
    GLVector3<double> mPosition;
    GLQuaternion mOrientation;
    int mBonusDefinitionId;
    int mEntityId;
};

class EvDeletedObj : public ClientEvent {
public:
    EvDeletedObj(ClientEventTarget& target, int entityId) : ClientEvent(target), mEntityId(entityId) {}
    void apply() override;
    int entityId() const { return mEntityId; }

private:
    int mEntityId;
};

class EvNewCollision : public ClientEvent {
public:
    EvNewCollision(ClientEventTarget& target, const CollisionRecord& record) : ClientEvent(target), mRecord(record) {}
    void apply() override;

private:
    CollisionRecord mRecord;
};

class EvNewPlayer : public ClientEvent {
public:
    EvNewPlayer(ClientEventTarget& target, int playerId, const std::string& name)
        : ClientEvent(target), mPlayerId(playerId), mName(name)
    {
    }
    void apply() override;
    int playerId() const { return mPlayerId; }

private:
    int mPlayerId;
    std::string mName;
};

class EvPlayerChanged : public ClientEvent {
public:
    EvPlayerChanged(ClientEventTarget& target, int playerId, int kills, int deaths, int score, int slot,
                    const std::string& name, bool ready);
    void apply() override;

private:
    int mPlayerId;
    int mKills;
    int mDeaths;
    int mScore;
    int mSlot;
    std::string mName;
    bool mReady;
};

class EvDeletedPlayer : public ClientEvent {
public:
    EvDeletedPlayer(ClientEventTarget& target, int playerId) : ClientEvent(target), mPlayerId(playerId) {}
    void apply() override;

private:
    int mPlayerId;
};

class EvStateOfGame : public ClientEvent {
public:
    EvStateOfGame(ClientEventTarget& target, int state) : ClientEvent(target), mState(state) {}
    void apply() override;

private:
    int mState;
};

class EvConditionStatusList : public ClientEvent {
public:
    EvConditionStatusList(ClientEventTarget& target, std::vector<ConditionStatus> statuses)
        : ClientEvent(target), mStatuses(std::move(statuses))
    {
    }
    void apply() override;
    const std::vector<ConditionStatus>& statuses() const { return mStatuses; }

private:
    std::vector<ConditionStatus> mStatuses;
};

class EvCommand : public ClientEvent {
public:
    EvCommand(ClientEventTarget& target, const std::string& line) : ClientEvent(target), mLine(line) {}
    void apply() override;
    const std::string& line() const { return mLine; }

private:
    std::string mLine;
};

// The server's debugging text; nothing is done with it.
class EvDebugData : public ClientEvent {
public:
    static constexpr int kTextSize = 1024;
    EvDebugData(ClientEventTarget& target, const char* text, int value1, int value2);
    void apply() override {}

private:
    std::unique_ptr<char[]> mText;
    int mValue1;
    int mValue2;
};

// The last event of every game state: entities the state said nothing about repeat their
// last point, so every entity gains one point per state.
class EvWorldUpdateEnd : public ClientEvent {
public:
    explicit EvWorldUpdateEnd(ClientEventTarget& target) : ClientEvent(target) {}
    void apply() override;
};
