#pragma once

#include "foundation/SettingRanges.h"

#include <vector>

class Game;
class Commander;
class TaskManager;

// Base of both programs' application objects: owns the application's task manager, keeps
// the command line and runs the start-up that both programs share.
class Application {
public:
    Application(int argc, char** argv);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void init() = 0;
    virtual void run() = 0;
    virtual void shutdown() = 0;
    virtual void requestQuit() = 0;
    virtual Game* getGame() = 0;
    virtual Commander* getCommander() = 0;
    virtual TaskManager* getTaskManager();

    int argc() const { return mArgc; }
    char** argv() const { return mArgv; }

protected:
    void initCommon();
    // The program's own configuration file; each program gives its keys (its bodies live
    // in the program's own folder).
    void loadConfigFile();
    void saveConfigFile();
    // The first steps of each program's init: own file, command line, log file, version.
    // Settings outside the program's ranges (and the common ones) fall back to their
    // defaults, with a warning once the log is open.
    void initSettingsAndLog(const char* logFileKey, const char* echoKey, const char* initializedLine,
                            const std::vector<SettingRange>& programRanges = {});
    void printVersion();
    void quitSDL();
    // SDL serves its timers from a thread that wakes every millisecond to look for one that
    // is due; a program that sets none stops it.
    void stopSdlTimers();

    TaskManager* mTaskManager = nullptr;
    int mArgc;
    char** mArgv;
};

extern Application* gApplication;

// The version of the programs and of the address-request protocol.
extern const char* const kVersionText;

// Loads the named configuration file, copying its template into the user directory first.
void loadProgramConfigFile(const char* fileKey, const char* templateKey);
void saveProgramConfigFile(const char* fileKey, const char* templateKey);

// Loads the six definition tables; the last step of the common start-up.
void loadDefinitionTables();
