#include "support/LoopbackNamespace.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <ifaddrs.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Exit statuses of the child besides 0 (passed) and 1 (failed).
constexpr int kNoNamespace = 77;

// Root makes a network namespace directly; anyone else needs a user namespace around it,
// in which it is root only for its own namespaces.
std::string enterNetworkNamespace()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return std::string();
    const std::string asRoot = std::strerror(errno);
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return "no network namespace: " + asRoot + "; with a user namespace: " + std::strerror(errno);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << user << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << group << " 1";
    return std::string();
}

std::string findIp()
{
    for (const char* const path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

std::string runIp(const std::string& ip, const std::vector<std::string>& arguments)
{
    const ProgramResult result = runProgram(ip, arguments, {}, std::string());
    if (result.exitStatus == 0)
        return std::string();
    std::string command = "ip";
    for (const std::string& argument : arguments)
        command += " " + argument;
    return "\"" + command + "\" failed: " + result.standardError;
}

// Only loopback: then nothing sent, broadcasts included, can leave the namespace.
bool onlyLoopback()
{
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool only = true;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next)
        only = only && std::string(entry->ifa_name) == "lo";
    ::freeifaddrs(interfaces);
    return only;
}

std::string setUpLoopback()
{
    const std::string ip = findIp();
    if (ip.empty())
        return "the ip program (iproute2) is missing";
    std::string failure = runIp(ip, {"link", "set", "lo", "up"});
    if (failure.empty())
        failure = runIp(ip, {"route", "add", "broadcast", "255.255.255.255", "dev", "lo", "table", "local"});
    return failure;
}

[[noreturn]] void childEnd(int status, const std::string& reason, int reasonPipe)
{
    if (!reason.empty() && ::write(reasonPipe, reason.data(), reason.size()) < 0)
        status = 1;
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace

std::string addLocalIpv6Block(const std::string& block)
{
    if (!onlyLoopback())
        return "not in a loopback-only namespace";
    const std::string ip = findIp();
    if (ip.empty())
        return "the ip program (iproute2) is missing";
    return runIp(ip, {"-6", "route", "add", "local", block, "dev", "lo", "table", "local"});
}

IsolatedRun runInLoopbackNamespace(const std::function<void()>& body)
{
    IsolatedRun run;
    int reasonPipe[2];
    if (::pipe(reasonPipe) != 0) {
        run.skipReason = "no pipe for the namespace child";
        return run;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reasonPipe[0]);
        const std::string noNamespace = enterNetworkNamespace();
        if (!noNamespace.empty())
            childEnd(kNoNamespace, noNamespace, reasonPipe[1]);
        const std::string noLoopback = setUpLoopback();
        if (!noLoopback.empty())
            childEnd(kNoNamespace, noLoopback, reasonPipe[1]);
        if (!onlyLoopback())
            childEnd(1, "the new network namespace has interfaces besides loopback", reasonPipe[1]);
        body();
        childEnd(::testing::Test::HasFailure() ? 1 : 0, std::string(), reasonPipe[1]);
    }
    ::close(reasonPipe[1]);
    std::string reason;
    char piece[256];
    ssize_t got;
    while ((got = ::read(reasonPipe[0], piece, sizeof(piece))) > 0)
        reason.append(piece, static_cast<size_t>(got));
    ::close(reasonPipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        run.skipReason = "the namespace child could not be started";
        return run;
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exitStatus == kNoNamespace) {
        run.skipReason = reason;
        return run;
    }
    if (!reason.empty())
        ADD_FAILURE() << reason;
    run.passed = exitStatus == 0;
    return run;
}

} // namespace testsupport
