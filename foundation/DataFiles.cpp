#include "foundation/DataFiles.h"

#include "foundation/Datagram.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>

const char* const kServerPasswordEnvironment = "QTV_SERVER_PASSWORD";

const std::vector<std::string>& dataSearchList()
{
    static const std::vector<std::string> list = {
        "config/", "data/", "data/local/", "data/params/", "data/music/", "data/models/",
        "data/bitmaps/", "data/textures/", "data/menu/", "data/maps/", "build/Release/", "",
    };
    return list;
}

void initUserDirectory()
{
    gUserDirectory.clear();
    const std::string base = platform::applicationDataFolder();
    if (base.empty() || gSettings.getBool("developer"))
        return;
    const std::string candidate = base + "/QTV/";
    // The application-data folder itself may not exist yet on a fresh account.
    if (!platform::isDirectory(base))
        platform::makeDirectory(base);
    if (platform::isDirectory(candidate) || platform::makeDirectory(candidate))
        gUserDirectory = candidate;
}

bool pathExists(const std::string& path)
{
    const std::string normal = platform::normalisePath(path);
    if (platform::isAbsolutePath(normal))
        return platform::pathExists(normal);
    return platform::pathExists(platform::currentDirectory() + "/" + normal);
}

bool fileExists(const std::string& path)
{
    return platform::isRegularFile(platform::normalisePath(path));
}

std::string locateFile(const std::string& name)
{
    if (name.empty())
        return std::string();
    const std::string normal = platform::normalisePath(name);
    if (gSettings.getBool("developer"))
        gUserDirectory.clear();
    else if (!gUserDirectory.empty() && pathExists(gUserDirectory + normal))
        return gUserDirectory + normal;
    for (const std::string& entry : dataSearchList()) {
        if (pathExists(entry + normal))
            return entry + normal;
    }
    // Names come from data files; their control bytes are escaped in the line.
    gLog.warning() << "Unable to locate file " << sanitizeText(name, 1024) << std::endl;
    return normal;
}

bool copyUserConfig(const std::string& templateName, const std::string& fileName)
{
    if (fileExists(gUserDirectory + fileName) || fileExists(fileName)) {
        gLog.setLevel(Log::kTrace) << fileName << " exists";
        return true;
    }
    if (!platform::copyFile(locateFile(templateName), gUserDirectory + fileName))
        gLog.info() << "Unable to copy user config file." << std::endl;
    return true;
}

bool listFiles(const std::string& directory, std::vector<std::string>& names)
{
    names.clear();
    const std::string located = locateFile(directory);
    if (!pathExists(located))
        return false;
    int errorNumber = 0;
    bool opened = false;
    if (!platform::listDirectory(located, names, errorNumber, opened)) {
        if (!opened)
            gLog.error() << "Invalid file handle. Error is " << errorNumber << std::endl;
        else
            gLog.error() << "FindNextFile error. Error is " << errorNumber << std::endl;
        names.clear();
        return false;
    }
    return true;
}

// The directory part of a path, with its final '/'; empty when there is none.
static std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The server program beside the client's own: in the folder the client was started from
// (argv0) or, for a client started through PATH or a link, the folder of its real file. The
// build places the server there under its own name, QTV_server, and under the default name of
// the setting, a link; a folder the programs were copied into may hold the first only.
static std::string serverBesideOwnProgram(const std::string& executable)
{
    std::vector<std::string> names = {executable};
    if (executable == "qtv_server")
        names.push_back("QTV_server");
    for (const std::string& folder : {directoryOf(platform::normalisePath(gSettings.getString("argv0"))),
                                      directoryOf(platform::runningProgramPath())}) {
        if (folder.empty())
            continue;
        for (const std::string& name : names) {
            if (fileExists(folder + name))
                return folder + name;
        }
    }
    return std::string();
}

bool spawnLocalServer(int& processId, int corbaPort, std::string* problem)
{
    processId = -1;
    const auto fail = [problem](const std::string& reason) {
        gLog.error() << reason << std::endl;
        if (problem)
            *problem = reason;
        return false;
    };
    const std::string executable = gSettings.getString("server_executable");
    std::string path = locateFile(executable);
    if (!fileExists(path))
        path = serverBesideOwnProgram(executable);
    if (!fileExists(path))
        return fail("Unable to locate server executable.");
    gLog.info() << "Located server executable: " << path << std::endl;

    // Each setting is one argument of its own, so no quoting is needed; the password goes
    // through the environment, where other local users cannot read it.
    std::vector<std::string> arguments = {
        gSettings.formatArgument("server_map"),
        gSettings.formatArgument("server_single_player"),
        gSettings.formatArgument("game_init_commands"),
    };
    if (corbaPort > 0) {
        arguments.push_back("--network_corba_listen_port=" + std::to_string(corbaPort));
        arguments.push_back("--network_IOR_transfer_port=" + std::to_string(corbaPort + 1));
    }
    const std::vector<std::string> environment = {
        std::string(kServerPasswordEnvironment) + "=" + gSettings.getString("server_password"),
    };
    int errorNumber = 0;
    if (!platform::spawnChild(path, arguments, environment, errorNumber, processId))
        return fail("Error executing server process. Error is: " + std::to_string(errorNumber));
    return true;
}

LocalServer::~LocalServer()
{
    stop();
}

bool LocalServer::start()
{
    // Both would want the same ports.
    stop();
    mSinglePlayer = gSettings.getBool("server_single_player");
    mEnded = false;
    mExitStatus = -1;
    mFailure.clear();
    // A single-player game may take any ports; a hosted one takes those other players ask
    // (the address port the client asks, and the one below it). Either way the ports must be
    // free: a server already there would take our join and our password.
    const int wanted = mSinglePlayer ? findFreePortPair() : gSettings.getInt("tmp_network_connect_port") - 1;
    if (wanted <= 0 || !isPortPairFree(wanted)) {
        mFailure = "No free ports for the local server (" + std::to_string(wanted) + " and " +
                   std::to_string(wanted + 1) + ").";
        gLog.error() << mFailure << std::endl;
        return false;
    }
    mCorbaPort = wanted;
    // The server writes its log into the same user folder; whole seconds, as the file system
    // may keep no more, so a log written in the second of the start still counts.
    mLogPath = gLog.logDirectory() + gSettings.getString("logfile_server");
    mStartedAt = static_cast<int64_t>(std::time(nullptr));
    return spawnLocalServer(mProcessId, mCorbaPort, &mFailure);
}

std::string LocalServer::lastErrorLine() const
{
    struct stat status {};
    if (mLogPath.empty() || ::stat(mLogPath.c_str(), &status) != 0 ||
        static_cast<int64_t>(status.st_mtime) < mStartedAt)
        return std::string();
    std::ifstream file(mLogPath, std::ios::binary);
    if (!file)
        return std::string();
    // The end of the log is enough, and a log of any size is read in bounded time.
    constexpr std::streamoff kTail = 64 * 1024;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(size > kTail ? size - kTail : 0);
    std::string line;
    std::string last;
    while (std::getline(file, line)) {
        // "E <date> <time> : <text>"; the closing line of a fatal error says nothing more.
        const size_t text = line.find(" : ");
        if (line.compare(0, 2, "E ") != 0 || text == std::string::npos)
            continue;
        const std::string said = line.substr(text + 3);
        if (!said.empty() && said != "die :-(")
            last = said;
    }
    return sanitizeText(last, 200);
}

bool LocalServer::hasEnded(int& exitStatus)
{
    if (mProcessId > 0 && !mEnded && !platform::childRunning(mProcessId, mExitStatus))
        mEnded = true;
    exitStatus = mExitStatus;
    return mEnded;
}

void LocalServer::stop()
{
    if (mProcessId <= 0)
        return;
    if (!mEnded) {
        gLog.info() << "Stopping the local server." << std::endl;
        // A single-player server quits by itself once its player has left: it is given the time
        // to do so in its own orderly way before it is told to end. A hosted one serves others
        // and is told at once.
        const platform::ChildEnding ending =
            platform::endChild(mProcessId, mSinglePlayer ? kOwnEndMilliseconds : 0, kEndMilliseconds);
        const std::string after = " after " + std::to_string(ending.milliseconds) + " ms";
        const std::string status = " (exit status " + std::to_string(ending.exitStatus) + ")";
        switch (ending.how) {
        case platform::ChildEnd::kByItself:
            gLog.info() << "The local server ended by itself" << after << status << std::endl;
            break;
        case platform::ChildEnd::kAsked:
            gLog.info() << "The local server ended when told to" << after << status << std::endl;
            break;
        case platform::ChildEnd::kKilled:
            gLog.warning() << "The local server ended when killed" << after
                           << (ending.wasStopped ? ": it was stopped" : ": it did not end when told to") << std::endl;
            break;
        case platform::ChildEnd::kUnknown:
            break;
        }
    }
    mProcessId = -1;
    mCorbaPort = 0;
    mEnded = false;
}

bool LocalServer::isRunning()
{
    int exitStatus = -1;
    return mProcessId > 0 && !hasEnded(exitStatus);
}
