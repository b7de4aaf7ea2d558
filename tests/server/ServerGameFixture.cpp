/*
 * Sets up a small server game for a test and clears up after it. The constructor loads the
 * definitions, installs the fake services and parses a minimal map; the helpers then add players,
 * tanks and match rules. Definitions, settings, clock and installed services are global, so the
 * destructor must put them back or the next test in the process would inherit them.
 */
#include "ServerGameFixture.h"

#include "foundation/DataFiles.h"
#include "foundation/GameClock.h"
#include "foundation/Settings.h"
#include "model/EntityCreationParams.h"
#include "model/GameParameters.h"
#include "model/Player.h"
#include "model/Tank.h"
#include "model/World.h"

#include <tinyxml.h>

namespace {

// Settings the server tests change; each gets its default back.
const char* const kChangedSettings[] = {
    "max_players", "chattime", "server_single_player", "max_time_without_human", "network_data_transmissions",
};

// A key without a default is left as it is.
void restoreDefault(const std::string& key)
{
    for (const auto& entry : Settings::defaults()) {
        if (entry.first == key)
            gSettings.set(key, entry.second);
    }
}

class CountedNetData : public PlayerNetData {
public:
    explicit CountedNetData(int& live) : mLive(live) { ++mLive; }
    ~CountedNetData() override { --mLive; }

private:
    // Refers to the counter in the fake services, so the object must be destroyed while they still
    // exist.
    int& mLive;
};

} // namespace

std::unique_ptr<PlayerNetData> FakeServerServices::createPlayerNetData(Client_ptr)
{
    return std::unique_ptr<PlayerNetData>(new CountedNetData(liveNetData));
}

// Members are built in their order of declaration; services keeps a reference to game and
// therefore comes after it.
ServerGameFixture::ServerGameFixture() : directory(testsupport::fixture("server/rules")), services(game)
{
    gUserDirectory.clear();
    gGameParameters.clear();
    gGameParameters.loadTanks(locateFile("tanks.xml"));
    gGameParameters.loadProjectiles(locateFile("projectiles.xml"));
    gGameParameters.loadWeapons(locateFile("weapons.xml"));
    gGameParameters.loadBonuses(locateFile("bonus.xml"));
    gGameParameters.loadLandEntities(locateFile("entities.xml"));
    setServerServices(&services);
    game.mapParams().gravity_constant = 10.0;
    game.newWorld();
    game.getWorld()->resetLandscape();
    // EXPECT instead of ASSERT, because GoogleTest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(parseMapText("<map><spawn_points><point x=\"1\" y=\"2\" z=\"3\" angle=\"90\"/></spawn_points>"
                             "<basic_equip><weapon id=\"0\"/><weapon id=\"1\"/><ammo id=\"0\" ammount=\"20\"/>"
                             "<ammo id=\"1\" ammount=\"5\"/></basic_equip></map>"));
    gGameClock.simulationTime = 0;
}

ServerGameFixture::~ServerGameFixture()
{
    // Shuts down while the fake services are still installed; the members themselves are destroyed
    // only after this body, services before game.
    game.shutdown();
    setServerServices(nullptr);
    gGameParameters.clear();
    gGameClock.setPause(false);
    gGameClock.setInGame(false);
    gGameClock.simulationTime = 0;
    // A setting missing from the list would keep a test's value for the tests that follow.
    for (const char* key : kChangedSettings)
        restoreDefault(key);
}

bool ServerGameFixture::parseMapText(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    return game.parseMap(document);
}

int ServerGameFixture::addHuman(const std::string& name)
{
    Player player;
    player.name = name;
    // Returns the id the game gave the player. The human flag keeps its default here, while
    // addComputer clears it.
    return game.addPlayer(std::move(player), -1);
}

int ServerGameFixture::addComputer(const std::string& name)
{
    Player player;
    player.name = name;
    player.human = false;
    player.withoutNetwork = true;
    return game.addPlayer(std::move(player), -1);
}

Tank& ServerGameFixture::createTank(int playerId, const GLVector3<double>& position)
{
    EntityCreationParams params;
    params.position = position;
    params.definitionId = 0;
    params.playerId = playerId;
    Tank* const tank = game.getWorld()->createTank(params);
    EXPECT_NE(nullptr, tank);
    return *tank;
}

GamePlaySettings& ServerGameFixture::setupRules(const std::string& victorySettings)
{
    // The map record must be filled first: setupMatchRules takes no arguments and works from that
    // record.
    game.mapParams().game_type = "deathmatch";
    game.mapParams().victory_settings = victorySettings;
    game.setupMatchRules();
    return *game.getGamePlaySettings();
}
