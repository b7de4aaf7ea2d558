#include "server/ApplicationServer.h"

#include "foundation/Log.h"

ApplicationServer* gAppServer = nullptr;

ApplicationServer* getAppServer()
{
    if (!gAppServer)
        dieWithError("gAppServer is NULL. You probably try to get gAppServer  in (sub) constructor of ApplicationServer");
    return gAppServer;
}

ApplicationServer::ApplicationServer(int argc, char** argv) : Application(argc, argv) {}

ApplicationServer::~ApplicationServer() = default;

void ApplicationServer::init()
{
    initSettingsAndLog("logfile_server", "stderr_server", "Server setting and logging initialized.");
}

void ApplicationServer::run() {}

void ApplicationServer::shutdown()
{
    saveConfigFile();
}

void ApplicationServer::requestQuit() {}

Game* ApplicationServer::getGame()
{
    return nullptr;
}

Commander* ApplicationServer::getCommander()
{
    return nullptr;
}
