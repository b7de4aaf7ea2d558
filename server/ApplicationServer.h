#pragma once

#include "foundation/Application.h"

// The dedicated server's application object.
class ApplicationServer : public Application {
public:
    ApplicationServer(int argc, char** argv);
    ~ApplicationServer() override;

    void init() override;
    void run() override;
    void shutdown() override;
    void requestQuit() override;
    Game* getGame() override;
    Commander* getCommander() override;
};

extern ApplicationServer* gAppServer;
// The running server application; ends the program when there is none yet.
ApplicationServer* getAppServer();
