/*
 * Gives the client tests one shared ApplicationClient, built on first use and kept until the
 * program ends, and resets what one test could leave to the next. The constructor publishes it
 * through the two global pointers, saves the settings and empties console, key bindings and
 * aliases; the destructor restores the settings and clears the pointers. A test then sends a line
 * through run() and reads the result from the console.
 */
#include "ClientAppFixture.h"

#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/app/KeyBindings.h"
#include "foundation/Settings.h"

#include <cstdlib>

namespace {

testsupport::TempDir& userFolder()
{
    static testsupport::TempDir folder;
    return folder;
}

ApplicationClient* sharedApplication()
{
    // The initialiser of a local static runs once, and it sets APPDATA before the application is
    // constructed, so the application finds the temporary folder from its start.
    static ApplicationClient* const application = [] {
        ::setenv("APPDATA", userFolder().path().c_str(), 1);
        static char name[] = "QTV_client";
        static char* arguments[] = {name, nullptr};
        ApplicationClient* const made = new ApplicationClient(1, arguments);
        made->getKeyBindings()->init();
        return made;
    }();
    return application;
}

} // namespace

ClientAppFixture::ClientAppFixture() : mDirectory(testsupport::sourceDir()), mApplication(sharedApplication())
{
    gApplication = mApplication;
    gAppClient = mApplication;
    // Only names that have a default are saved, so a setting a test invents is not removed
    // afterwards.
    for (const auto& entry : Settings::defaults())
        mSettings[entry.first] = gSettings.getString(entry.first);
    mApplication->getConsole()->clear();
    mApplication->getKeyBindings()->unbindAll();
    CommanderClient::aliases().clear();
}

ClientAppFixture::~ClientAppFixture()
{
    for (const auto& entry : mSettings)
        gSettings.set(entry.first, entry.second);
    // The sink is detached only if it is still this console; another one set meanwhile stays.
    if (gLog.sink() == mApplication->getConsole())
        gLog.setSink(nullptr);
    gAppClient = nullptr;
    gApplication = nullptr;
}

void ClientAppFixture::run(const std::string& line)
{
    mApplication->getCommanderClient()->enqueue(line, -1);
    mApplication->getCommanderClient()->process();
}

std::string ClientAppFixture::lastLine()
{
    const auto lines = mApplication->getConsole()->getLines();
    return lines.empty() ? std::string() : lines.front();
}

std::string ClientAppFixture::userFile(const std::string& name) const
{
    return userFolder().path() + "/QTV/" + name;
}
