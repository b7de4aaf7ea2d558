// Every test program ends the ORBs its tests started once the last test has run, before main
// returns: an ORB whose threads outlive main crashes the program on its way out (see
// destroyStartedOrb), after all its tests passed.

#include "protocol/OrbSetup.h"
#include "support/TestClient.h"

#include <gtest/gtest.h>

namespace {

class OrbTeardown : public ::testing::Environment {
public:
    void TearDown() override
    {
        testsupport::TestClient::shutdownOrb();
        destroyStartedOrb();
    }
};

// Registered while the program starts, before gtest's main runs the tests.
::testing::Environment* const gOrbTeardown = ::testing::AddGlobalTestEnvironment(new OrbTeardown);

} // namespace
