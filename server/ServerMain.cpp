#include "server/ApplicationServer.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

namespace {

// A client starting a local server hands the administrator password over in the
// environment; it is taken like a command-line setting and then removed, so that nothing
// this server starts inherits it.
void takePasswordFromEnvironment()
{
    const char* name = kServerPasswordEnvironment;
    if (!platform::hasEnvironment(name))
        return;
    gSettings.setHiddenArguments({{"server_password", platform::getEnvironment(name)}});
    platform::unsetEnvironment(name);
}

int serverMain(int argc, char** argv)
{
    ApplicationServer application(argc, argv);
    gApplication = &application;
    gAppServer = &application;
    application.init();
    application.run();
    application.shutdown();
    gAppServer = nullptr;
    gApplication = nullptr;
    return 0;
}

// An ORB left running (network_corba_shutdown false) would hang the static destructors of
// the ORB library, which wait for its threads: the process ends here instead, once
// everything of ours is saved and closed.
int endProcess(int status)
{
    if (gSettings.getBool("network_corba_shutdown"))
        return status;
    gLog.info() << "The ORB is left running; the server ends without waiting for it" << std::endl;
    gLog.flush();
    platform::exitImmediately(status);
}

} // namespace

int main(int argc, char** argv)
{
    takePasswordFromEnvironment();
    platform::installQuitSignals();
    return endProcess(serverMain(argc, argv));
}
