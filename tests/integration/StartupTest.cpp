// Both programs' start-up, run as an operator would: a fresh user folder, the repository
// as working directory, the log and the saved settings file read afterwards.

#include "support/ClientProcess.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include <sys/stat.h>

using testsupport::ProgramResult;
using testsupport::TempDir;

namespace {

// Holds what differs between the two programs, so that one test body can run for both. The binary
// name also decides how a program is started and ended, and it becomes the suffix of the test
// names, so it may hold only letters, digits and underscores. The first line is compared as a
// whole with the log text, after level and time are cut off.
struct Program {
    const char* binary;
    const char* logName;
    const char* configName;
    const char* firstLine;
};

const Program kServer = {"QTV_server", "qtv.server.log", "server.conf.xml", "Server setting and logging initialized."};
const Program kClient = {"QTV_client", "qtv.client.log", "client.conf.xml", "Client setting and logging initialized."};

// A server started for its start-up alone leaves again at once, on ports of the test's own.
std::vector<std::string> withServerArguments(const Program& program, std::vector<std::string> arguments)
{
    // The client gets its arguments back unchanged.
    if (std::string(program.binary) != "QTV_server")
        return arguments;
    // The server takes two neighbouring ports: if the pair starts at 40000, the listener gets
    // 40000 and the transfer port is 40001.
    const int port = testsupport::freePortPair();
    // The quit command is what makes the server end without a signal, so runProgram can return its
    // exit status.
    arguments.insert(arguments.begin(), {"--game_init_commands=/quit",
                                         "--network_corba_listen_port=" + std::to_string(port),
                                         "--network_IOR_transfer_port=" + std::to_string(port + 1)});
    return arguments;
}

// The server leaves by itself; the client runs until it is told to quit, which a player
// does by closing its window and an operator by SIGTERM.
ProgramResult runToEnd(const Program& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& workingDirectory)
{
    if (std::string(program.binary) != "QTV_client")
        return testsupport::runProgram(testsupport::programDir() + "/" + program.binary, arguments, environment,
                                       workingDirectory);
    testsupport::ClientProcess client(testsupport::kOwnDisplay, arguments, environment, workingDirectory);
    ProgramResult result;
    // SIGTERM sent before the client handles it would kill the process by default action, and the
    // exit status would no longer tell of an orderly quit.
    if (!client.waitUntilQuitSignalsHandled())
        return result;
    client.signal(SIGTERM);
    // Only the exit status is filled in for a client; the error text stays as constructed, so
    // tests that check that text start the server.
    result.exitStatus = client.waitForExit();
    return result;
}

// Points APPDATA at the test's own folder, so that settings and log land in its QTV subfolder. Two
// calls with the same folder act as two successive runs of one user.
ProgramResult start(const Program& program, const TempDir& appData, std::vector<std::string> arguments = {},
                    std::vector<std::string> environment = {})
{
    arguments = withServerArguments(program, arguments);
    environment.push_back("APPDATA=" + appData.path());
    return runToEnd(program, arguments, environment, testsupport::sourceDir());
}

// The text of each log line without its level and time.
std::vector<std::string> logTexts(const std::string& path)
{
    std::vector<std::string> texts;
    // A line must open with one level letter, a date, a time and a colon between blanks; the group
    // keeps what follows, even if that is empty.
    const std::regex line("^[DIWE] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d : (.*)$");
    for (const std::string& text : testsupport::readLines(path)) {
        std::smatch match;
        // A line of another shape is kept and marked, not dropped: it then holds its place in the
        // list and fails a comparison with an expected text.
        texts.push_back(std::regex_match(text, match, line) ? match[1].str() : "RAW:" + text);
    }
    return texts;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Program.
// Without it, failure messages would show the parameter as raw bytes.
void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.binary;
}

// Carries the parameter and no other state; each test makes its own folders, so no run sees the
// files of another test.
class Startup : public ::testing::TestWithParam<Program> {};

} // namespace

// The user folder starts empty here, so the settings file found at the end was made by this one
// run.
TEST_P(Startup, WritesItsFirstLogLinesAndSavesItsOwnSettingsFile)
{
    const Program& program = GetParam();
    TempDir appData;
    const ProgramResult result = start(program, appData);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string userDirectory = appData.path() + "/QTV/";
    const auto texts = logTexts(userDirectory + program.logName);
    // This must stop the test, since the indexing below would otherwise read past the end. Four
    // lines are three opening ones and a separate last one.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], program.firstLine);
    EXPECT_EQ(texts[1], "Version: 0.1.2");
    EXPECT_EQ(texts[2], "Release compilation.");
    // The closing line shows that the shutdown ran through to its end and the log was still open
    // for it.
    EXPECT_EQ(texts.back(), "SDL exited.");
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("Unable to"), std::string::npos) << text;

    const std::string config = userDirectory + program.configName;
    struct stat info;
    ASSERT_EQ(::stat(config.c_str(), &info), 0) << "the template is copied into the user folder";
    // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, which lets
    // the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string saved = testsupport::readFile(config);
    // These keys must not outlast the run. A saved game_init_commands, for example, would carry
    // this run's quit command into the next start. The quotes around the key keep a longer name
    // that contains it from matching.
    for (const char* key : {"server_password", "game_init_commands", "server_map", "server_single_player",
                            "max_players", "max_time_without_human", "argv0"})
        EXPECT_EQ(saved.find(std::string("\"") + key + "\""), std::string::npos) << key;
}

// The settings file asks for log level 4 and the command line for 2, written in hexadecimal.
// Information lines appear at 2 and vanish at 3, as the next test shows, so finding them in the
// log proves that the command line won.
TEST_P(Startup, CommandLineWinsOverTheFilesAndDeveloperModeIsAnnounced)
{
    const Program& program = GetParam();
    TempDir appData;
    testsupport::writeFile(appData.path() + "/QTV/" + program.configName,
                           "<settings><variable name=\"log_level\" value=\"4\"/></settings>");
    // The working directory of a developer run gets a log folder: use a copy of the data layout.
    TempDir work;
    // Links are enough for the folders that are read, while the log folder is created in the
    // temporary directory and not in the repository.
    for (const char* folder : {"config", "data", "build"})
        std::filesystem::create_directory_symlink(testsupport::sourceDir() + "/" + folder, work.path() + "/" + folder);
    // The start helper is not used because it fixes the working directory to the source folder;
    // APPDATA therefore has to be set here.
    std::vector<std::string> environment = {"APPDATA=" + appData.path()};
    const ProgramResult result =
        runToEnd(program, withServerArguments(program, {"--log_level=0x2", "--developer=true"}), environment,
                 work.path());
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const auto texts = logTexts(work.path() + "/log/" + program.logName);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], program.firstLine);
    // The developer notice comes fourth, right after the three lines that the first test checks.
    EXPECT_EQ(texts[3], "Started in developer mode.");
    // In developer mode the log moves to the working directory; it is not written to both places.
    EXPECT_FALSE(std::filesystem::exists(appData.path() + "/QTV/" + program.logName));
}

// The first run creates the settings file, the test edits it as a user would, and the second run
// must both obey the edit and save it again.
TEST_P(Startup, SettingsFileKeepsWhatTheUserChangedAcrossRuns)
{
    const Program& program = GetParam();
    TempDir appData;
    ASSERT_EQ(start(program, appData).exitStatus, 0);
    const std::string config = appData.path() + "/QTV/" + program.configName;
    std::string text = testsupport::readFile(config);
    const std::string from = "name=\"log_level\" value=\"2\"";
    const size_t at = text.find(from);
    // If the text is not found the test must stop here, since replace would throw on the position
    // npos.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), "name=\"log_level\" value=\"3\"");
    testsupport::writeFile(config, text);

    ASSERT_EQ(start(program, appData).exitStatus, 0);
    EXPECT_NE(testsupport::readFile(config).find("name=\"log_level\" value=\"3\""), std::string::npos);
    // At level 3 the information lines vanish.
    const auto texts = logTexts(appData.path() + "/QTV/" + program.logName);
    // The first run wrote lines to this same path, so an empty log also needs the second start to
    // begin the file anew. The message after the check is evaluated only on failure, when there is
    // a first element to show.
    EXPECT_TRUE(texts.empty()) << texts.front();
}

// Runs each Startup test once per program, with names such as
// Programs/Startup.SettingsFileKeepsWhatTheUserChangedAcrossRuns/QTV_server.
INSTANTIATE_TEST_SUITE_P(Programs, Startup, ::testing::Values(kServer, kClient),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.binary); });

// The value of developer decides which folder the log goes to, so it has to be read before the log
// can open. An error in it can therefore be reported only on standard error.
TEST(ServerStartup, FatalErrorBeforeTheLogOpensIsReportedOnStandardError)
{
    TempDir appData;
    const ProgramResult result = start(kServer, appData, {"--developer=maybe"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardError.find("get_bool Unable to convert maybe into bool!"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("die :-("), std::string::npos);
}

// The file and the environment give different passwords, so the saved file shows which one was
// kept. The log level of -1 lets through at least what level 2 does, which gives the secret more
// lines to turn up in.
TEST(ServerStartup, PasswordFromTheEnvironmentIsNeitherLoggedNorSaved)
{
    TempDir appData;
    testsupport::writeFile(appData.path() + "/QTV/server.conf.xml",
                           "<settings><variable name=\"server_password\" value=\"operator-choice\"/>"
                           "<variable name=\"log_level\" value=\"-1\"/></settings>");
    const ProgramResult result = start(kServer, appData, {}, {"QTV_SERVER_PASSWORD=handed-over-secret"});
    ASSERT_EQ(result.exitStatus, 0);
    const std::string log = testsupport::readFile(appData.path() + "/QTV/qtv.server.log");
    EXPECT_EQ(log.find("handed-over-secret"), std::string::npos);
    EXPECT_EQ(result.standardError.find("handed-over-secret"), std::string::npos);
    const std::string saved = testsupport::readFile(appData.path() + "/QTV/server.conf.xml");
    // The password from the file survives the save: the one from the environment serves this run
    // without replacing what the operator stored.
    EXPECT_NE(saved.find("operator-choice"), std::string::npos);
    EXPECT_EQ(saved.find("handed-over-secret"), std::string::npos);
}

TEST(ServerStartup, BrokenDefinitionFileEndsTheServerWithTheReason)
{
    TempDir appData;
    // Only the tank definitions are replaced; the other tables come from the files that the normal
    // settings name.
    const ProgramResult result =
        start(kServer, appData, {"--tanks_definitions=" + testsupport::fixture("definitions/tanks_missing_hp.xml")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardError.find("Missing attribute hp in file"), std::string::npos) << result.standardError;
    EXPECT_NE(result.standardError.find("die :-("), std::string::npos);
}

// An operator's SIGTERM or Ctrl-C (and a client stopping the server of its local game) ends
// the server as its quit command does: settings saved, the log written to its last line.
TEST(ServerStartup, QuitSignalsEndTheServerInOrder)
{
    // Each signal needs a server of its own, because the one before has already ended.
    for (const int signal : {SIGTERM, SIGINT}) {
        const int port = testsupport::freePortPair();
        ASSERT_GT(port, 0);
        testsupport::ServerProcess server(port);
        // The signal must wait until the server is serving; before its handlers are in place the
        // default action would simply kill it.
        ASSERT_TRUE(server.waitUntilServing(30000)) << server.logText();
        ASSERT_EQ(::kill(server.pid(), signal), 0);
        // Status 0 tells an orderly quit from death by the signal. Waiting for the exit first also
        // means that the log read below is complete.
        EXPECT_EQ(server.waitForExit(30000), 0) << signal << "\n" << server.logText();
        const std::string log = server.logText();
        EXPECT_NE(log.find("Quit signal received"), std::string::npos) << log;
        EXPECT_NE(log.find("SDL exited."), std::string::npos) << log;
        EXPECT_TRUE(std::filesystem::exists(server.userFolder().path() + "/QTV/server.conf.xml"));
    }
}

namespace {

// The times each thread of the process has given up the processor of its own accord.
std::map<std::string, long> voluntarySwitches(int pid)
{
    // Keyed by the thread's id, which is the directory name under task; thread names need not be
    // unique.
    std::map<std::string, long> switches;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        // If a thread ends between the listing and this read, the stream yields no lines and the
        // thread gets no entry.
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            // The text must stand at the very start of the line, since the line for nonvoluntary
            // switches contains the same words from its fourth character on. The conversion skips
            // the blank after the colon.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[task.path().filename()] = std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    return switches;
}

} // namespace

// Each sleep of a thread is a wake-up of the machine. The game loop sleeps once a cycle of at
// least five milliseconds; a thread that woke every millisecond (SDL's timer thread, which
// the server never needs) cost a busy server a few per cent of its time.
TEST(ServerStartup, NoThreadWakesMoreOftenThanTheGameLoop)
{
    const int port = testsupport::freePortPair();
    ASSERT_GT(port, 0);
    testsupport::ServerProcess server(port);
    ASSERT_TRUE(server.waitUntilServing(30000)) << server.logText();
    // The first sample is taken once the server is serving, so the switches of its start-up do not
    // count.
    const std::map<std::string, long> before = voluntarySwitches(server.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::map<std::string, long> after = voluntarySwitches(server.pid());
    // The elapsed time is measured because a sleep may last longer than asked.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        // A thread that appeared between the samples has no earlier count, so all its switches
        // fall within the interval.
        const long wakes = count - (earlier == before.end() ? 0 : earlier->second);
        // A cycle of five milliseconds gives about 200 sleeps a second, half the limit, while a
        // thread waking every millisecond would reach about 1000 and fail.
        EXPECT_LT(wakes / seconds, 400.0) << "thread " << thread;
    }
}
