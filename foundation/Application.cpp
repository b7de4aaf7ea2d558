/*
 * Start-up and shutdown steps shared by the programs built on Application. The constructor creates
 * the task manager, then merges the command line with the main settings file, starts SDL and loads
 * the translation and definition tables. A program's init later calls initSettingsAndLog, which
 * adds its own configuration file, corrects values out of range and only then opens the log. All
 * steps share gSettings and gLog, so their order decides which value wins and which messages can
 * reach the log file.
 */
#include "foundation/Application.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TaskManager.h"
#include "foundation/Translator.h"

#include <SDL.h>

#include <ctime>
#include <new>

Application* gApplication = nullptr;

const char* const kVersionText = "0.1.2";

Application::Application(int argc, char** argv) : mArgc(argc), mArgv(argv)
{
    mTaskManager = new (std::nothrow) TaskManager();
    if (!mTaskManager)
        dieWithError("new failed");
    // Runs while only the base part exists, so a virtual call made from here would not reach the
    // derived program's override.
    initCommon();
}

Application::~Application()
{
    // The derived destructor has already finished, so the task manager outlives the program's own
    // teardown.
    quitSDL();
    delete mTaskManager;
}

TaskManager* Application::getTaskManager()
{
    return mTaskManager;
}

// Nothing written here reaches a file yet: the log opens in each program's init.
void Application::initCommon()
{
    initUserDirectory();
    platform::seedRandom(static_cast<unsigned>(std::time(nullptr)));
    // This first pass lets the command line choose main_config_file, which is read just below.
    gSettings.parseCommandLine(mArgc, mArgv);

    const std::string mainFile = gSettings.getString("main_config_file");
    if (!gSettings.load(locateFile(mainFile)))
        gLog.error() << "Unable to load setttings file " << mainFile << " using defaults." << std::endl;
    // Parsed again because the file just loaded may have replaced values given on the command
    // line.
    gSettings.parseCommandLine(mArgc, mArgv);
    gLog.info() << "Global setting loaded." << std::endl;

    // Without its signal handlers, so that a crash is not turned into exit() under live threads.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_NOPARACHUTE) < 0) {
        gLog.error() << "SDL_Init failed: " << SDL_GetError() << std::endl;
        die();
    }
    gLog.info() << "SDL inicialized." << std::endl;

    gTranslator.loadTranslation(locateFile(gSettings.getString("translation_file")));
    loadDefinitionTables();
}

void Application::initSettingsAndLog(const char* logFileKey, const char* echoKey, const char* initializedLine,
                                     const std::vector<SettingRange>& programRanges)
{
    loadConfigFile();
    gSettings.parseCommandLine(mArgc, mArgv);

    std::vector<SettingRange> ranges = commonSettingRanges();
    ranges.push_back({echoKey, SettingRange::Kind::Bool, 0.0, 0.0});
    ranges.insert(ranges.end(), programRanges.begin(), programRanges.end());
    // Corrected before the log opens, since the log's file name and echo flag are settings too;
    // the messages wait in the list until then.
    const std::vector<std::string> corrections = correctSettings(ranges);

    gLog.openFile(gSettings.getString(logFileKey), gSettings.getBool(echoKey));
    for (const std::string& correction : corrections)
        gLog.warning() << correction << std::endl;
    // Set after the corrections are written, so the configured log_level does not apply to those
    // warnings.
    gLog.setThreshold(gSettings.getInt("log_level"));
    gLog.info() << initializedLine << std::endl;
    printVersion();
}

void Application::printVersion()
{
    gLog.info() << "Version: " << kVersionText << std::endl;
    gLog.info() << "Release compilation." << std::endl;
    if (gSettings.getBool("developer"))
        gLog.info() << "Started in developer mode." << std::endl;
}

void Application::quitSDL()
{
    SDL_Quit();
    gLog.info() << "SDL exited." << std::endl;
}

void Application::stopSdlTimers()
{
    SDL_QuitSubSystem(SDL_INIT_TIMER);
}

void loadProgramConfigFile(const char* fileKey, const char* templateKey)
{
    const std::string fileName = gSettings.getString(fileKey);
    // The copy comes before locateFile, so that the search can find a freshly copied file.
    copyUserConfig(gSettings.getString(templateKey), fileName);
    const std::string path = locateFile(fileName);
    if (!gSettings.load(path))
        gLog.error() << "Unable to load config file " << path << " using defaults." << std::endl;
}

void saveProgramConfigFile(const char* fileKey, const char* templateKey)
{
    const std::string fileName = gSettings.getString(fileKey);
    copyUserConfig(gSettings.getString(templateKey), fileName);
    const std::string path = locateFile(fileName);
    if (!gSettings.save(path))
        gLog.error() << "Unable to save config file " << path << std::endl;
}

// The game model gives the real body; until it is linked in, there are no tables to load.
__attribute__((weak)) void loadDefinitionTables() {}
