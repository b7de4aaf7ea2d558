#include "client/app/ApplicationClient.h"
#include "client/gui/MenuBasic.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The folder of the running program, found through the kernel rather than the command line,
// so that a program started through PATH finds it too; empty when it cannot be read.
std::string programFolder()
{
    const std::string program = platform::runningProgramPath();
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

// A window program has no console: its standard streams go to files beside the program.
// Where the folder is not writable they stay as they are.
void redirectStandardStreams()
{
    const std::string folder = programFolder();
    if (folder.empty() || access(folder.c_str(), W_OK) != 0)
        return;
    // A failed reopen would close the stream, so each one is reopened only once it is
    // known that its file can be written.
    const std::string out = folder + "stdout.txt";
    const std::string err = folder + "stderr.txt";
    if (FILE* probe = std::fopen(out.c_str(), "a"))
        std::fclose(probe);
    else
        return;
    if (!std::freopen(out.c_str(), "w", stdout))
        return;
    if (FILE* probe = std::fopen(err.c_str(), "a")) {
        std::fclose(probe);
        std::freopen(err.c_str(), "w", stderr);
    }
}

int clientMain(int argc, char** argv)
{
    ApplicationClient* const application = new ApplicationClient(argc, argv);
    gApplication = application;
    gAppClient = application;
    // A GUI exception that no screen caught ends the program with its message.
    try {
        application->init();
        application->run();
        application->shutdown();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    gLog.info() << "Application sucessfully ended." << std::endl;
    // A call that a stalled server holds up still runs on its thread, which the application
    // object's end would wait for: everything of ours is saved and closed, so the process ends.
    if (application->mustEndAtOnce()) {
        gLog.info() << "A call to the server is still under way; the client ends without waiting for it" << std::endl;
        gLog.flush();
        platform::exitImmediately(0);
    }
    gAppClient = nullptr;
    gApplication = nullptr;
    delete application;
    return 0;
}

// An ORB left running (network_corba_shutdown false) still has its threads, and they must
// not run on while the libraries' static objects are destroyed: the process ends here
// instead, once everything of ours is saved and closed.
int endProcess(int status)
{
    if (gSettings.getBool("network_corba_shutdown"))
        return status;
    gLog.info() << "The ORB is left running; the client ends without waiting for it" << std::endl;
    gLog.flush();
    platform::exitImmediately(status);
}

} // namespace

int main(int argc, char** argv)
{
    redirectStandardStreams();
    platform::installQuitSignals();
    return endProcess(clientMain(argc, argv));
}
