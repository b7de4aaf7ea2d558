#include "client/app/ApplicationClient.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"

#include <cstdio>
#include <string>

namespace {

// A window program has no console: its standard streams go to files beside the program.
void redirectStandardStreams(const char* programPath)
{
    const std::string path = programPath ? programPath : "";
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!std::freopen((directory + "stdout.txt").c_str(), "w", stdout))
        return;
    std::freopen((directory + "stderr.txt").c_str(), "w", stderr);
}

int clientMain(int argc, char** argv)
{
    ApplicationClient application(argc, argv);
    gApplication = &application;
    gAppClient = &application;
    application.init();
    application.run();
    application.shutdown();
    gLog.info() << "Application sucessfully ended." << std::endl;
    gAppClient = nullptr;
    gApplication = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    redirectStandardStreams(argc > 0 ? argv[0] : nullptr);
    platform::installQuitSignals();
    return clientMain(argc, argv);
}
