// The real QTV_server given broken copies of its data and settings files in the user folder
// (searched before the game's own data): each either ends at start-up with a line naming the
// file, or warns and plays with the default, or plays normally. None may end in a signal.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::ProgramResult;
using testsupport::TempDir;

namespace {

// The test turns this into the expected exit status, and for Played it also looks for a line in
// the server's log file.
enum class Outcome {
    // Exit status 1 before any match is played.
    Refused,
    // Exit status 0 after a match with computer players.
    Played,
};

// One row of the table. The threads that run the servers hold references to rows, so a row must
// stay in place until its run has been collected.
struct Case {
    const char* name;
    // Files put into the user folder: name -> contents.
    std::map<std::string, std::string> files;
    // Added after the arguments common to all runs.
    std::vector<std::string> arguments;
    Outcome outcome;
    // Each must show on standard error (where start-up lines and the echoed log go).
    std::vector<std::string> texts;
};

std::string dataFile(const std::string& relative)
{
    return testsupport::readFile(testsupport::sourceDir() + "/data/" + relative);
}

// The game's own file with one text replaced; empty when the text is not there, so that a
// change of the data cannot make a case test nothing.
std::string changed(const std::string& relative, const std::string& from, const std::string& to)
{
    // A copy of the shipped file; the edit reaches the server through the user folder and leaves
    // data/ as it is. Only the first match is replaced, so the searched text has to be specific
    // enough to hit the intended element first.
    std::string text = dataFile(relative);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return std::string();
    return text.replace(at, from.size(), to);
}

std::string fixtureFile(const std::string& name)
{
    return testsupport::readFile(testsupport::fixture("datafiles/" + name));
}

// Far deeper than any format of ours, deep enough to overflow the parser's stack.
std::string deeplyNested(const std::string& root)
{
    // The elements are left open, so each of the 50000 tags goes one level deeper than the last,
    // far past the limit of 256 that the expected messages name.
    std::string text = "<?xml version=\"1.0\" ?><" + root + ">";
    for (int level = 0; level < 50000; ++level)
        text += "<a>";
    return text;
}

// A TCP port for the ORB whose successor is a free UDP port for the address service. The
// sockets stay bound until every case has its ports, so no two cases get the same.
class PortPairs {
public:
    // Covers a test that leaves early; after an explicit release() the list is empty and nothing
    // is closed twice.
    ~PortPairs() { release(); }
    // Gives the TCP port of a pair, or -1 when 50 attempts found none. If the system offers TCP
    // port 40000, UDP port 40001 must be free as well; otherwise the next attempt asks for another
    // TCP port.
    int take()
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Port 0 lets the system choose a free port, which boundPort() then reads back.
            const int orb = bindLoopback(SOCK_STREAM, 0);
            if (orb < 0)
                continue;
            const int port = boundPort(orb);
            const int address = bindLoopback(SOCK_DGRAM, port + 1);
            // Kept even when the UDP port turns out to be taken: while this socket holds its port,
            // the system will not offer the same one to the next attempt.
            mSockets.push_back(orb);
            if (address >= 0) {
                mSockets.push_back(address);
                return port;
            }
        }
        return -1;
    }
    // Has to be called before the servers start, because they bind these same ports themselves.
    void release()
    {
        for (const int socket : mSockets)
            ::close(socket);
        // The numbers may soon belong to other descriptors, so a second call must not find them
        // here.
        mSockets.clear();
    }

private:
    // Returns the bound socket, which the caller then has to close, or -1 with nothing left open.
    static int bindLoopback(int type, int port)
    {
        const int socket = ::socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The bind is tried only on a valid socket, so this branch is reached with or without one
        // and closes it only if it exists.
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            if (socket >= 0)
                ::close(socket);
            return -1;
        }
        return socket;
    }
    static int boundPort(int socket)
    {
        sockaddr_in address{};
        // Tells getsockname() how much room there is; the call writes the actual length back.
        socklen_t length = sizeof(address);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    // TCP and UDP sockets together, including those of attempts that found no pair.
    std::vector<int> mSockets;
};

struct ServerRun {
    ProgramResult result;
    std::string log;
};

// Computer players make tanks, so bodies are built; with no human the server ends itself.
ServerRun runServer(const Case& c, int port)
{
    // A user folder for this run alone, so servers running side by side do not share settings or a
    // log.
    TempDir appData;
    for (const auto& file : c.files)
        testsupport::writeFile(appData.path() + "/QTV/" + file.first, file.second);
    // The two ports follow the pairing of PortPairs: the given port for the ORB and the next one
    // for the address service.
    std::vector<std::string> arguments = {"--network_corba_listen_port=" + std::to_string(port),
                                          "--network_IOR_transfer_port=" + std::to_string(port + 1),
                                          "--game_init_commands=/addai 2", "--max_time_without_human=1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ServerRun run;
    run.result = testsupport::runProgram(testsupport::programDir() + "/QTV_server", arguments,
                                         {"APPDATA=" + appData.path()}, testsupport::sourceDir());
    // Read after the program has ended, so the log is complete.
    run.log = testsupport::readFile(appData.path() + "/QTV/qtv.server.log");
    return run;
}

std::vector<Case> cases()
{
    // These paths are relative to data/, where the original is read. The edited copy goes into the
    // user folder under its bare name, green_valley.xml, and is found there first.
    const std::string map = "maps/green_valley.xml";
    const std::string tanks = "params/tanks.xml";
    const std::string shell = "models/proj_shell.xml";
    const std::string outside = "is out of range";
    // Used on two routes, as the welcome message itself and as the map's name; both must be
    // refused with a message about network_welcome_message.
    const std::string longText(5000, 'w');
    // Edits are kept to one value so that the expected message can have one cause. With max_x
    // turned from 1044 into -1044, for example, the untouched min_x of -20 lies above it, and the
    // message names both. Expected texts quote the value as the server prints it, so 1e300 in a
    // model file is looked for as 1e+300. The last row changes nothing and shows that the unedited
    // data plays.
    return {
        {"map scale huge", {{"green_valley.xml", changed(map, "scalex=\"1024\"", "scalex=\"1e308\"")}}, {},
         Outcome::Refused, {"Value 1e308 of attribute scalex of element heightmap in file", "green_valley.xml"}},
        {"map scale NaN", {{"green_valley.xml", changed(map, "scaley=\"1024\"", "scaley=\"nan\"")}}, {},
         Outcome::Refused, {"Value nan of attribute scaley", "green_valley.xml", outside}},
        {"map scale 0", {{"green_valley.xml", changed(map, "scalex=\"1024\"", "scalex=\"0\"")}}, {},
         Outcome::Refused, {"Value 0 of attribute scalex", "green_valley.xml"}},
        {"map scale negative", {{"green_valley.xml", changed(map, "scalez=\"90\"", "scalez=\"-90\"")}}, {},
         Outcome::Refused, {"Value -90 of attribute scalez", "green_valley.xml"}},
        {"boundaries inverted", {{"green_valley.xml", changed(map, "max_x=\"1044\"", "max_x=\"-1044\"")}}, {},
         Outcome::Refused, {"green_valley.xml element boundaries: min_x -20 is above max_x -1044"}},
        {"spawn point NaN", {{"green_valley.xml", changed(map, "<point x=\"190\"", "<point x=\"nan\"")}}, {},
         Outcome::Refused, {"Wrong Spawn point attribute x", "Unable to load green_valley.xml"}},
        {"static object at infinity", {{"green_valley.xml", changed(map, "x=\"450\" y=\"430\"", "x=\"inf\" y=\"430\"")}},
         {}, Outcome::Refused, {"Value inf of attribute x of element entity in file", "green_valley.xml"}},
        {"static object of no defined kind",
         {{"green_valley.xml", changed(map, "<entity id=\"2\" x=\"450\"", "<entity id=\"7\" x=\"450\"")}}, {},
         Outcome::Refused, {"In map file green_valley.xml a static object has the landscape entity id 7, which is not defined"}},
        {"map nested too deep", {{"deep_map.xml", deeplyNested("map")}}, {"--server_map=deep_map.xml"},
         Outcome::Refused, {"deep_map.xml nests its elements deeper than 256 levels", "Unable to load"}},
        {"tank weight 0", {{"tanks.xml", changed(tanks, "weight=\"30000\"", "weight=\"0\"")}}, {}, Outcome::Refused,
         {"Value 0 of attribute weight of element tank in file", "tanks.xml"}},
        {"tank hit points negative", {{"tanks.xml", changed(tanks, "hp=\"100\"", "hp=\"-5\"")}}, {}, Outcome::Refused,
         {"Value -5 of attribute hp of element tank", "tanks.xml"}},
        {"tank top speed absurd", {{"tanks.xml", changed(tanks, "max_speed=\"48.0\"", "max_speed=\"1e308\"")}}, {},
         Outcome::Refused, {"attribute max_speed of element tank", "tanks.xml", outside}},
        {"definitions nested too deep", {{"tanks.xml", deeplyNested("tanks")}}, {}, Outcome::Refused,
         {"tanks.xml nests its elements deeper than 256 levels"}},
        {"weapon fires no defined projectile",
         {{"weapons.xml", changed("params/weapons.xml", "projectile=\"3\"", "projectile=\"9\"")}}, {},
         Outcome::Refused, {"weapons.xml weapon 3 has projectile 9, which is not defined"}},
        {"model size negative",
         {{"tank_hornet.xml", changed("models/tank_hornet.xml", "<width>9.6</width>", "<width>-9.6</width>")}}, {},
         Outcome::Refused, {"Value -9.6 of element width in model file", "Model file tank_hornet.xml of tank 0"}},
        {"model size NaN", {{"proj_shell.xml", changed(shell, "<radius>0.3</radius>", "<radius>nan</radius>")}}, {},
         Outcome::Refused, {"of element radius in model file", "Model file proj_shell.xml of projectile 0"}},
        {"model size huge", {{"proj_shell.xml", changed(shell, "<radius>0.3</radius>", "<radius>1e300</radius>")}},
         {}, Outcome::Refused, {"Value 1e+300 of element radius", "proj_shell.xml"}},
        {"model without a shape",
         {{"proj_shell.xml", changed(shell, "<node gobj=\"1\" renderable=\"false\">", "<node renderable=\"false\">")}},
         {}, Outcome::Refused,
         {"Model file proj_shell.xml of projectile 0 cannot become a physical body: node 'rigid_geom' has no shape"}},
        {"model nested too deep", {{"tank_hornet.xml", deeplyNested("model")}}, {}, Outcome::Refused,
         {"tank_hornet.xml nests its elements deeper", "Model file tank_hornet.xml of tank 0 cannot be loaded"}},
        {"welcome text too long for a datagram", {}, {"--network_welcome_message=" + longText}, Outcome::Refused,
         {"network_welcome_message is too long"}},
        {"map name too long for a datagram",
         {{"green_valley.xml", changed(map, "name=\"Green Valley\"", "name=\"" + longText + "\"")}}, {},
         Outcome::Refused, {"network_welcome_message is too long for map green_valley.xml"}},
        {"cycle of broken maps only", {{"mapcycle.txt", "not_a_map.xml\n"}, {"not_a_map.xml", fixtureFile("not_a_map.xml")}},
         {}, Outcome::Refused, {"Map with filename not_a_map.xml is broken", "Not map file specified"}},

        {"settings out of range", {{"server.conf.xml", fixtureFile("settings_out_of_range.xml")}}, {}, Outcome::Played,
         {"W ", "Setting server_simulation_tick_delay has the value '0'", "using the default 5",
          "Setting ode_step_size has the value 'nan'", "Setting basic_tank_weight has the value '-50000'",
          "Setting network_data_transmissions has the value '0'", "Setting stderr_server has the value 'TRUE'"}},
        {"main settings file not XML", {{"qtv.conf.xml", fixtureFile("settings_not_xml.xml")}}, {}, Outcome::Played,
         {"Unable to load setttings file qtv.conf.xml using defaults."}},
        {"settings file nested too deep", {{"server.conf.xml", deeplyNested("settings")}}, {}, Outcome::Played,
         {"server.conf.xml nests its elements deeper than 256 levels", "Unable to load config file"}},
        {"broken map in the cycle",
         {{"mapcycle.txt", "not_a_map.xml\ngreen_valley.xml\n"}, {"not_a_map.xml", fixtureFile("not_a_map.xml")}},
         {}, Outcome::Played, {"Map with filename not_a_map.xml is broken", "Loaded map Green Valley"}},
        {"the game's own files", {}, {}, Outcome::Played, {"Loaded map Green Valley"}},
    };
}

} // namespace

// Works in batches: reserve ports for the whole batch, free them, start the servers together, then
// check them in table order.
TEST(BrokenDataFiles, EachEndsAtStartUpNamingTheFileOrPlaysWithTheDefault)
{
    // Must outlive the runs, which refer to its rows instead of copying them.
    const std::vector<Case> table = cases();
    // A few servers at a time: most leave within a second.
    const size_t batch = 6;
    for (size_t first = 0; first < table.size(); first += batch) {
        // The last batch may be short: with 27 rows it starts at 24 and ends at 27, not 30.
        const size_t end = std::min(first + batch, table.size());
        PortPairs ports;
        std::vector<int> chosen;
        // All pairs are taken before any is given back, which is what keeps the ports within a
        // batch distinct.
        for (size_t index = first; index < end; ++index)
            chosen.push_back(ports.take());
        ports.release();

        // Futures from std::async wait in their destructors, so when an assertion leaves the test
        // early, the remaining servers are still waited for while the table exists.
        std::vector<std::future<ServerRun>> runs;
        // Without the async policy a run could be put off until get() and the servers would go one
        // after another. The ports are counted from the start of the batch: row 8 in the batch
        // that starts at 6 uses chosen[2].
        for (size_t index = first; index < end; ++index)
            runs.push_back(std::async(std::launch::async, runServer, std::cref(table[index]), chosen[index - first]));
        for (size_t index = first; index < end; ++index) {
            const Case& c = table[index];
            SCOPED_TRACE(c.name);
            // An empty text comes from changed() when its search failed. Without this check the
            // server would be given an empty file and could be refused for the wrong reason.
            for (const auto& file : c.files)
                ASSERT_FALSE(file.second.empty()) << "the game's data no longer holds the text this case changes";
            // Waits for this server; others of the batch may have ended earlier, but their results
            // stay in their futures until their turn.
            const ServerRun run = runs[index - first].get();
            const int expected = c.outcome == Outcome::Refused ? 1 : 0;
            // With the wrong status the text checks below would say little, so the test stops here
            // and shows the start of the error output.
            ASSERT_EQ(run.result.exitStatus, expected) << run.result.standardError.substr(0, 4000);
            // The texts may appear anywhere and in any order, but none may be missing.
            for (const std::string& text : c.texts)
                EXPECT_NE(run.result.standardError.find(text), std::string::npos)
                    << text << "\n" << run.result.standardError.substr(0, 4000);
            // The texts above come from standard error; this line must be in the log file, so that
            // exit status 0 is not the only sign of a server that really started.
            if (c.outcome == Outcome::Played) {
                EXPECT_NE(run.log.find("Server salute you"), std::string::npos) << run.log.substr(0, 4000);
            }
        }
    }
}
