/*
 * Reads map XML files into parameter structs and checks them on the way. Loading goes through
 * loadMapParams, which reads the rules, heightmap and boundaries and then calls loadTerrainParams
 * for the images and surface layers; loadStaticObjectList is a separate step because it takes a
 * terrain to place objects on. These loaders call dieWithError when required elements are missing
 * and depend on it not returning. In contrast, isMapFile and readMapListing report failure to
 * their caller.
 */
#include "model/MapParams.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/XmlFiles.h"
#include "model/StrictAttributes.h"
#include "model/TerrainBase.h"

#include <tinyxml.h>

#include <algorithm>
#include <string>

namespace {

// Bounds of the numbers that reach the terrain, the physics and the rules. A map is at most a
// few kilometres wide; NaN, infinities and absurd sizes crash the physics when the first tank
// is made, and negative sizes make a map on which no tank can be made.
const double kMaxWorldCoordinate = 1e6;
const double kMaxMapSize = 1e5;
// Lower limit for the terrain's width and depth, which keeps both above zero.
const double kMinMapSize = 0.01;
const double kMaxGravity = 1000.0;
// Small enough that a count checked against it fits the int readMapListing casts it to.
const long kMaxCount = 1000000;
// Sizes of the images the client builds for the terrain (pixels) and the ground a detail
// tile covers (metres): beyond them a broken map would allocate gigabytes or hang the load.
const long kMaxTexturePixels = 4096;
const long kMaxTileMetres = 100000;
// Surface layers of a map: only four get a channel of their own, the rest are shared out
// among them, and each costs its tile and a pass over every texture the terrain builds.
const size_t kMaxTerrainLayers = 16;
// Bytes of the images the client builds a map's terrain textures from (lightmap, global
// texture, mix map, each layer's tile and the detail texture, four bytes a pixel): a map of
// many large layers would otherwise take gigabytes and minutes to load.
const double kMaxTerrainTextureBytes = 256.0 * 1024.0 * 1024.0;

void loadDocument(TiXmlDocument& document, const std::string& path)
{
    if (!loadXmlFile(document, path))
        dieWithError("Unable to load " + path + " Probably file not exist or isn't a valid XML file");
}

// The returned reference points into the document's tree, so the document must outlive it. A
// missing map root and a missing child end in the same message.
const TiXmlElement& requireMapChild(const TiXmlDocument& document, const char* name, const std::string& path)
{
    const TiXmlElement* map = document.FirstChildElement("map");
    const TiXmlElement* child = map ? map->FirstChildElement(name) : nullptr;
    // dieWithError must not return, or the line after it would dereference null; the two helpers
    // below rely on the same.
    if (!child)
        dieWithError("There is no data in file " + path + "Need tags " + "map" + " and " + name);
    return *child;
}

const TiXmlElement& requireTerrainChild(const TiXmlElement& terrain, const char* name, const std::string& path)
{
    const TiXmlElement* child = terrain.FirstChildElement(name);
    if (!child)
        dieWithError("There is no data in file " + path + "Need tags " + "map" + ", " + "terrain" + " and " + name);
    return *child;
}

// Takes a finished message rather than a path, so the text names the missing element but not the
// map file.
const TiXmlElement& requireLayerPart(const TiXmlElement& parent, const char* name, const char* missingMessage)
{
    const TiXmlElement* child = parent.FirstChildElement(name);
    if (!child)
        dieWithError(missingMessage);
    return *child;
}

void readParams(const TiXmlElement& element, const std::string& path, MapParams& map)
{
    const StrictAttributes attributes(element, path);
    map.name = attributes.text("name");
    map.loading_image = attributes.fileName("loading_image");
    map.game_type = attributes.text("game_type");
    map.victory_settings = attributes.text("victory_settings");
    map.max_players = attributes.integerWithin("max_players", 0, kMaxCount);
    map.max_bonus_boxes = attributes.integerWithin("max_bonus_boxes", 0, kMaxCount);
}

void readHeightmap(const TiXmlElement& element, const std::string& path, MapParams& map)
{
    const StrictAttributes attributes(element, path);
    map.heightmap_file = attributes.fileName("file");
    // The terrain's width, depth and the height of a white sample, in world units.
    map.scalex = attributes.realWithin("scalex", kMinMapSize, kMaxMapSize);
    map.scaley = attributes.realWithin("scaley", kMinMapSize, kMaxMapSize);
    // The lower limit is zero rather than kMinMapSize: the terrain may be as flat as it likes, but
    // it needs an extent in x and y.
    map.scalez = attributes.realWithin("scalez", 0.0, kMaxMapSize);
}

void readBoundaries(const TiXmlElement& element, const std::string& path, MapParams& map)
{
    const StrictAttributes attributes(element, path);
    // Each end is limited on its own first; the ordering checks below then compare the finished
    // pairs.
    map.min_x = attributes.realWithin("min_x", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    map.min_y = attributes.realWithin("min_y", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    map.min_z = attributes.realWithin("min_z", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    map.max_x = attributes.realWithin("max_x", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    map.max_y = attributes.realWithin("max_y", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    map.max_z = attributes.realWithin("max_z", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    // Everything outside the boundaries leaves the world at once.
    attributes.requireOrdered("min_x", map.min_x, "max_x", map.max_x);
    attributes.requireOrdered("min_y", map.min_y, "max_y", map.max_y);
    attributes.requireOrdered("min_z", map.min_z, "max_z", map.max_z);
}

// Coverage with its domain and full ranges, noise, color and detail are all mandatory; a layer
// lacking one of these elements ends the load.
void readLayer(const TiXmlElement& element, const std::string& path, TerrainLayerParams& layer)
{
    const TiXmlElement& coverage =
        requireLayerPart(element, "coverage", "Missing map/terrain/layers/layer/coverage in map");
    const StrictAttributes domain(
        requireLayerPart(coverage, "domain", "Missing map/terrain/layers/layer/coverage/domain in map"), path);
    layer.domain_height1 = domain.realWithin("height1", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.domain_height2 = domain.realWithin("height2", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.domain_slope1 = domain.realWithin("slope1", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.domain_slope2 = domain.realWithin("slope2", -kMaxWorldCoordinate, kMaxWorldCoordinate);

    const StrictAttributes full(
        requireLayerPart(coverage, "full", "Missing map/terrain/layers/layer/coverage/full in map"), path);
    layer.full_height1 = full.realWithin("height1", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.full_height2 = full.realWithin("height2", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.full_slope1 = full.realWithin("slope1", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.full_slope2 = full.realWithin("slope2", -kMaxWorldCoordinate, kMaxWorldCoordinate);

    const StrictAttributes noise(requireLayerPart(element, "noise", "Missing map/terrain/layers/layer/noise in map"),
                              path);
    layer.noise_amount = noise.realWithin("amount", -kMaxWorldCoordinate, kMaxWorldCoordinate);
    layer.noise_file = noise.fileName("file");

    const StrictAttributes color(requireLayerPart(element, "color", "Missing map/terrain/layers/layer/color in map"),
                              path);
    layer.r = color.byte("r");
    layer.g = color.byte("g");
    layer.b = color.byte("b");

    const StrictAttributes detail(
        requireLayerPart(element, "detail", "Missing map/terrain/layers/layer/detail in map"), path);
    // The pixel sizes are what requireTextureBudget adds up later; the metres play no part in that
    // sum.
    layer.detail_pixel_width = detail.integerWithin("pixel_width", 1, kMaxTexturePixels);
    layer.detail_pixel_height = detail.integerWithin("pixel_height", 1, kMaxTexturePixels);
    layer.detail_meters_width = detail.integerWithin("meters_width", 1, kMaxTileMetres);
    layer.detail_meters_height = detail.integerWithin("meters_height", 1, kMaxTileMetres);
    layer.detail_file = detail.fileName("file");
}

void readSkybox(const TiXmlElement& element, const std::string& path, MapTerrainParams& terrain)
{
    const StrictAttributes attributes(element, path);
    terrain.skybox_left = attributes.fileName("left");
    terrain.skybox_right = attributes.fileName("right");
    terrain.skybox_top = attributes.fileName("top");
    terrain.skybox_bottom = attributes.fileName("bottom");
    terrain.skybox_front = attributes.fileName("front");
    terrain.skybox_back = attributes.fileName("back");
}

StaticObjectParams readStaticObject(const TiXmlElement& element, const std::string& path,
                                    const TerrainBase* terrain)
{
    const StrictAttributes attributes(element, path);
    StaticObjectParams object;
    const double limit = kMaxWorldCoordinate;
    object.position.x = attributes.realWithin("x", -limit, limit);
    object.position.y = attributes.realWithin("y", -limit, limit);
    // x and y are read first because a missing z is looked up at that spot: x=10, y=20 without z
    // asks the terrain for its height at (10, 20). A given z is used as it is, whatever the height
    // of the ground.
    object.position.z = attributes.has("z") ? attributes.realWithin("z", -limit, limit)
                                            : getTerrainHeight(terrain, object.position.x, object.position.y);
    const GLVector3<double> axis(attributes.realWithin("rot_x", -limit, limit),
                                 attributes.realWithin("rot_y", -limit, limit),
                                 attributes.realWithin("rot_z", -limit, limit));
    object.orientation = GLQuaternion::fromAxisAngle(axis, attributes.realWithin("angle", -limit, limit));
    // An id wins over a model_name: with id 3 and a model name, only definitionId is stored, and
    // the landscape then creates the object by definition.
    if (attributes.has("id"))
        object.definitionId = attributes.integer("id");
    else if (attributes.has("model_name"))
        object.modelName = attributes.fileName("model_name");
    else
        dieWithError("In map file " + path + " is missing id or model_name in some land etity");
    return object;
}

// A 1024 by 1024 image counts as 4194304 bytes, which is 4 MB in the message below.
double imageBytes(double width, double height)
{
    return width * height * 4.0;
}

// Each size has passed its own limit, but together they could still reach 1280 MB: three images,
// sixteen tiles and the detail texture at 64 MB each. This check bounds the sum, working only from
// the numbers in the file.
void requireTextureBudget(const std::string& path, const MapTerrainParams& terrain)
{
    double bytes = imageBytes(terrain.lightmap_width, terrain.lightmap_height) +
                   imageBytes(terrain.globalmap_width, terrain.globalmap_height) +
                   imageBytes(terrain.mix_map_width, terrain.mix_map_height);
    int detailWidth = 0;
    int detailHeight = 0;
    for (const TerrainLayerParams& layer : terrain.layers) {
        // A layer without a detail image has no tile to build, so its pixel sizes cost nothing.
        if (layer.detail_file.empty())
            continue;
        bytes += imageBytes(layer.detail_pixel_width, layer.detail_pixel_height);
        detailWidth = std::max(detailWidth, layer.detail_pixel_width);
        detailHeight = std::max(detailHeight, layer.detail_pixel_height);
    }
    // The detail texture is charged at the largest width and the largest height, which may come
    // from different layers. Tiles of 1024 by 512 and 512 by 1024 cost 2 MB each, plus 4 MB for a
    // 1024 by 1024 texture, 8 MB in all. Without any tile this adds zero.
    bytes += imageBytes(detailWidth, detailHeight);
    // A sum of exactly 256 MB still passes.
    if (bytes <= kMaxTerrainTextureBytes)
        return;
    const auto megabytes = [](double value) { return std::to_string(static_cast<long>(value / (1024.0 * 1024.0))); };
    dieWithError("Map file " + path + " asks for " + megabytes(bytes) + " MB of terrain textures (lightmap, " +
                 "globalmap, mix_map and the detail tiles of its layers); at most " +
                 megabytes(kMaxTerrainTextureBytes) + " MB are allowed");
}

} // namespace

void loadMapParams(const std::string& path, MapParams& map)
{
    // Cleared first and set at the very end, so that the flag is true only after every part has
    // been read, even when the same struct is filled again.
    map.loaded = false;
    TiXmlDocument document;
    loadDocument(document, path);

    readParams(requireMapChild(document, "params", path), path, map);
    const TiXmlElement& terrain = requireMapChild(document, "terrain", path);
    map.gravity_constant = StrictAttributes(terrain, path).realWithin("gravity_constant", -kMaxGravity, kMaxGravity);
    readHeightmap(requireTerrainChild(terrain, "heightmap", path), path, map);
    readBoundaries(requireTerrainChild(terrain, "boundaries", path), path, map);

    // Parses the same file a second time, because loadTerrainParams takes a path and can also be
    // called alone to fill just the terrain part.
    loadTerrainParams(path, map.terrain);
    map.loaded = true;
}

void loadTerrainParams(const std::string& path, MapTerrainParams& terrain)
{
    TiXmlDocument document;
    loadDocument(document, path);
    const TiXmlElement& terrainElement = requireMapChild(document, "terrain", path);

    const StrictAttributes lightmap(requireTerrainChild(terrainElement, "lightmap", path), path);
    terrain.lightmap_file = lightmap.fileName("file");
    terrain.lightmap_width = lightmap.integerWithin("width", 1, kMaxTexturePixels);
    terrain.lightmap_height = lightmap.integerWithin("height", 1, kMaxTexturePixels);

    const StrictAttributes globalmap(requireTerrainChild(terrainElement, "globalmap", path), path);
    terrain.globalmap_width = globalmap.integerWithin("width", 1, kMaxTexturePixels);
    terrain.globalmap_height = globalmap.integerWithin("height", 1, kMaxTexturePixels);

    const StrictAttributes mixMap(requireTerrainChild(terrainElement, "mix_map", path), path);
    terrain.mix_map_width = mixMap.integerWithin("width", 1, kMaxTexturePixels);
    terrain.mix_map_height = mixMap.integerWithin("height", 1, kMaxTexturePixels);

    readSkybox(requireTerrainChild(terrainElement, "skybox", path), path, terrain);

    // Layers are appended below, so leftovers from an earlier load into the same struct would stay
    // in front of the new ones and count towards the limit.
    terrain.layers.clear();
    const TiXmlElement& layers = requireTerrainChild(terrainElement, "layers", path);
    for (const TiXmlElement* layer = layers.FirstChildElement("layer"); layer; layer = layer->NextSiblingElement()) {
        // Checked before the next layer is read: the sixteenth is still accepted, a seventeenth
        // ends the load. A map without layers passes with an empty list.
        if (terrain.layers.size() == kMaxTerrainLayers)
            dieWithError("Map file " + path + " has more than " + std::to_string(kMaxTerrainLayers) +
                         " surface layers in map/terrain/layers");
        TerrainLayerParams record;
        readLayer(*layer, path, record);
        terrain.layers.push_back(record);
    }
    // Comes last because the sum needs the three image sizes and the complete list of layers.
    requireTextureBudget(path, terrain);
}

// Looks just at the root element, so a true result does not promise that the map can be loaded;
// readMapListing checks more. An unreadable file counts as no map here and is not fatal.
bool isMapFile(const std::string& path)
{
    TiXmlDocument document;
    if (!loadXmlFile(document, path))
        return false;
    return document.FirstChildElement("map") != nullptr;
}

// Checks a map for a listing without ending the program. On failure problem receives a short
// reason and listing stays untouched; on success problem is left alone.
bool readMapListing(const std::string& path, MapListing& listing, std::string& problem)
{
    TiXmlDocument document;
    if (!loadXmlFile(document, path)) {
        problem = "it is not a readable XML file";
        return false;
    }
    const TiXmlElement* const map = document.FirstChildElement("map");
    const TiXmlElement* const params = map ? map->FirstChildElement("params") : nullptr;
    const TiXmlElement* const terrain = map ? map->FirstChildElement("terrain") : nullptr;
    if (!params || !terrain || !terrain->FirstChildElement("heightmap") || !terrain->FirstChildElement("boundaries")) {
        problem = "it lacks map/params, map/terrain, its heightmap or its boundaries";
        return false;
    }
    // Every attribute a game needs of params, not only the two listed.
    for (const char* name : {"name", "loading_image", "game_type", "victory_settings", "max_players", "max_bonus_boxes"}) {
        // Confirming the attributes here also covers the uses below, where a null name could not
        // be made into a string.
        if (!params->Attribute(name)) {
            problem = std::string("map/params has no attribute ") + name;
            return false;
        }
    }
    long maxPlayers = 0;
    long maxBonusBoxes = 0;
    // The range is tested on the long values, so the casts to int below lose nothing. Counts of -1
    // and 1000001 are refused, 0 and 1000000 pass.
    if (!try_get_long(params->Attribute("max_players"), maxPlayers) || maxPlayers < 0 || maxPlayers > kMaxCount ||
        !try_get_long(params->Attribute("max_bonus_boxes"), maxBonusBoxes) || maxBonusBoxes < 0 ||
        maxBonusBoxes > kMaxCount) {
        problem = "max_players or max_bonus_boxes of map/params is no count";
        return false;
    }
    listing.name = params->Attribute("name");
    listing.max_players = static_cast<int>(maxPlayers);
    return true;
}

// Replaces the contents of objects with the map's entries in file order; terrain supplies the
// height of those without a z.
void loadStaticObjectList(const std::string& path, const TerrainBase* terrain,
                          std::vector<StaticObjectParams>& objects)
{
    objects.clear();
    TiXmlDocument document;
    loadDocument(document, path);
    const TiXmlElement* map = document.FirstChildElement("map");
    const TiXmlElement* list = map ? map->FirstChildElement("static_objects") : nullptr;
    const TiXmlElement* first = list ? list->FirstChildElement("entity") : nullptr;
    // A map without static_objects, or without an entity in it, is valid and gives an empty list.
    if (!first) {
        gLog.info() << "There are no static objects in file " << path << std::endl;
        return;
    }
    for (const TiXmlElement* element = first; element; element = element->NextSiblingElement())
        objects.push_back(readStaticObject(*element, path, terrain));
}
