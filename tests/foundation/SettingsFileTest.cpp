/*
 * Checks a store of named settings from its built-in defaults through the sources that override
 * them (command line, hidden arguments, XML file) to writing values back. Values are read as text
 * or converted on request, and a missing key or a failed conversion ends the process, which is why
 * those cases are death tests. Every test builds its own Settings, and the file tests work in a
 * temporary directory, so no test depends on what another has set.
 */
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

TEST(Settings, DefaultsTableHoldsEveryKeyOnce)
{
    const auto& defaults = Settings::defaults();
    // An exact count, so adding or removing a default means changing this number too.
    EXPECT_EQ(defaults.size(), 104u);
    Settings settings;
    EXPECT_EQ(settings.getString("main_config_file"), "qtv.conf.xml");
    EXPECT_EQ(settings.getInt("network_corba_listen_port"), 32100);
    EXPECT_DOUBLE_EQ(settings.getFloat("ode_step_size"), 0.02);
    EXPECT_FALSE(settings.getBool("developer"));
    EXPECT_EQ(settings.getString("server_password"), "");
}

TEST(Settings, CommandLineArguments)
{
    Settings settings;
    // The argument pointers lead into these strings, so the vector must stay alive and unchanged
    // until parsing is done.
    std::vector<std::string> words = {"/opt/qtv/QTV_server", "--fovx=75", "--k=x", "-log_level=5", "--log_level",
                                      "log_level=6", "--a=b=c", "--network_welcome_message=two words"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    settings.parseCommandLine(static_cast<int>(argv.size()), argv.data());

    EXPECT_EQ(settings.getString("argv0"), "/opt/qtv/QTV_server");
    EXPECT_EQ(settings.getString("fovx"), "75");
    EXPECT_EQ(settings.getString("k"), "x");
    // Still the default: "-log_level=5" has one dash, "--log_level" has no value and "log_level=6"
    // has no dashes, so all three are passed over.
    EXPECT_EQ(settings.getInt("log_level"), 2);
    // The split is at the first equals sign; later ones belong to the value.
    EXPECT_EQ(settings.getString("a"), "b=c");
    EXPECT_EQ(settings.getString("network_welcome_message"), "two words");
    EXPECT_EQ(settings.formatArgument("a"), "--a=b=c");
}

TEST(Settings, HiddenArgumentsWinLikeTheCommandLine)
{
    Settings settings;
    // Handed over before the other two values, yet it beats both the later set() and the visible
    // argument for the same key.
    settings.setHiddenArguments({{"server_password", "s3cret"}});
    std::vector<std::string> words = {"QTV_server", "--server_password=visible"};
    std::vector<char*> argv = {words[0].data(), words[1].data()};
    settings.set("server_password", "from-file");
    settings.parseCommandLine(2, argv.data());
    EXPECT_EQ(settings.getString("server_password"), "s3cret");
}

TEST(Settings, LoadSkipsIncompleteEntriesAndCreatesNewKeys)
{
    TempDir dir;
    // The bpp entry has no value, so its default of 16 stays. The element's own name does not
    // matter: <other> is read like <variable>.
    writeFile(dir.file("a.xml"), R"(<?xml version="1.0"?>
<settings>
  <variable name="fovx" value="90"/>
  <variable name="bpp"/>
  <other name="new_key" value="yes"/>
</settings>)");
    Settings settings;
    ASSERT_TRUE(settings.load(dir.file("a.xml")));
    EXPECT_EQ(settings.getString("fovx"), "90");
    EXPECT_EQ(settings.getString("bpp"), "16");
    EXPECT_EQ(settings.getString("new_key"), "yes");
}

TEST(Settings, LoadRejectsMissingAndMisshapenFiles)
{
    TempDir dir;
    // Well-formed XML with the wrong root element, whereas the next file cannot be parsed at all.
    writeFile(dir.file("bad.xml"), "<config><variable name=\"fovx\" value=\"1\"/></config>");
    writeFile(dir.file("broken.xml"), "<settings><variable");
    Settings settings;
    EXPECT_FALSE(settings.load(dir.file("missing.xml")));
    EXPECT_FALSE(settings.load(dir.file("bad.xml")));
    EXPECT_FALSE(settings.load(dir.file("broken.xml")));
    // A refused file changes nothing, although bad.xml does carry a value of 1 for this key.
    EXPECT_EQ(settings.getString("fovx"), "60.0");
}

TEST(Settings, SaveRewritesOnlyListedWritableKeysAndNeverThePassword)
{
    TempDir dir;
    const std::string path = dir.file("client.conf.xml");
    // The byte order mark stands in an ordinary literal because escapes are not processed inside a
    // raw string.
    writeFile(path, "\xEF\xBB\xBF" R"(<?xml version="1.0"?>
<!-- kept -->
<settings>
  <variable name="player_name" value="Fixed" readonly="true"/>
  <variable name="fovx" value="60.0"/>
  <variable name="unknown_key" value="stays"/>
  <variable name="server_password" value="on disk"/>
  <variable name="bpp"/>
</settings>)");
    Settings settings;
    // One changed value for each case in the file: a read-only entry, a plain one, one without a
    // value attribute, and the password.
    settings.set("player_name", "Changed");
    settings.set("fovx", "80");
    settings.set("bpp", "32");
    settings.set("server_password", "in memory only");
    ASSERT_TRUE(settings.save(path));

    const std::string saved = readFile(path);
    EXPECT_EQ(saved.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(saved.find("<!-- kept -->"), std::string::npos);
    EXPECT_NE(saved.find("value=\"Fixed\""), std::string::npos);
    EXPECT_NE(saved.find("value=\"80\""), std::string::npos);
    EXPECT_NE(saved.find("value=\"stays\""), std::string::npos);
    // Loading skips an entry without a value, but saving fills it in.
    EXPECT_NE(saved.find("value=\"32\""), std::string::npos);
    // The password entry keeps its text from the file, and the one in memory is not written out.
    EXPECT_NE(saved.find("on disk"), std::string::npos);
    EXPECT_EQ(saved.find("in memory only"), std::string::npos);
    EXPECT_EQ(saved.find("fps"), std::string::npos) << "keys not in the file are never added";

    Settings reloaded;
    ASSERT_TRUE(reloaded.load(path));
    EXPECT_EQ(reloaded.getString("fovx"), "80");
    // The read-only mark holds back saving, not loading: the new object takes the file's value.
    EXPECT_EQ(reloaded.getString("player_name"), "Fixed");

    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the nine permission bits; 0600 means that only the owner may read or write
    // the saved file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Settings, SaveIntoAMissingFileFailsAndCreatesNothing)
{
    TempDir dir;
    Settings settings;
    EXPECT_FALSE(settings.save(dir.file("none.xml")));
    EXPECT_TRUE(readFile(dir.file("none.xml")).empty());
}

TEST(SettingsDeathTest, MissingKeyIsFatal)
{
    Settings settings;
    // The statement runs in a child process, so its exit does not end the test program. The
    // pattern is matched against what the child writes to stderr.
    EXPECT_EXIT(settings.getString("no_such_key"), ::testing::ExitedWithCode(1),
                "Wanted setting value 'no_such_key' that doesn't exist!");
    // The trailing space is enough to fail the conversion: the whole text has to be a number.
    settings.set("log_level", "3 ");
    EXPECT_EXIT(settings.getInt("log_level"), ::testing::ExitedWithCode(1), "get_long Unable to convert 3  into long!");
    settings.set("fullscreen", "TRUE");
    EXPECT_EXIT(settings.getBool("fullscreen"), ::testing::ExitedWithCode(1), "get_bool Unable to convert TRUE");
}
