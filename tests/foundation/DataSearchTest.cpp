/*
 * Tests the search for data files and the start of a local server program, both against a
 * temporary folder that the fixture makes the working directory. The file tests write small files
 * at relative paths and check which one a lookup picks. The server tests put shell scripts in bin,
 * point the global gSettings at them, and judge LocalServer by what the scripts write to a record
 * file, by its process id and by its ports. Settings must be in place before start is called,
 * since it works from them.
 */
#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

using testsupport::TempDir;
using testsupport::WorkingDirectory;
using testsupport::writeFile;

namespace {

// A working directory with its own data folders and a user directory beside it.
class DataSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        mWork = std::make_unique<WorkingDirectory>(mRoot.path());
        // The trailing slash matters: the tests append file names directly to this string.
        gUserDirectory = mRoot.path() + "/user/";
        std::filesystem::create_directories(gUserDirectory);
        gSettings.set("developer", "false");
    }
    void TearDown() override
    {
        // Released while the folder of mRoot still exists. Of the settings, only developer is put
        // back; others that a test writes stay in gSettings.
        mWork.reset();
        gUserDirectory.clear();
        gSettings.set("developer", "false");
    }
    TempDir mRoot;
    std::unique_ptr<WorkingDirectory> mWork;
};

} // namespace

TEST_F(DataSearch, FindsFilesInTheOrderOfTheSearchList)
{
    writeFile("user/both.xml", "u");
    writeFile("data/both.xml", "d");
    writeFile("config/twice.xml", "c");
    writeFile("data/maps/twice.xml", "m");
    writeFile("data/maps/only_map.xml", "m");
    writeFile("top.xml", "t");

    // The user directory comes before data, and config before data/maps. A backslash in the name
    // works as a slash, an absolute path is kept, and a name found nowhere comes back unchanged
    // rather than empty.
    EXPECT_EQ(locateFile("both.xml"), gUserDirectory + "both.xml");
    EXPECT_EQ(locateFile("twice.xml"), "config/twice.xml");
    EXPECT_EQ(locateFile("only_map.xml"), "data/maps/only_map.xml");
    EXPECT_EQ(locateFile("maps\\only_map.xml"), "data/maps/only_map.xml");
    EXPECT_EQ(locateFile("top.xml"), "top.xml");
    EXPECT_EQ(locateFile("nowhere.xml"), "nowhere.xml");
    EXPECT_EQ(locateFile(""), "");
    EXPECT_EQ(locateFile(mRoot.path() + "/top.xml"), mRoot.path() + "/top.xml");
}

TEST_F(DataSearch, DeveloperModeIgnoresTheUserDirectory)
{
    writeFile("user/both.xml", "u");
    writeFile("data/both.xml", "d");
    gSettings.set("developer", "true");
    EXPECT_EQ(locateFile("both.xml"), "data/both.xml");
    // Developer mode leaves the global path itself empty, so later lookups skip the user directory
    // too; SetUp fills it again for the next test.
    EXPECT_TRUE(gUserDirectory.empty());
}

TEST_F(DataSearch, FileExistsOnlyForRegularFiles)
{
    writeFile("data/file.txt", "x");
    EXPECT_TRUE(fileExists("data/file.txt"));
    EXPECT_FALSE(fileExists("data"));
    EXPECT_TRUE(pathExists("data"));
    EXPECT_FALSE(pathExists("nothing"));
}

TEST_F(DataSearch, ListFilesGivesSortedFileNamesOnly)
{
    // Written in reverse order so that the sorting shows. The folder sub is neither listed nor
    // entered.
    writeFile("data/maps/b.xml", "");
    writeFile("data/maps/a.xml", "");
    writeFile("data/maps/sub/c.xml", "");
    std::vector<std::string> names;
    ASSERT_TRUE(listFiles("maps", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.xml"}));
    EXPECT_FALSE(listFiles("no_such_dir", names));
    // A failed listing also empties the vector, which still held the two names from the call
    // before.
    EXPECT_TRUE(names.empty());
}

TEST_F(DataSearch, ConfigTemplateIsCopiedOnlyWhenTheFileIsMissing)
{
    writeFile("config/game.conf.xml.template", "<settings/>");
    EXPECT_TRUE(copyUserConfig("game.conf.xml.template", "game.conf.xml"));
    EXPECT_EQ(testsupport::readFile("user/game.conf.xml"), "<settings/>");
    struct stat info;
    ASSERT_EQ(::stat("user/game.conf.xml", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "configuration files are the owner's alone";

    writeFile("user/game.conf.xml", "mine");
    // Finding the file already there counts as success, and its contents are left alone.
    EXPECT_TRUE(copyUserConfig("game.conf.xml.template", "game.conf.xml"));
    EXPECT_EQ(testsupport::readFile("user/game.conf.xml"), "mine");
}

TEST_F(DataSearch, LocalServerStartsWithSettingsAndPasswordOutOfItsArguments)
{
    // A stand-in server program records what it was given.
    const std::string record = mRoot.path() + "/record.txt";
    // Writes one line for each argument, so a value split at its space would show up as two. The
    // password comes from the environment, and its line is written last.
    writeFile("bin/fake_server",
              "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"pw:$QTV_SERVER_PASSWORD\"; } > " + record + "\n");
    std::filesystem::permissions("bin/fake_server", std::filesystem::perms::owner_all);
    gSettings.set("server_executable", "fake_server");
    // The server is looked for in the folder of the client's own path, here bin.
    gSettings.set("argv0", mRoot.path() + "/bin/QTV_client");
    // A hosted game's server takes the ports players ask: here a free pair of the test's own.
    gSettings.set("tmp_network_connect_port", std::to_string(testsupport::freePortPair() + 1));
    gSettings.set("server_map", "maps/two words.xml");
    gSettings.set("server_password", "pa ss");
    gSettings.set("game_init_commands", "/addai 2;/ready");

    LocalServer server;
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.processId(), 0);
    // The pw: line ends the record, so once it appears the argument lines are complete.
    testsupport::waitUntil([&] { return testsupport::readFile(record).find("pw:") != std::string::npos; }, 2000);
    const auto lines = testsupport::readLines(record);
    // The address service uses the port after the CORBA one: with a free pair 5000 and 5001, the
    // setting and addressPort are 5001 and the CORBA port is 5000.
    const int corbaPort = server.addressPort() - 1;
    EXPECT_EQ(lines, (std::vector<std::string>{"arg:--server_map=maps/two words.xml", "arg:--server_single_player=false",
                                               "arg:--game_init_commands=/addai 2;/ready",
                                               "arg:--network_corba_listen_port=" + std::to_string(corbaPort),
                                               "arg:--network_IOR_transfer_port=" + std::to_string(corbaPort + 1),
                                               "pw:pa ss"}));
}

// A client whose folder holds the server under its own name only (the programs copied
// somewhere, without the build's link of the setting's default name) still starts it.
TEST_F(DataSearch, TheLocalServerIsFoundBesideTheClientUnderItsOwnName)
{
    const std::string record = mRoot.path() + "/record.txt";
    writeFile("bin/QTV_server", "#!/bin/sh\necho started > " + record + "\n");
    std::filesystem::permissions("bin/QTV_server", std::filesystem::perms::owner_all);
    // Differs from the script's file name in case, so on a case-sensitive file system the
    // configured name alone finds nothing.
    gSettings.set("server_executable", "qtv_server");
    gSettings.set("argv0", mRoot.path() + "/bin/QTV_client");
    gSettings.set("tmp_network_connect_port", std::to_string(testsupport::freePortPair() + 1));

    LocalServer server;
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::readFile(record) == "started\n"; }, 2000));
}

TEST_F(DataSearch, LocalServerStartFailsWhenTheProgramIsMissingOrCannotRun)
{
    LocalServer server;
    gSettings.set("server_executable", "no_such_server");
    gSettings.set("argv0", "QTV_client");
    EXPECT_FALSE(server.start());

    // The file exists but is not given execute permission, unlike the scripts in the other tests,
    // so this start fails at running the program rather than at finding it.
    writeFile("bin/not_runnable", "plain text");
    gSettings.set("server_executable", "not_runnable");
    gSettings.set("argv0", mRoot.path() + "/bin/QTV_client");
    gSettings.set("tmp_network_connect_port", std::to_string(testsupport::freePortPair() + 1));
    EXPECT_FALSE(server.start());
    EXPECT_FALSE(server.isRunning());
}

TEST_F(DataSearch, LocalServerIsStoppedByANewStartAndByItsOwner)
{
    // A stand-in that runs until it is told to end and notes that it was.
    const std::string record = mRoot.path() + "/ends.txt";
    // The shell runs a trap only after the current foreground command ends, so the short sleep
    // keeps the reply to TERM quick.
    writeFile("bin/lasting_server", "#!/bin/sh\ntrap 'echo ended >> " + record + "; exit 0' TERM\n"
                                    "while true; do sleep 0.05; done\n");
    std::filesystem::permissions("bin/lasting_server", std::filesystem::perms::owner_all);
    gSettings.set("server_executable", "lasting_server");
    gSettings.set("argv0", mRoot.path() + "/bin/QTV_client");
    gSettings.set("tmp_network_connect_port", std::to_string(testsupport::freePortPair() + 1));

    int firstProcess = -1;
    {
        LocalServer server;
        ASSERT_TRUE(server.start());
        firstProcess = server.processId();
        // Gives the script time to install its trap; a TERM that came earlier would end it without
        // a note in the record.
        platform::sleepMilliseconds(100);
        EXPECT_TRUE(server.isRunning());
        // Starting again on the same object ends the running server and waits for it: its note is
        // already in the record when start returns.
        ASSERT_TRUE(server.start());
        EXPECT_NE(server.processId(), firstProcess);
        EXPECT_EQ(testsupport::readLines(record), std::vector<std::string>{"ended"}) << "the first server ended first";
        platform::sleepMilliseconds(100);
    }
    // Leaving the block destroyed the LocalServer, which ended the second server and added the
    // second line.
    EXPECT_EQ(testsupport::readLines(record), (std::vector<std::string>{"ended", "ended"}));
    // Signal 0 delivers nothing and only tests whether the process exists; a zombie would still be
    // found, so the first server has been reaped as well.
    EXPECT_NE(::kill(firstProcess, 0), 0) << "no server is left behind";
}

TEST_F(DataSearch, AHostedGameDoesNotStartWhereAnotherServerHoldsItsPorts)
{
    // exec replaces the shell with sleep, so the process that LocalServer started is the sleep
    // itself and no child of a shell outlives it.
    writeFile("bin/lasting_server", "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions("bin/lasting_server", std::filesystem::perms::owner_all);
    gSettings.set("server_executable", "lasting_server");
    gSettings.set("argv0", mRoot.path() + "/bin/QTV_client");
    gSettings.set("server_single_player", "false");
    const int port = testsupport::freePortPair();
    gSettings.set("tmp_network_connect_port", std::to_string(port + 1));
    // The other server's address service.
    const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port + 1));
    // Holds the UDP port on all local addresses. Only the second port of the pair is taken, and
    // that is enough for start to refuse.
    ASSERT_EQ(0, ::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));

    LocalServer server;
    EXPECT_FALSE(server.start()) << "our join and password would have gone to the other server";
    EXPECT_FALSE(server.isRunning());
    ::close(other);
    // With the port free again the same object starts on the same pair, so the refused attempt
    // left nothing behind that blocks a retry.
    EXPECT_TRUE(server.start());
    EXPECT_EQ(server.addressPort(), port + 1);
}
