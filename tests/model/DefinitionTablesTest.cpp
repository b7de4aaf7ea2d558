/*
 * Checks the tables that GameParameters fills from XML definitions: the records that good fixture
 * files give, the load by way of the settings, and the end of the process on a wrong id or a
 * broken file. Most tests fill a GameParameters of their own; the settings test works on the
 * global gSettings and gGameParameters and must put both back in order. The failing calls run in
 * the child process of a death test, so their exit with status 1 leaves the test program running.
 * Their messages are patterns searched for in the child's standard error.
 */
#include "model/GameParameters.h"

#include "foundation/Application.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::fixture;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

std::string definitionFixture(const std::string& name)
{
    return fixture("definitions/" + name);
}

using Loader = void (GameParameters::*)(const std::string&);

// Picks the loader that fits a fixture's name, as a member pointer to be called on some
// GameParameters object.
Loader loaderFor(const std::string& file)
{
    if (file == "tanks.xml")
        return &GameParameters::loadTanks;
    if (file == "projectiles.xml")
        return &GameParameters::loadProjectiles;
    if (file == "weapons.xml")
        return &GameParameters::loadWeapons;
    if (file == "bonus.xml")
        return &GameParameters::loadBonuses;
    if (file == "entities.xml")
        return &GameParameters::loadLandEntities;
    // Every name not listed above ends here, which is how explosions_empty.xml gets its loader. A
    // fixture for another table needs a branch of its own, or it is read as explosions.
    return &GameParameters::loadExplosions;
}

TEST(DefinitionTables, IdsIndexTheTableAndLaterDefinitionsReplaceEarlierOnes)
{
    GameParameters params;
    params.loadTanks(definitionFixture("tanks.xml"));

    // The size is the highest id plus one: ids 0 and 2 are defined, so the table has three places
    // and place 1 is a gap marked as not valid. Id 0 is defined twice and the later definition,
    // named Second, is the one that stays.
    ASSERT_EQ(3u, params.tanks().size());
    EXPECT_TRUE(params.tanks()[0].valid);
    EXPECT_FALSE(params.tanks()[1].valid);
    EXPECT_EQ("Second", params.getTankParams(0).name);
    EXPECT_EQ(0, params.getTankParams(0).explosion_id);

    const TankParams& heavy = params.getTankParams(2);
    EXPECT_EQ(2, heavy.id);
    EXPECT_EQ(16, heavy.engine_power);  // integers are read in C notation
    EXPECT_EQ(8, heavy.hp);
    EXPECT_EQ("models/heavy.xml", heavy.model);
    EXPECT_EQ("slow", heavy.turning_user_info);
    EXPECT_DOUBLE_EQ(4.0, heavy.turning_delta_speed);
    EXPECT_DOUBLE_EQ(28000.0, params.getTankParams(0).weight);

    // Every definition names its model, duplicates and replaced ones included.
    EXPECT_EQ((std::vector<std::string>{"light.xml", "models/heavy.xml", "light.xml"}), params.modelNames());
}

// The loads share one object and append their models to one list, so the order of the calls fixes
// the order of the names checked at the end: projectiles, then bonuses, then land entities.
TEST(DefinitionTables, EachFileFillsItsRecords)
{
    GameParameters params;
    params.loadProjectiles(definitionFixture("projectiles.xml"));
    params.loadWeapons(definitionFixture("weapons.xml"));
    params.loadBonuses(definitionFixture("bonus.xml"));
    params.loadLandEntities(definitionFixture("entities.xml"));

    EXPECT_TRUE(params.getProjectileParams(0).piercing);  // "yes"
    EXPECT_TRUE(params.getProjectileParams(1).piercing);  // "1"
    EXPECT_DOUBLE_EQ(4.0, params.getProjectileParams(0).radius);
    EXPECT_EQ(300, params.getProjectileParams(1).carry_max);
    EXPECT_EQ(1, params.getProjectileParams(0).explosion_hit_entity_id);

    const WeaponParams& cannon = params.getWeaponParams(0);
    EXPECT_EQ(0, cannon.projectile);
    EXPECT_EQ(250, cannon.change_out_time);
    EXPECT_DOUBLE_EQ(-10.0, cannon.pitch_min);
    EXPECT_DOUBLE_EQ(1500.0, cannon.reload_time);

    const BonusParams& nitro = params.getBonusParams(0);
    EXPECT_EQ(-5, nitro.HP_change);
    EXPECT_TRUE(nitro.drop_on_expire);
    EXPECT_FALSE(nitro.invisibility);
    EXPECT_DOUBLE_EQ(1.5, nitro.max_speed);
    EXPECT_EQ("Nitro!", nitro.pick_message);

    EXPECT_EQ("tree.xml", params.getLandEntityParams(1).model);

    // Weapon models never reach the list of models to load.
    EXPECT_EQ((std::vector<std::string>{"shell.xml", "bullet.xml", "box.xml", "rock.xml", "tree.xml"}),
              params.modelNames());
}

// Restores the settings a test changes.
class SettingsOverride {
public:
    // The former value is read before the new one is written, or there would be nothing to go back
    // to.
    void set(const std::string& key, const std::string& value)
    {
        mSaved.emplace_back(key, gSettings.getString(key));
        gSettings.set(key, value);
    }
    // Runs however the test is left, so later tests in the same process find the former settings.
    ~SettingsOverride()
    {
        for (const auto& saved : mSaved)
            gSettings.set(saved.first, saved.second);
    }

private:
    std::vector<std::pair<std::string, std::string>> mSaved;
};

TEST(DefinitionTables, StartUpLoadsTheSixFilesNamedBySettings)
{
    SettingsOverride settings;
    settings.set("tanks_definitions", definitionFixture("tanks.xml"));
    settings.set("projectiles_definitions", definitionFixture("projectiles.xml"));
    settings.set("weapons_definitions", definitionFixture("weapons.xml"));
    settings.set("bonus_definitions", definitionFixture("bonus.xml"));
    settings.set("land_entities_definitions", definitionFixture("entities.xml"));
    settings.set("explosions_definitions", definitionFixture("explosions.xml"));

    // Takes no path and fills the global tables, so the six settings must be in place before this
    // call.
    loadDefinitionTables();
    EXPECT_EQ(3u, gGameParameters.tanks().size());
    // Ids are indexes here too, so seven places mean a highest id of 6 and not seven definitions;
    // id 2, for one, is a gap.
    EXPECT_EQ(7u, gGameParameters.explosions().size());
    // Three tank definitions, two projectiles, one bonus and two land entities make eight; weapons
    // and explosions add no names.
    EXPECT_EQ(8u, gGameParameters.modelNames().size());
    EXPECT_EQ("light.xml", gGameParameters.modelNames().front());
    EXPECT_EQ("tree.xml", gGameParameters.modelNames().back());

    // A second load starts from empty tables.
    gGameParameters.load();
    // Had the second load added to the first, there would be 16 names.
    EXPECT_EQ(8u, gGameParameters.modelNames().size());
    // The tables are global, so they are emptied for the tests that follow.
    gGameParameters.clear();
}

TEST(DefinitionTablesDeathTest, LookupOfAnUndefinedIdEndsTheProgram)
{
    GameParameters params;
    params.loadTanks(definitionFixture("tanks.xml"));
    params.loadProjectiles(definitionFixture("projectiles.xml"));
    params.loadWeapons(definitionFixture("weapons.xml"));
    params.loadBonuses(definitionFixture("bonus.xml"));
    params.loadLandEntities(definitionFixture("entities.xml"));
    params.loadExplosions(definitionFixture("explosions.xml"));

    // The lookup is stored as a function so that it runs only inside the death test's child
    // process.
    struct Case {
        std::function<void()> lookup;
        const char* message;
    };
    // The tank rows cover the three ways an id can be wrong: 1 is a gap inside the table, 3 is the
    // first place past its end, and -1 is negative. Explosion 2 is again a gap, while projectile 2
    // and weapon 1 lie just past the end.
    const Case cases[] = {
        {[&] { params.getTankParams(1); }, "Wanted invalid ID for tank parameters 1"},
        {[&] { params.getTankParams(3); }, "Wanted invalid ID for tank parameters 3"},
        {[&] { params.getTankParams(-1); }, "Wanted invalid ID for tank parameters -1"},
        {[&] { params.getProjectileParams(2); }, "Wanted invalid ID for projectile parameters 2"},
        {[&] { params.getWeaponParams(1); }, "Wanted invalid ID for weapon parameters 1"},
        {[&] { params.getBonusParams(-7); }, "Wanted invalid ID for bonus parameters -7"},
        {[&] { params.getLandEntityParams(2); }, "Wanted invalid ID for landsacpe entity 2"},
        {[&] { params.getExplosionParams(2); }, "Wanted invalid ID for explosion 2"},
    };
    for (const Case& c : cases) {
        // The log's echo is switched on within the child, because the message is looked for in
        // that process's standard error; the setting of the parent does not change.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                c.lookup();
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    // The lookups failed in child processes, so the tables here are untouched and still answer.
    EXPECT_EQ("Tree", params.getLandEntityParams(1).name);
}

TEST(DefinitionTablesDeathTest, BrokenFileEndsTheProgramNamingTheProblem)
{
    // One way to break a good file: the first occurrence of one text is replaced by another, and
    // the load must then fail with the message.
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* message;
    };
    // Each row breaks one thing, so its message can come only from that change. Ids such as 10000
    // and 2000000000 are well-formed numbers but are refused, since an id is an index and the
    // table would have to grow to hold it. The pattern .* stands for the temporary directory in
    // the path.
    const Case cases[] = {
        {"tanks.xml", " hp=\"100\"", "", "Missing attribute hp in file .*tanks.xml"},
        {"tanks.xml", "max_speed=\"40.0\"", "max_speed=\"fast\"", "get_float Unable to convert fast into float!"},
        {"tanks.xml", "engine_power=\"50000\"", "engine_power=\"5e4\"", "get_long Unable to convert 5e4 into long!"},
        {"tanks.xml", "<tank id=\"2\"", "<tank id=\"-1\"", "Wanted invalid ID for tank parameters -1 in file"},
        // Whatever follows the first definition is read as one.
        {"tanks.xml", "</tanks>", "<vehicle id=\"3\" /></tanks>", "Missing attribute name in file .*tanks.xml"},
        {"weapons.xml", "<weapon ", "<gun ", "There is no data in file .*weapons.xmlNeed tags weapons and weapon"},
        {"projectiles.xml", "piercing=\"yes\"", "piercing=\"maybe\"", "get_bool Unable to convert maybe into bool!"},
        {"projectiles.xml", "</projectiles>", "",
         "Unable to load .*projectiles.xml Probably file not exist or isn't a valid XML file"},
        {"weapons.xml", "reload_time=\"1500\"", "reload_time=\"\"", "get_float Unable to convert  into float!"},
        {"weapons.xml", "projectile=\"0\"", "projectile=\"zero\"", "get_long Unable to convert zero into long!"},
        {"bonus.xml", "<bonus id=\"0\"", "<bonus id=\"10000\"", "Wanted invalid ID for bonus parameters 10000"},
        {"bonus.xml", "invisibility=\"off\"", "invisibility=\"Off\"", "get_bool Unable to convert Off into bool!"},
        {"entities.xml", "id=\"1\"", "id=\"2000000000\"", "Wanted invalid ID for landsacpe entity 2000000000"},
        {"entities.xml", " model=\"tree.xml\"", "", "Missing attribute model in file .*entities.xml"},
        {"explosions_empty.xml", "", "",
         "There is no data in file .*explosions_empty.xmlNeed tags explosions and explosion"},
    };
    for (const Case& c : cases) {
        std::string text = readFile(definitionFixture(c.file));
        // An empty search text is found at position 0, so the row for explosions_empty.xml copies
        // its file unchanged; that file needs no edit to fail.
        const size_t at = text.find(c.from);
        // If a fixture no longer holds the text, the test stops here and names it, instead of
        // loading an unbroken file and failing for an unclear reason.
        ASSERT_NE(std::string::npos, at) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
        TempDir directory;
        // The copy keeps the fixture's file name, because the messages quote it.
        const std::string path = directory.file(c.file);
        writeFile(path, text);

        const Loader load = loaderFor(c.file);
        // The object is created inside the child, so each case loads into empty tables.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                GameParameters params;
                (params.*load)(path);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.file << ": " << c.from << " -> " << c.to;
    }
}

TEST(DefinitionTablesDeathTest, MissingFileEndsTheProgram)
{
    // The message is the same as for a file with its closing tag removed: the loader does not tell
    // a missing file from a malformed one.
    EXPECT_EXIT(
        {
            gLog.setEcho(true);
            GameParameters params;
            params.loadWeapons("/nonexistent/weapons.xml");
        },
        ::testing::ExitedWithCode(1),
        "Unable to load /nonexistent/weapons.xml Probably file not exist or isn't a valid XML file");
}

} // namespace
