#pragma once

#include <functional>
#include <string>

namespace testsupport {

// How a body run in a network namespace of its own ended.
struct IsolatedRun {
    // Why the namespace could not be made (the test skips then); empty when the body ran.
    std::string skipReason;
    // The body ran to its end without a failed expectation.
    bool passed = false;
};

// Runs the body in a forked child that has a network namespace of its own with nothing in
// it but the loopback interface, up, and a route for 255.255.255.255 on it: broadcasts sent
// there reach the child's own sockets and nothing else. Failed expectations in the body are
// printed by the child; the parent learns only whether there were any. The child is never
// let run the body before it has checked that loopback is its only interface.
IsolatedRun runInLoopbackNamespace(const std::function<void()>& body);

// Inside such a namespace: routes the IPv6 block ("2001:db8:1::/64") to loopback, so that any
// address of it may be a local source (one machine's /64). Why it failed, empty when it did not.
std::string addLocalIpv6Block(const std::string& block);

} // namespace testsupport

// Runs the body (a function) in a loopback-only network namespace; skips the test where the
// system allows no namespaces.
#define QTV_IN_LOOPBACK_NAMESPACE(...)                                                        \
    do {                                                                                      \
        const testsupport::IsolatedRun run = testsupport::runInLoopbackNamespace(__VA_ARGS__);\
        if (!run.skipReason.empty())                                                          \
            GTEST_SKIP() << run.skipReason;                                                   \
        EXPECT_TRUE(run.passed) << "the part run in the network namespace failed (see above)"; \
    } while (false)
