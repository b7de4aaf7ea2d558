#pragma once

#include "ClientGameFixture.h"

#include "client/app/NetworkManagerClient.h"
#include "foundation/Settings.h"
#include "protocol/OrbSetup.h"
#include "support/FakeServer.h"

#include <memory>

// The client's network manager, started for the fixture's game, and a fake server in this
// process's ORB for it to call.
class NetworkManagerFixture : public ClientGameFixture {
protected:
    NetworkManagerFixture()
    {
        // The process keeps one ORB for all its tests.
        gSettings.set("network_corba_shutdown", "false");
        gSettings.set("network_corba_trace_level", "0");
        network.reset(new NetworkManagerClient(game.getEventQueue(), game));
        network->start();
        CORBA::ORB_var orb = initOrb({kOrbProgramName});
        PortableServer::POA_var root = resolveRootPoa(orb);
        PortableServer::POA_var poa = root->find_POA(kBidirPoaName, false);
        server.reset(new testsupport::FakeServer(orb, poa));
    }

    std::unique_ptr<NetworkManagerClient> network;
    std::unique_ptr<testsupport::FakeServer> server;
};
