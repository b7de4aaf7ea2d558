#include "protocol/OrbSetup.h"

#include <omniORB4/BiDirPolicy.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

std::mutex gStartedOrbMutex;
// A reference of our own to the ORB initOrb started last; nil before and after.
CORBA::ORB_ptr gStartedOrb = CORBA::ORB::_nil();

void rememberStartedOrb(CORBA::ORB_ptr orb)
{
    std::lock_guard<std::mutex> guard(gStartedOrbMutex);
    if (gStartedOrb == orb)
        return;
    CORBA::release(gStartedOrb);
    gStartedOrb = CORBA::ORB::_duplicate(orb);
}

} // namespace

const char* const kOrbProgramName = "zoq.exe";
const char* const kBidirPoaName = "bidir";

std::vector<std::string> serverOrbArguments(int port, int traceLevel)
{
    return {kOrbProgramName,
            "-ORBacceptBiDirectionalGIOP", "1",
            "-ORBserverTransportRule", "* unix,tcp,bidir",
            // The server calls a client back only over the connection the client opened, and
            // opens none of its own to anybody: by default the ORB would connect to whatever
            // host, port or local socket a joiner's Client reference names.
            "-ORBclientTransportRule", "* none",
            "-ORBendPoint", "giop:tcp::" + std::to_string(port),
            "-ORBtraceLevel", std::to_string(traceLevel)};
}

std::vector<std::string> clientOrbArguments(int traceLevel)
{
    return {kOrbProgramName,
            "-ORBofferBiDirectionalGIOP", "1",
            "-ORBclientTransportRule", "* unix,tcp,bidir",
            "-ORBtraceLevel", std::to_string(traceLevel)};
}

namespace {

constexpr int kIdleThreadSeconds = 5;

} // namespace

OrbOptions serverOrbOptions(int idleSeconds, int maxThreads, int messageSeconds, int maxConnections)
{
    // The ORB counts a connection's idleness in scans: one idle for a whole scan period, counted
    // from the last scan, is closed. With a single scan in the period that is anywhere from
    // nothing to the period, and a connection just accepted could be closed before its first
    // call is read. Scans of at most a quarter of the period (a second at least) close none
    // idle for less than the period less one scan.
    const int idle = std::max(idleSeconds, 2);
    const int scan = std::min(std::max(idle / 4, 1), 5);
    const int message = std::max(messageSeconds, 1);
    // The server's pacer keeps the connections the ORB holds at once under twice those its gate
    // keeps and a few more (the others wait in the listening queue, or are reset as they are
    // taken); this is far above that, for the ORB must never fall back to its pool. There a few connections that stop in the middle of a message
    // would hold every thread, and a connection is only looked at once it says something, so
    // that a silent one would stay open, unknown to the server's gate, until the idle scan.
    const int connections = std::max(std::max(maxConnections, 1) * 4 + 256, 10000);
    return {
        {"threadPerConnectionPolicy", "1"},
        {"threadPerConnectionUpperLimit", std::to_string(connections)},
        {"threadPerConnectionLowerLimit", std::to_string(connections - 1)},
        {"maxServerThreadPoolSize", std::to_string(std::max(maxThreads, 2))},
        // One client cannot take the pool with calls on one connection.
        {"maxServerThreadPerConnection", "2"},
        {"inConScanPeriod", std::to_string(idle)},
        {"scanGranularity", std::to_string(scan)},
        {"serverCallTimeOutPeriod", std::to_string(message * 1000)},
        // A thread that served a connection now closed waits this long for another before it
        // ends: after an attack the threads come back to those the players need within
        // seconds, while a steady stream of joins still reuses them.
        {"idleThreadTimeout", std::to_string(kIdleThreadSeconds)},
    };
}

CORBA::ORB_ptr initOrb(const std::vector<std::string>& arguments, const OrbOptions& options)
{
    // ORB_init takes the options it knows out of argv, so it gets copies it may rearrange.
    std::vector<std::vector<char>> buffers;
    buffers.reserve(arguments.size());
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        buffers.emplace_back(argument.begin(), argument.end());
        buffers.back().push_back('\0');
        argv.push_back(buffers.back().data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    std::unique_ptr<const char* [][2]> table(new const char*[options.size() + 1][2]);
    for (size_t index = 0; index < options.size(); ++index) {
        table[index][0] = options[index].first.c_str();
        table[index][1] = options[index].second.c_str();
    }
    table[options.size()][0] = nullptr;
    table[options.size()][1] = nullptr;
    CORBA::ORB_ptr orb = CORBA::ORB_init(argc, argv.data(), "", table.get());
    rememberStartedOrb(orb);
    return orb;
}

void destroyStartedOrb()
{
    CORBA::ORB_ptr orb = CORBA::ORB::_nil();
    {
        std::lock_guard<std::mutex> guard(gStartedOrbMutex);
        std::swap(orb, gStartedOrb);
    }
    if (CORBA::is_nil(orb))
        return;
    try {
        orb->shutdown(true);
        orb->destroy();
    } catch (const CORBA::SystemException&) {
        // Its owner destroyed it already.
    }
    CORBA::release(orb);
}

PortableServer::POA_ptr resolveRootPoa(CORBA::ORB_ptr orb)
{
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    return PortableServer::POA::_narrow(object);
}

PortableServer::POA_ptr createBidirPoa(PortableServer::POA_ptr rootPoa)
{
    // The policy object is what ORB::create_policy would make from an Any holding BOTH;
    // built directly it needs no dynamic-type support from the ORB.
    CORBA::PolicyList policies;
    policies.length(1);
    policies[0] = new BiDirPolicy::BidirectionalPolicy(BiDirPolicy::BOTH);

    PortableServer::POAManager_var manager = rootPoa->the_POAManager();
    return rootPoa->create_POA(kBidirPoaName, manager, policies);
}
