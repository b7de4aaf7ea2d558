#include "server/OrbControl.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "protocol/OrbSetup.h"
#include "protocol/RemoteFailure.h"
#include "server/defence/AcceptHook.h"
#include "server/defence/Admission.h"
#include "server/defence/ConnectionGate.h"
#include "server/Connector_i.h"
#include "server/defence/OrbLog.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <omniORB4/BiDirPolicy.h>
#include <omniORB4/omniInterceptors.h>

const char* const OrbControl::kPlayersPoaName = "players";

namespace {

// The server calls its clients only back over the connections they opened: its ORB may open
// no connection of its own (its client transport rule), and the Connector refuses a joiner
// whose Client object could be reached only that way. The ORB asks this only once a
// connection is open; should it ever open one all the same, nothing is sent over it.
CORBA::Boolean refuseOutgoingConnection(omni::omniInterceptors::clientOpenConnection_T::info_T& info)
{
    info.reject = 1;
    info.why = "the server opens no connections to clients";
    return 1;
}

// Every message of the ORB goes into the server's log, throttled: nothing a peer makes the
// ORB say again and again floods the log or standard error.
void onOrbLogLine(const char* text)
{
    orbLog().take(text);
}

// Every connection the server keeps holds a descriptor. Raised to what the system allows, the
// limit is said in the log; the connections kept are fewer than it leaves beside the reserve.
long raiseDescriptorLimit()
{
    long previous = 0;
    long raised = 0;
    if (!platform::raiseDescriptorLimit(previous, raised)) {
        gLog.warning() << "Open descriptors: the limit could not be raised" << std::endl;
        return platform::descriptorLimit();
    }
    if (raised > previous)
        gLog.info() << "Open descriptors: at most " << raised << " (raised from " << previous << ")" << std::endl;
    else
        gLog.info() << "Open descriptors: at most " << raised << " (the most the system allows)" << std::endl;
    return raised;
}

// Where the ORB is told to listen: the endpoint "giop:tcp:HOST:PORT" of its arguments (HOST
// empty for every interface, an IPv6 address in brackets).
accepthook::Listener orbListener(const std::vector<std::string>& arguments)
{
    const std::string prefix = "giop:tcp:";
    accepthook::Listener listener;
    for (const std::string& argument : arguments) {
        const size_t portColon = argument.rfind(':');
        if (argument.rfind(prefix, 0) != 0 || portColon < prefix.size())
            continue;
        listener.host = argument.substr(prefix.size(), portColon - prefix.size());
        listener.port = std::atoi(argument.c_str() + portColon + 1);
    }
    return listener;
}

// The server takes no connection unpaced: were its ORB's accepts to pass the pacer by, every
// connection would cost a thread and a descriptor before the gate heard of it, and nothing
// would say so. Proven at start with a connection of the server's own; refusing is fatal.
void checkAcceptsPaced()
{
    constexpr int kCheckMs = 10000;
    const std::string unpaced = accepthook::checkAcceptsPaced(kCheckMs);
    if (!unpaced.empty())
        dieWithError("The ORB's connections do not pass through the server's pacer: " + unpaced);
    gLog.debug() << "The ORB's connections pass through the server's pacer" << std::endl;
}

int connectionsThatFit(int maxConnections, long descriptorLimit)
{
    // The ORB holds up to twice the connections kept (those closed and still being ended),
    // and the reserve stays free beside them and the server's own descriptors.
    const long room =
        (descriptorLimit - 2 * OrbConnections::kDescriptorReserve - OrbConnections::mostHeld(0)) / 2;
    if (descriptorLimit <= 0 || maxConnections <= room)
        return maxConnections;
    const int fit = static_cast<int>(std::max(room, 1L));
    gLog.warning() << "network_corba_max_connections " << maxConnections << " does not fit into " << descriptorLimit
                   << " open descriptors: the server keeps " << fit << std::endl;
    return fit;
}

} // namespace

PortableServer::POA_ptr createPlayersPoa(PortableServer::POA_ptr rootPoa)
{
    CORBA::PolicyList policies;
    policies.length(2);
    policies[0] = rootPoa->create_id_assignment_policy(PortableServer::USER_ID);
    // The client's calls arrive on the connection it opened, over which the server calls back.
    policies[1] = new BiDirPolicy::BidirectionalPolicy(BiDirPolicy::BOTH);

    PortableServer::POAManager_var manager = rootPoa->the_POAManager();
    return rootPoa->create_POA(OrbControl::kPlayersPoaName, manager, policies);
}

OrbThread::OrbThread(OrbControl& control) : mControl(control), mConnectionWatch(orbConnections())
{
}

int OrbThread::run()
{
    gLog.debug() << "Starting orb..." << std::endl;
    CORBA::ORB_var orb;
    try {
        std::vector<std::string> arguments =
            serverOrbArguments(mControl.mPort, gSettings.getInt("network_corba_trace_level"));
        // A single-player game is this machine's own: it listens on 127.0.0.1 alone.
        if (gSettings.getBool("server_single_player")) {
            for (std::string& argument : arguments) {
                if (argument.rfind("giop:tcp::", 0) == 0)
                    argument = "giop:tcp:127.0.0.1:" + argument.substr(10);
            }
        }
        omniORB::setLogFunction(onOrbLogLine);
        const long descriptorLimit = raiseDescriptorLimit();
        const int messageSeconds = std::max(gSettings.getInt("network_corba_message_timeout"), 1);
        const int maxConnections =
            connectionsThatFit(std::max(gSettings.getInt("network_corba_max_connections"), 1), descriptorLimit);
        orb = initOrb(arguments, serverOrbOptions(gSettings.getInt("network_corba_idle_timeout"),
                                                  gSettings.getInt("network_corba_max_threads"), messageSeconds,
                                                  maxConnections));
        // Every line of the log has its own time: the ORB's would only be cut off again, and
        // costs a look at the time zone for each message.
        omniORB::traceTime = false;
        omniORB::getInterceptors()->clientOpenConnection.add(refuseOutgoingConnection);
        ConnectionGate::Limits limits;
        limits.connectionsPerAddress = gSettings.getInt("network_corba_connections_per_address");
        limits.maxConnections = maxConnections;
        limits.firstMessageDeadlineMs = messageSeconds * 1000;
        // A call to a client ends within its time-out; a reply awaited a second past it failed.
        limits.replyDeadlineMs = static_cast<int>(OrbControl::kClientCallTimeoutMs) + 1000;
        limits.descriptorReserve = OrbConnections::kDescriptorReserve;
        connectionGate().configure(limits);
        orbConnections().install(descriptorLimit, maxConnections, orbListener(arguments));
        omniORB::setClientCallTimeout(OrbControl::kClientCallTimeoutMs);
        omniORB::setClientConnectTimeout(OrbControl::kClientConnectTimeoutMs);

        PortableServer::POA_var rootPoa = resolveRootPoa(orb);
        PortableServer::POAManager_var manager = rootPoa->the_POAManager();
        PortableServer::POA_var bidirPoa = createBidirPoa(rootPoa);
        PortableServer::POA_var playersPoa = createPlayersPoa(rootPoa);

        Connector_i* const connector = new Connector_i(mControl.mSink, admission());
        PortableServer::ObjectId_var connectorId = bidirPoa->activate_object(connector);
        CORBA::Object_var connectorRef = bidirPoa->id_to_reference(connectorId);
        CORBA::String_var ior = orb->object_to_string(connectorRef);
        // The POA keeps the servant from here on.
        connector->_remove_ref();

        mControl.publish(ior.in(), playersPoa);
        manager->activate();
        checkAcceptsPaced();
        // Peers are heard from here on; the start-up's messages all went out.
        orbLog().startThrottling();
        mControl.setOrb(orb);
        mControl.signalStarted(true);

        mConnectionWatch.start();
        orb->run();
    } catch (...) {
        mControl.signalStarted(false);
        reportRemoteFailure("Corba start failed");
        die();
    }

    stopConnectionWatch();
    mControl.forgetPlayersPoa();
    orbConnections().releaseAll();
    gLog.debug() << "Destroying the ORB" << std::endl;
    try {
        orb->destroy();
    } catch (...) {
        reportRemoteFailure("Corba shutdown failed");
        die();
    }
    return 0;
}

void OrbThread::stopConnectionWatch()
{
    if (mConnectionWatch.isStarted())
        mConnectionWatch.stop();
}

OrbControl::OrbControl(RemoteCallSink& sink) : mSink(sink), mThread(std::make_unique<OrbThread>(*this))
{
}

OrbControl::~OrbControl()
{
    if (!mThreadStarted)
        return;
    // The ORB was left running: its threads use the thread objects to the end of the process.
    static std::atomic<OrbThread*> leftRunning{nullptr};
    leftRunning.store(mThread.release());
}

void OrbControl::start(int port)
{
    {
        MutexLock lock(mStartMutex);
        mStarted = false;
    }
    if (port < 1 || port > 65535) {
        gLog.error() << "Invalid CORBA port number: " << port << std::endl;
        die();
    }
    mPort = port;
    mThread->start();
    mThreadStarted = true;
}

void OrbControl::stop()
{
    if (!gSettings.getBool("network_corba_shutdown"))
        return;
    if (!mThreadStarted)
        return;
    waitForStart();

    CORBA::ORB_var orb;
    {
        MutexLock lock(mMutex);
        orb = CORBA::ORB::_duplicate(mOrb);
    }
    if (CORBA::is_nil(orb))
        dieWithError("Corba shutdown failed: the ORB is not running");
    // The gate's watch shuts connections down from its own thread; while the ORB tears its
    // connections and their threads down, it alone may touch them.
    mThread->stopConnectionWatch();
    connectionGate().stopCounting();
    // The ORB ends its connections itself, and only those it alone holds: a reference of ours
    // left on one would keep its state from the ORB's clean-up for good.
    orbConnections().releaseAll();
    gLog.debug() << "Shutting the ORB down" << std::endl;
    try {
        orb->shutdown(false);
    } catch (...) {
        reportRemoteFailure("Corba shutdown failed");
        die();
    }
    mThread->stop();
    mThreadStarted = false;
}

void OrbControl::waitForStart()
{
    MutexLock lock(mStartMutex);
    while (!mStarted)
        mStartCondition.wait(mStartMutex);
}

bool OrbControl::isOk()
{
    MutexLock lock(mMutex);
    return mOk;
}

std::string OrbControl::getIOR()
{
    MutexLock lock(mMutex);
    return mIor;
}

PortableServer::POA_ptr OrbControl::getPlayersPoa()
{
    MutexLock lock(mMutex);
    return PortableServer::POA::_duplicate(mPlayersPoa);
}

void OrbControl::setOrb(CORBA::ORB_ptr orb)
{
    MutexLock lock(mMutex);
    mOrb = CORBA::ORB::_duplicate(orb);
}

void OrbControl::publish(const std::string& ior, PortableServer::POA_ptr playersPoa)
{
    MutexLock lock(mMutex);
    mIor = ior;
    mPlayersPoa = PortableServer::POA::_duplicate(playersPoa);
}

void OrbControl::forgetPlayersPoa()
{
    MutexLock lock(mMutex);
    mPlayersPoa = PortableServer::POA::_nil();
}

void OrbControl::signalStarted(bool ok)
{
    {
        MutexLock lock(mMutex);
        mOk = ok;
    }
    MutexLock lock(mStartMutex);
    mStarted = true;
    mStartCondition.broadcast();
}
