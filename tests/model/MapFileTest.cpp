/*
 * Runs loadMapParams, loadStaticObjectList and isMapFile against a complete map fixture and
 * against altered copies of it. Tests of accepted input compare the filled records field by field;
 * the death test lets the loaders end a child process and matches what they print. Altered maps
 * come from replacing literal pieces of the fixture's text, so the search strings here depend on
 * its exact spelling, spacing and attribute order. A change to the fixture therefore has to be
 * carried over to those strings and to the expected values.
 */
#include "model/MapParams.h"

#include "foundation/Log.h"
#include "model/LogCapture.h"
#include "model/TerrainBase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::fixture;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Tests only read this file; altered text goes into a TempDir, so one test cannot change the input
// of the next.
const std::string kCompleteMap = fixture("maps/complete.xml");

// Opens the height samples of the base class to the test, so that a single height can be set
// without reading a heightmap image.
class FilledTerrain : public TerrainBase {
public:
    // Samples lie row after row: with five to a row, (1, 2) is index 2 * 5 + 1 = 11. There is no
    // range check, and allocateHeights must have succeeded first.
    void setSample(int x, int y, uint8_t value) { mSamples[y * mWidth + x] = value; }
};

// The fixture's first layer, copies times, where the layers end.
std::pair<std::string, std::string> moreLayers(int copies)
{
    // The result pairs a search text with its replacement, the same form as the edits of the death
    // test, so it can stand directly in that table.
    const std::string text = readFile(kCompleteMap);
    // The closing bracket matters: "<layer>" does not match inside "<layers>", which comes first
    // in the file.
    const size_t start = text.find("<layer>");
    // Points past the closing tag, so that the copied piece is a whole element and the XML stays
    // well formed however often it is repeated.
    const size_t end = text.find("</layer>") + std::string("</layer>").size();
    std::string layers;
    for (int copy = 0; copy < copies; ++copy)
        layers += text.substr(start, end - start);
    // The copies go in front of the closing tag, behind the fixture's own two layers, so the map
    // ends up with copies + 2 layers.
    return {"</layers>", layers + "</layers>"};
}

TEST(MapFile, CompleteMapFillsTheRecord)
{
    MapParams map;
    loadMapParams(kCompleteMap, map);

    EXPECT_TRUE(map.loaded);
    EXPECT_EQ("Test Field", map.name);
    // The fixture writes this path with a backslash; the loader hands it on with a forward slash.
    EXPECT_EQ("bitmaps/loading_test.png", map.loading_image);
    EXPECT_EQ("deathmatch", map.game_type);
    EXPECT_EQ("fraglimit 5 timelimit 2", map.victory_settings);
    EXPECT_EQ(4, map.max_players);
    EXPECT_EQ(3, map.max_bonus_boxes);
    EXPECT_DOUBLE_EQ(9.5, map.gravity_constant);
    EXPECT_EQ("test_height.png", map.heightmap_file);
    EXPECT_DOUBLE_EQ(1024.0, map.scalex);
    EXPECT_DOUBLE_EQ(512.5, map.scaley);
    EXPECT_DOUBLE_EQ(100.0, map.scalez);
    EXPECT_DOUBLE_EQ(-10.0, map.min_x);
    EXPECT_DOUBLE_EQ(-20.0, map.min_y);
    EXPECT_DOUBLE_EQ(-30.0, map.min_z);
    EXPECT_DOUBLE_EQ(1034.0, map.max_x);
    EXPECT_DOUBLE_EQ(532.5, map.max_y);
    EXPECT_DOUBLE_EQ(1000.0, map.max_z);

    const MapTerrainParams& terrain = map.terrain;
    EXPECT_EQ("test_light.png", terrain.lightmap_file);
    EXPECT_EQ(256, terrain.lightmap_width);
    EXPECT_EQ(128, terrain.lightmap_height);
    EXPECT_EQ(512, terrain.globalmap_width);
    EXPECT_EQ(256, terrain.globalmap_height);
    EXPECT_EQ(128, terrain.mix_map_width);
    EXPECT_EQ(64, terrain.mix_map_height);
    EXPECT_EQ("l.png", terrain.skybox_left);
    EXPECT_EQ("r.png", terrain.skybox_right);
    EXPECT_EQ("t.png", terrain.skybox_top);
    EXPECT_EQ("b.png", terrain.skybox_bottom);
    EXPECT_EQ("f.png", terrain.skybox_front);
    EXPECT_EQ("k.png", terrain.skybox_back);

    // An assertion that stops the test, because the lines below index both layers.
    ASSERT_EQ(2u, terrain.layers.size());
    const TerrainLayerParams& grass = terrain.layers[0];
    EXPECT_DOUBLE_EQ(0.5, grass.domain_height2);
    EXPECT_DOUBLE_EQ(0.4, grass.domain_slope2);
    EXPECT_DOUBLE_EQ(0.1, grass.full_height1);
    EXPECT_DOUBLE_EQ(0.2, grass.full_slope2);
    EXPECT_DOUBLE_EQ(0.25, grass.noise_amount);
    EXPECT_EQ("noise.png", grass.noise_file);
    EXPECT_EQ(10, grass.r);
    EXPECT_EQ(0x20, grass.g);
    EXPECT_EQ(255, grass.b);
    EXPECT_EQ(128, grass.detail_pixel_width);
    EXPECT_EQ(64, grass.detail_pixel_height);
    // Kept as a double but read as a whole number: "16" is accepted here, while the death test
    // shows "16.5" being refused by get_long.
    EXPECT_DOUBLE_EQ(16.0, grass.detail_meters_width);
    EXPECT_DOUBLE_EQ(8.0, grass.detail_meters_height);
    EXPECT_EQ("grass.png", grass.detail_file);
    // The bounds of the sizes the client builds from are inclusive.
    EXPECT_EQ(1, terrain.layers[1].detail_pixel_width);
    // The last accepted value: the death test shows that a pixel_width of 4097 ends the program.
    EXPECT_EQ(4096, terrain.layers[1].detail_pixel_height);
    EXPECT_DOUBLE_EQ(100000.0, terrain.layers[1].detail_meters_width);
    // A layer may do without a detail texture; the name then stays empty and the layer adds no
    // tile to the texture budget.
    EXPECT_EQ("", terrain.layers[1].detail_file);
}

TEST(MapFile, TheToleratedAbsencesLoad)
{
    MapParams map;
    // Filled beforehand so that the check for emptiness shows the loader dropping old layers, not
    // merely adding none.
    map.terrain.layers.resize(3);
    loadMapParams(fixture("maps/no_layers.xml"), map);
    EXPECT_TRUE(map.loaded);
    EXPECT_TRUE(map.terrain.layers.empty());

    // Created after the first load, so the counts below cover only the lines written while the
    // static objects are read.
    LogCapture capture;
    // Two stale entries, which the loader has to remove even though the file has no objects to put
    // in their place.
    std::vector<StaticObjectParams> objects(2);
    // A null terrain is allowed. A map without static objects is not an error either: one log line
    // tells of it and the program goes on.
    loadStaticObjectList(fixture("maps/no_layers.xml"), nullptr, objects);
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(1, capture.countContaining("I "));
    EXPECT_EQ(1, capture.countContaining("There are no static objects in file "));
}

TEST(MapFile, AMapOfSixteenLayersAtTheTextureBudgetLoads)
{
    std::string text = readFile(kCompleteMap);
    // Fourteen copies of the first layer and the fixture's own two make 16, the highest number
    // accepted. They are added before the tile sizes are edited, so that the loop below enlarges
    // the copies as well.
    const auto edit = moreLayers(14);
    // If the search text were not found, replace would get npos and throw std::out_of_range, so a
    // changed fixture fails the test instead of going unnoticed.
    text.replace(text.find(edit.first), edit.first.size(), edit.second);
    // 64 MB each of lightmap, global texture and mix map, 15 tiles of 4 MB and a detail
    // texture of 4 MB (the second layer has no tile): all that a map may ask for.
    for (const auto& size : std::vector<std::pair<std::string, std::string>>{
             {"<lightmap file=\"test_light.png\" width=\"256\" height=\"128\"",
              "<lightmap file=\"test_light.png\" width=\"4096\" height=\"4096\""},
             {"<globalmap width=\"512\" height=\"256\"", "<globalmap width=\"4096\" height=\"4096\""},
             {"<mix_map width=\"128\" height=\"64\"", "<mix_map width=\"4096\" height=\"4096\""}})
        text.replace(text.find(size.first), size.first.size(), size.second);
    // The size written in the first layer and so in its copies, 15 places in all. At four bytes a
    // pixel 1024 * 1024 makes 4 MB, and the sum is 3 * 64 + 15 * 4 + 4 = 256 MB, exactly the
    // limit.
    const std::string tile = "pixel_width=\"128\" pixel_height=\"64\"";
    // Each replacement removes the match at its position, so searching again from the same place
    // finds the next layer and the loop comes to an end.
    for (size_t at = text.find(tile); at != std::string::npos; at = text.find(tile, at))
        text.replace(at, tile.size(), "pixel_width=\"1024\" pixel_height=\"1024\"");
    TempDir directory;
    writeFile(directory.file("complete.xml"), text);
    MapParams map;
    loadMapParams(directory.file("complete.xml"), map);
    EXPECT_EQ(16u, map.terrain.layers.size());
}

TEST(MapFile, StaticObjectsStandOnTheTerrainUnlessGivenAHeight)
{
    FilledTerrain terrain;
    ASSERT_TRUE(terrain.allocateHeights(5, 5));
    // Five samples a side leave four gaps, so 400 / 4 gives the spacing of 100, and 255 spread
    // over 255 steps makes a sample of 42 a height of 42.
    terrain.setScale(400, 400, 255);  // spacing 100, one unit per sample step
    terrain.setSample(1, 2, 42);      // where the object at (100, 200) stands

    std::vector<StaticObjectParams> objects;
    loadStaticObjectList(kCompleteMap, &terrain, objects);
    ASSERT_EQ(3u, objects.size());

    // A quarter turn about the z axis carries this vector onto the y axis, so a y of 1 after
    // rotating confirms both the axis and the angle in degrees.
    const GLVector3<double> forward(1, 0, 0);
    EXPECT_EQ(1, objects[0].definitionId);
    EXPECT_NEAR(42.0, objects[0].position.z, 1e-4);
    EXPECT_NEAR(1.0, objects[0].orientation.rotate(forward).y, 1e-9);

    // -1 marks an object without an id, which is then known by its model name. 0 cannot serve for
    // this, being a valid id, as the third object shows.
    EXPECT_EQ(-1, objects[1].definitionId);
    EXPECT_EQ("models/hut.xml", objects[1].modelName);
    EXPECT_DOUBLE_EQ(5.0, objects[1].position.z);
    EXPECT_NEAR(1.0, objects[1].orientation.rotate(forward).y, 1e-9);  // axis (0, 0, 2) normalised

    // An id wins over a model name; a zero axis is no rotation rather than not-a-number.
    EXPECT_EQ(0, objects[2].definitionId);
    // The entity does carry a model_name, "ignored.xml"; it is dropped because an id is present.
    EXPECT_EQ("", objects[2].modelName);
    EXPECT_EQ(GLQuaternion(), objects[2].orientation);

    // The same vector is passed again and its old entries are replaced. Without a terrain to stand
    // on, an object that gives no height ends up at 0.
    loadStaticObjectList(kCompleteMap, nullptr, objects);
    EXPECT_DOUBLE_EQ(0.0, objects[0].position.z);
}

TEST(MapFile, IsMapFileNeedsXmlWithAMapElement)
{
    // Unlike the loaders, isMapFile answers false for an unreadable or missing file and lets the
    // program go on. The second file is valid XML with a map element below settings, which shows
    // that the element has to be at the top level.
    TempDir directory;
    writeFile(directory.file("text.xml"), "map, but not XML <");
    writeFile(directory.file("other.xml"), "<?xml version=\"1.0\" ?><settings><map /></settings>");
    EXPECT_TRUE(isMapFile(kCompleteMap));
    EXPECT_FALSE(isMapFile(directory.file("text.xml")));
    EXPECT_FALSE(isMapFile(directory.file("other.xml")));
    EXPECT_FALSE(isMapFile(directory.file("missing.xml")));
}

// Selects which of the two loaders a death test case calls.
enum class Reader { Params, StaticObjects };

TEST(MapFileDeathTest, IncompleteMapEndsTheProgramNamingWhatIsMissing)
{
    // One broken map: the edits are applied in order, each to the first place where its search
    // text occurs, and message is a regular expression to be found in the output.
    struct Case {
        std::vector<std::pair<std::string, std::string>> edits;
        Reader reader;
        const char* message;
    };
    // Elements with content have both tags renamed, so the XML stays well formed and the check for
    // the missing element is reached rather than the parser's error. Numbers sit just beyond a
    // limit where they can: 256 for a colour, 4097 for a pixel size, 2 + 15 = 17 layers. In the
    // budget case three maps, one tile and the detail texture take 64 MB each, 5 * 64 = 320.
    const Case cases[] = {
        {{{"loading_image=\"bitmaps\\loading_test.png\" ", ""}}, Reader::Params,
         "Missing attribute loading_image in file .*complete.xml"},
        {{{"<params ", "<parameters "}}, Reader::Params, "There is no data in file .*complete.xmlNeed tags map and params"},
        {{{"<terrain ", "<land "}, {"</terrain>", "</land>"}}, Reader::Params,
         "Need tags map and terrain"},
        {{{"<heightmap ", "<height "}}, Reader::Params, "Need tags map, terrain and heightmap"},
        {{{"<boundaries ", "<bounds "}}, Reader::Params, "Need tags map, terrain and boundaries"},
        {{{"<mix_map ", "<mixmap "}}, Reader::Params, "Need tags map, terrain and mix_map"},
        {{{"<skybox ", "<sky "}}, Reader::Params, "Need tags map, terrain and skybox"},
        {{{"<layers>", "<strata>"}, {"</layers>", "</strata>"}}, Reader::Params, "Need tags map, terrain and layers"},
        {{{" max_z=\"1000\"", ""}}, Reader::Params, "Missing attribute max_z in file"},
        {{{"gravity_constant=\"9.5\"", "gravity_constant=\"g\""}}, Reader::Params,
         "get_float Unable to convert g into float!"},
        {{{"max_players=\"4\"", "max_players=\"four\""}}, Reader::Params, "get_long Unable to convert four into long!"},
        {{{"r=\"10\"", "r=\"256\""}}, Reader::Params,
         "Mmaximum value for unsigned char type is 255. 256is out of range.(.|\n)*Conversion to unsigned char failed"},
        {{{"b=\"255\"", "b=\"-1\""}}, Reader::Params, "Minimum value for unsigned char type is 0.-1 is out of range."},
        {{{"meters_width=\"16\"", "meters_width=\"16.5\""}}, Reader::Params,
         "get_long Unable to convert 16.5 into long!"},
        // Sizes the client builds images and tiles from: a broken map must not allocate
        // gigabytes or divide by zero while it loads.
        {{{"<lightmap file=\"test_light.png\" width=\"256\"", "<lightmap file=\"test_light.png\" width=\"100000\""}},
         Reader::Params, "Value 100000 of attribute width of element lightmap in file .*complete.xml is out of range: must be from 1 to 4096"},
        {{{"<globalmap width=\"512\" height=\"256\"", "<globalmap width=\"512\" height=\"-1\""}}, Reader::Params,
         "Value -1 of attribute height of element globalmap"},
        {{{"<mix_map width=\"128\"", "<mix_map width=\"0\""}}, Reader::Params, "Value 0 of attribute width of element mix_map"},
        {{{"pixel_width=\"128\"", "pixel_width=\"4097\""}}, Reader::Params, "Value 4097 of attribute pixel_width of element detail"},
        {{{"meters_height=\"8\"", "meters_height=\"0\""}}, Reader::Params, "Value 0 of attribute meters_height of element detail"},
        // Many large layers would keep the client busy for minutes and take gigabytes.
        {{moreLayers(15)}, Reader::Params,
         "Map file .*complete.xml has more than 16 surface layers in map/terrain/layers"},
        {{{"<globalmap width=\"512\" height=\"256\"", "<globalmap width=\"4096\" height=\"4096\""},
          {"<mix_map width=\"128\" height=\"64\"", "<mix_map width=\"4096\" height=\"4096\""},
          {"<lightmap file=\"test_light.png\" width=\"256\" height=\"128\"",
           "<lightmap file=\"test_light.png\" width=\"4096\" height=\"4096\""},
          {"pixel_width=\"128\" pixel_height=\"64\"", "pixel_width=\"4096\" pixel_height=\"4096\""}},
         Reader::Params,
         "Map file .*complete.xml asks for 320 MB of terrain textures .* at most 256 MB are allowed"},
        {{{"<coverage>", "<cover>"}, {"</coverage>", "</cover>"}}, Reader::Params,
         "Missing map/terrain/layers/layer/coverage in map"},
        {{{"<domain ", "<domian "}}, Reader::Params, "Missing map/terrain/layers/layer/coverage/domain in map"},
        {{{"<full ", "<fully "}}, Reader::Params, "Missing map/terrain/layers/layer/coverage/full in map"},
        {{{"<noise ", "<noize "}}, Reader::Params, "Missing map/terrain/layers/layer/noise in map"},
        {{{"<color ", "<colour "}}, Reader::Params, "Missing map/terrain/layers/layer/color in map"},
        {{{"<detail ", "<details "}}, Reader::Params, "Missing map/terrain/layers/layer/detail in map"},
        {{{"</map>", ""}}, Reader::Params, "Unable to load .*complete.xml Probably file not exist or isn't a valid XML file"},
        {{{" id=\"0\" model_name=\"ignored.xml\"", ""}}, Reader::StaticObjects,
         "In map file .*complete.xml is missing id or model_name in some land etity"},
        {{{"<entity x=\"100\" y=\"200\" rot_x", "<entity y=\"200\" rot_x"}}, Reader::StaticObjects,
         "Missing attribute x in file .*complete.xml"},
        {{{"rot_z=\"2\" angle=\"90\"", "rot_z=\"2\""}}, Reader::StaticObjects, "Missing attribute angle in file"},
        {{{"</map>", ""}}, Reader::StaticObjects, "Unable to load .*complete.xml"},
    };
    // Every case starts from the unaltered fixture, so edits do not add up from one case to the
    // next.
    for (const Case& c : cases) {
        std::string text = readFile(kCompleteMap);
        for (const auto& edit : c.edits) {
            const size_t at = text.find(edit.first);
            // Stops the test and prints the search text when an edit no longer fits the fixture;
            // otherwise the replace below would throw without saying which edit was at fault.
            ASSERT_NE(std::string::npos, at) << edit.first;
            text.replace(at, edit.first.size(), edit.second);
        }
        TempDir directory;
        // The file name has to stay complete.xml, since many of the patterns look for it in the
        // message.
        const std::string path = directory.file("complete.xml");
        writeFile(path, text);
        // The block runs in a child process, which lets the loader exit while the parent goes on
        // to the next case. The message is matched against the child's standard error, hence the
        // echo of the log, which is switched on in the child alone. A loader that returns normally
        // fails the case, as does an exit status other than 1.
        EXPECT_EXIT(
            {
                gLog.setEcho(true);
                if (c.reader == Reader::Params) {
                    MapParams map;
                    loadMapParams(path, map);
                } else {
                    // No terrain is needed, as these cases fail on the file or on attributes other
                    // than the height.
                    std::vector<StaticObjectParams> objects;
                    loadStaticObjectList(path, nullptr, objects);
                }
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.edits.front().first;
    }
}

} // namespace
