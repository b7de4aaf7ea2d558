/*
 * Loads the real definition tables and maps from the repository and checks that they agree with
 * each other. Set-up switches the working directory, loads the tables and keeps the problems
 * logged meanwhile. The tests then follow references between tables, from map to tables, and from
 * tables and maps to files on disk. For a map the order matters: parameters come first, then the
 * heightmap, and then the objects and spawn points that are judged against the terrain.
 */
#include "model/GameParameters.h"
#include "model/MapParams.h"
#include "model/TerrainBase.h"

#include "foundation/DataFiles.h"
#include "model/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The game's own data set, as both programs find it from the repository root.
namespace {

class GameData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data files are looked up from the working directory, so the switch has to come
        // before the load. Holding it in a member keeps it in force for the test body, which goes
        // on to locate and open more files.
        mWorkingDirectory.reset(new testsupport::WorkingDirectory(testsupport::sourceDir()));
        LogCapture capture;
        mParams.load();
        mLoadProblems = capture.problems();
    }

    bool validExplosion(int id) const { return isValid(mParams.explosions(), id); }

    // Ids index their table directly, so an id is usable when it lies inside the table and its
    // slot was filled. The range tests come first and short-circuit, which keeps -1 or an id past
    // the end from reading outside the vector.
    template <typename Record>
    static bool isValid(const std::vector<Record>& table, int id)
    {
        return id >= 0 && id < static_cast<int>(table.size()) && table[id].valid;
    }

    // A gap in the ids appears as a slot that is not valid. Requiring none lets other checks
    // compare an id with the table size alone.
    template <typename Record>
    static void expectContiguous(const std::vector<Record>& table, const char* name)
    {
        EXPECT_FALSE(table.empty()) << name;
        for (size_t id = 0; id < table.size(); ++id)
            EXPECT_TRUE(table[id].valid) << name << " " << id;
    }

    std::unique_ptr<testsupport::WorkingDirectory> mWorkingDirectory;
    GameParameters mParams;
    std::vector<std::string> mLoadProblems;
};

// The context names the map or kind of record that refers to the file, because a bare file name in
// a failure would not tell where to look.
void expectLocated(const std::string& name, const std::string& context)
{
    EXPECT_TRUE(fileExists(locateFile(name))) << context << ": " << name;
}

TEST_F(GameData, DefinitionTablesLoadCompleteAndConsistent)
{
    // The message after the expectation is evaluated only on failure, so front() is not called on
    // an empty list.
    EXPECT_TRUE(mLoadProblems.empty()) << mLoadProblems.front();
    expectContiguous(mParams.tanks(), "tank");
    expectContiguous(mParams.projectiles(), "projectile");
    expectContiguous(mParams.weapons(), "weapon");
    expectContiguous(mParams.bonuses(), "bonus");
    expectContiguous(mParams.landEntities(), "entity");
    expectContiguous(mParams.explosions(), "explosion");

    for (const TankParams& tank : mParams.tanks()) {
        EXPECT_TRUE(validExplosion(tank.explosion_id)) << tank.name;
        EXPECT_GT(tank.hp, 0) << tank.name;
        EXPECT_GT(tank.max_speed, 0) << tank.name;
    }
    for (const ProjectileParams& projectile : mParams.projectiles()) {
        EXPECT_TRUE(validExplosion(projectile.explosion_hit_ground_id)) << projectile.name;
        EXPECT_TRUE(validExplosion(projectile.explosion_hit_entity_id)) << projectile.name;
        EXPECT_LE(projectile.damage_min, projectile.damage_max) << projectile.name;
    }
    for (const WeaponParams& weapon : mParams.weapons()) {
        EXPECT_TRUE(isValid(mParams.projectiles(), weapon.projectile)) << weapon.name;
        EXPECT_LT(weapon.pitch_min, weapon.pitch_max) << weapon.name;
    }
    for (const BonusParams& bonus : mParams.bonuses()) {
        // -1 means that the bonus grants no ammunition, and likewise no weapon below; other values
        // must name a loaded record.
        EXPECT_TRUE(bonus.ammo_type == -1 || isValid(mParams.projectiles(), bonus.ammo_type)) << bonus.name;
        EXPECT_TRUE(bonus.weapon == -1 || isValid(mParams.weapons(), bonus.weapon)) << bonus.name;
        // Factors are undone by division when the bonus expires.
        EXPECT_NE(0.0, bonus.max_speed * bonus.reload_time * bonus.damage) << bonus.name;
    }
    for (const ExplosionParams& explosion : mParams.explosions()) {
        // A chain of explosions ends with -1. Any other value has to lead to a valid definition.
        EXPECT_TRUE(explosion.next_explosion_id == -1 || validExplosion(explosion.next_explosion_id)) << explosion.id;
        expectLocated(explosion.particle.sprite_file, "explosion sprite");
        // An empty name means that there is no separate alpha image, so there is no file to find.
        if (!explosion.particle.explicit_alpha.empty())
            expectLocated(explosion.particle.explicit_alpha, "explosion alpha");
    }
}

// The parts of a map that the server reads for itself, checked against the tables.
void expectServerPartsValid(const std::string& path, const GameParameters& params, const TerrainBase& terrain)
{
    TiXmlDocument document;
    // An ASSERT in a helper leaves just this helper. The calling test carries on with its next
    // check, with the failure recorded.
    ASSERT_TRUE(document.LoadFile(path.c_str()));
    const TiXmlElement* map = document.FirstChildElement("map");
    const GLVector3<double> extents = terrain.getExtents();

    int spawnPoints = 0;
    for (const TiXmlElement* point = map->FirstChildElement("spawn_points")->FirstChildElement("point"); point;
         point = point->NextSiblingElement()) {
        // The start values lie outside the accepted range, so a missing or unreadable attribute
        // leaves -1 behind and fails the check below. The loops further down start their ids at -1
        // for the same reason.
        double x = -1, y = -1;
        point->QueryDoubleAttribute("x", &x);
        point->QueryDoubleAttribute("y", &y);
        // Both borders are excluded: a point at x = 0 or exactly at the terrain's extent is
        // refused.
        EXPECT_TRUE(x > 0 && x < extents.x && y > 0 && y < extents.y) << path << " spawn " << x << " " << y;
        ++spawnPoints;
    }
    EXPECT_GE(spawnPoints, 4) << path;

    int bonuses = 0;
    for (const TiXmlElement* bonus = map->FirstChildElement("bonus_occurences")->FirstChildElement("bonus"); bonus;
         bonus = bonus->NextSiblingElement()) {
        int id = -1;
        bonus->QueryIntAttribute("id", &id);
        // Comparing with the size is enough here because the table test demands tables without
        // gaps.
        EXPECT_TRUE(id >= 0 && id < static_cast<int>(params.bonuses().size())) << path << " bonus " << id;
        ++bonuses;
    }
    EXPECT_GT(bonuses, 0) << path;

    const TiXmlElement* equipment = map->FirstChildElement("basic_equip");
    ASSERT_NE(nullptr, equipment) << path;
    // Weapons and ammunition are siblings in one element, so both loops must filter by name when
    // they step on. Otherwise an ammunition id would be checked against the weapon table.
    for (const TiXmlElement* weapon = equipment->FirstChildElement("weapon"); weapon;
         weapon = weapon->NextSiblingElement("weapon")) {
        int id = -1;
        weapon->QueryIntAttribute("id", &id);
        EXPECT_TRUE(id >= 0 && id < static_cast<int>(params.weapons().size())) << path << " weapon " << id;
    }
    for (const TiXmlElement* ammo = equipment->FirstChildElement("ammo"); ammo; ammo = ammo->NextSiblingElement("ammo")) {
        int id = -1;
        ammo->QueryIntAttribute("id", &id);
        EXPECT_TRUE(id >= 0 && id < static_cast<int>(params.projectiles().size())) << path << " ammo " << id;
    }
}

// Checks that the images a map names can be found: loading picture, lightmap, six sky faces and
// the two textures of every terrain layer.
void expectFilesOfMapLocated(const MapParams& map, const std::string& path)
{
    expectLocated(map.loading_image, path);
    expectLocated(map.terrain.lightmap_file, path);
    for (const std::string& face : {map.terrain.skybox_left, map.terrain.skybox_right, map.terrain.skybox_top,
                                    map.terrain.skybox_bottom, map.terrain.skybox_front, map.terrain.skybox_back})
        expectLocated(face, path);
    for (const TerrainLayerParams& layer : map.terrain.layers) {
        expectLocated(layer.noise_file, path);
        expectLocated(layer.detail_file, path);
        // The detail texture repeats over one period for all layers.
        EXPECT_EQ(map.terrain.layers.front().detail_meters_width, layer.detail_meters_width) << path;
        EXPECT_EQ(map.terrain.layers.front().detail_meters_height, layer.detail_meters_height) << path;
    }
}

TEST_F(GameData, EveryMapLoadsWithItsHeightmapAndObjects)
{
    std::vector<std::string> mapFiles;
    ASSERT_TRUE(listFiles("data/maps", mapFiles));
    std::vector<std::string> maps;
    for (const std::string& name : mapFiles) {
        // The length test guards the subtraction, which would wrap around for names shorter than
        // four characters. It also drops a file called just ".xml". For "a.xml" the comparison
        // starts at position 1.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
            maps.push_back(name);
    }
    ASSERT_GE(maps.size(), 3u);

    for (const std::string& name : maps) {
        // A fresh capture for every map ties the logged problems to the map being loaded.
        LogCapture capture;
        const std::string path = locateFile(name);
        ASSERT_TRUE(isMapFile(path)) << name;
        MapParams map;
        loadMapParams(path, map);
        EXPECT_EQ("deathmatch", map.game_type) << name;
        // The settings are searched as plain text. The trailing blank belongs to the pattern, so a
        // longer word that merely starts the same way does not match.
        EXPECT_NE(std::string::npos, map.victory_settings.find("fraglimit ")) << name;
        EXPECT_NE(std::string::npos, map.victory_settings.find("timelimit ")) << name;
        EXPECT_FALSE(map.terrain.layers.empty()) << name;

        TerrainBase terrain;
        // The terrain has to be loaded before the object list, which is given a pointer to it, and
        // before the extents are compared.
        ASSERT_TRUE(loadTerrainHeightmap(&terrain, map)) << name;
        EXPECT_NEAR(map.scalex, terrain.getExtents().x, 1e-9) << name;
        EXPECT_NEAR(map.scaley, terrain.getExtents().y, 1e-9) << name;
        // The map's limits must enclose the terrain with room to spare. The terrain runs from 0 to
        // scalex, so min_x has to be negative and max_x greater than scalex.
        EXPECT_LT(map.min_x, 0.0) << name;
        EXPECT_GT(map.max_x, map.scalex) << name;
        EXPECT_GT(map.max_z, map.scalez) << name;

        std::vector<StaticObjectParams> objects;
        loadStaticObjectList(path, &terrain, objects);
        EXPECT_FALSE(objects.empty()) << name;
        for (const StaticObjectParams& object : objects) {
            EXPECT_TRUE(isValid(mParams.landEntities(), object.definitionId)) << name;
            EXPECT_TRUE(object.position.x > 0 && object.position.x < map.scalex) << name;
            EXPECT_TRUE(object.position.y > 0 && object.position.y < map.scaley) << name;
            // An orientation has to be a unit quaternion; one of another length would not describe
            // a pure rotation.
            EXPECT_NEAR(1.0, object.orientation.length(), 1e-9) << name;
        }

        expectServerPartsValid(path, mParams, terrain);
        expectFilesOfMapLocated(map, name);
        EXPECT_TRUE(capture.problems().empty()) << name << ": " << capture.problems().front();
    }
}

TEST_F(GameData, MapCycleStartsWithTheMainMap)
{
    const std::vector<std::string> cycle = testsupport::readLines(locateFile("mapcycle.txt"));
    ASSERT_GE(cycle.size(), 3u);
    // Every entry is checked, not just the first, because each line names a map that must be found
    // and recognised.
    for (const std::string& name : cycle)
        EXPECT_TRUE(isMapFile(locateFile(name))) << name;

    MapParams main;
    loadMapParams(locateFile(cycle.front()), main);
    TerrainBase terrain;
    // The heightmap is loaded directly from its file, without the map's scaling, since only the
    // grid size is examined here.
    ASSERT_TRUE(terrain.loadHeightmap(locateFile(main.heightmap_file)));
    EXPECT_EQ(257, terrain.getGridWidth());
    EXPECT_EQ(257, terrain.getGridHeight());
}

} // namespace
