#include "server/ApplicationServer.h"

#include "foundation/DataFiles.h"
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

} // namespace

int main(int argc, char** argv)
{
    takePasswordFromEnvironment();
    return serverMain(argc, argv);
}
