#pragma once

#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "protocol/RemoteInterfaces.h"
#include "server/defence/OrbConnections.h"

#include <memory>
#include <string>

class OrbControl;
class RemoteCallSink;

// Runs the server's ORB: sets it up, publishes the Connector, serves until shut down.
class OrbThread : public Thread {
public:
    explicit OrbThread(OrbControl& control);
    int run() override;
    // Before the ORB is shut down: nothing else closes its connections while it closes them.
    void stopConnectionWatch();

private:
    OrbControl& mControl;
    ConnectionWatch mConnectionWatch;
};

// The server's ORB, started on a thread of its own, and what the game thread needs of it:
// the Connector's reference as text and the POA the players' Server objects live in.
class OrbControl {
public:
    // Calls of a client that does not answer, or cannot be reached, fail after these times
    // instead of holding the game thread.
    static constexpr unsigned kClientCallTimeoutMs = 2000;
    static constexpr unsigned kClientConnectTimeoutMs = 2000;
    static const char* const kPlayersPoaName;

    // The Connector hands joining clients to the sink.
    explicit OrbControl(RemoteCallSink& sink);
    ~OrbControl();
    OrbControl(const OrbControl&) = delete;
    OrbControl& operator=(const OrbControl&) = delete;

    // A port outside 1..65535 is fatal.
    void start(int port);
    // Only when network_corba_shutdown is true: shuts the ORB down and waits for its thread.
    void stop();
    // Until the ORB thread has reported how its start went.
    void waitForStart();
    bool isOk();
    std::string getIOR();
    // Nil until the ORB runs; the caller owns the result.
    PortableServer::POA_ptr getPlayersPoa();

private:
    friend class OrbThread;

    void setOrb(CORBA::ORB_ptr orb);
    void publish(const std::string& ior, PortableServer::POA_ptr playersPoa);
    void signalStarted(bool ok);
    void forgetPlayersPoa();

    RemoteCallSink& mSink;

    // Guards the ORB, the IOR, the players' POA and the ok flag.
    Mutex mMutex;
    CORBA::ORB_var mOrb;
    std::string mIor;
    PortableServer::POA_var mPlayersPoa;
    bool mOk = false;

    // Outlives this object when the ORB is left running at the end (network_corba_shutdown
    // false): its thread and the gate's watch serve on until the process ends.
    std::unique_ptr<OrbThread> mThread;
    int mPort = 0;
    bool mThreadStarted = false;

    Mutex mStartMutex;
    Condition mStartCondition;
    bool mStarted = true;
};

// The POA of the players' Server objects, under the root POA and its manager. Each object
// gets an id of the caller's choosing, so that its key cannot be guessed from another's.
PortableServer::POA_ptr createPlayersPoa(PortableServer::POA_ptr rootPoa);
