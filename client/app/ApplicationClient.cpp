#include "client/app/ApplicationClient.h"

#include "foundation/Log.h"

ApplicationClient* gAppClient = nullptr;

ApplicationClient* getAppClient()
{
    if (!gAppClient)
        dieWithError("gAppClient is NULL. You probably try to use gAppClientin (sub) contructor of gAppClient");
    return gAppClient;
}

ApplicationClient::ApplicationClient(int argc, char** argv) : Application(argc, argv) {}

ApplicationClient::~ApplicationClient() = default;

void ApplicationClient::init()
{
    initSettingsAndLog("logfile_client", "stderr_client", "Client setting and logging initialized.");
}

void ApplicationClient::run() {}

void ApplicationClient::shutdown()
{
    saveConfigFile();
}

void ApplicationClient::requestQuit() {}

Game* ApplicationClient::getGame()
{
    return nullptr;
}

Commander* ApplicationClient::getCommander()
{
    return nullptr;
}
