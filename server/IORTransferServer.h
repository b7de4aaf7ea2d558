#pragma once

#include "foundation/Datagram.h"
#include "foundation/Mutex.h"
#include "foundation/RateLimit.h"
#include "foundation/Thread.h"
#include "server/defence/AnswerBudget.h"

#include <cstdint>
#include <string>
#include <vector>

// Hands the Connector's object reference (IOR) to every client that asks over UDP, with the
// welcome text, the map being played and the number of players. Clients ask one server
// directly or broadcast to find the servers of the local network.
class IORTransferServer : public Thread {
public:
    IORTransferServer(uint16_t port, const std::string& ior, const std::string& welcome);
    ~IORTransferServer() override;

    // Answers requests until the stop request is seen, at most one second later.
    int run() override;

    // Called by the game thread after every change of players or maps. The mutex is the one
    // the answers are built under; hold it to publish several values as one.
    void publish(int playerCount, const std::string& mapDescription);
    Mutex& getMutex() { return mMutex; }

    // The XML answer to one request body; empty for a body that is itself an answer, which
    // gets none (two services must not keep answering each other).
    std::string buildAnswer(const std::string& requestBody);

    // Whether the answer, with this map description and the longest player count, fits
    // into one datagram; one that does not could never be sent.
    bool answerFits(const std::string& mapDescription) const;

private:
    void openSocket();
    void receiveAndAnswer(std::vector<char>& buffer);
    // False for a datagram that must get no answer at all: one from this service's own
    // address, or from a source that had its share of answers.
    bool mayAnswer(const DatagramAddress& sender, int32_t now);
    // Whether a warning about a bad datagram from the sender is logged now (see LogThrottle);
    // skipped tells how many like it were not.
    bool reportBadDatagram(const char* cause, const DatagramAddress& sender, int32_t now, LogThrottle::Skipped& skipped);
    void sendAnswer(const std::string& answer, const DatagramAddress& sender);
    std::string successAnswer();
    std::string successAnswer(const std::string& mapDescription, int playerCount) const;

    const std::string mIor;
    const std::string mVersion;
    const std::string mWelcome;
    const uint16_t mPort;
    // Used by the service thread only.
    SocketHandle mSocket = kInvalidSocket;
    KeyedRateLimit mAnswersPerSource;
    // All sources together, since a forged source address costs the sender nothing.
    AnswerBudget mAnswersInAll;
    LogThrottle mBadDatagramReports;

    // Guards the two values below, which the game thread writes and the service thread reads.
    Mutex mMutex;
    std::string mMapDescription;
    int mPlayerCount = -1;
    // A single-player server answers only on 127.0.0.1, so broadcasts never reach it.
    const bool mLoopbackOnly;
};
