#include "model/MapParams.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/StrictAttributes.h"
#include "model/TerrainBase.h"

#include <tinyxml.h>

namespace {

void loadDocument(TiXmlDocument& document, const std::string& path)
{
    if (!document.LoadFile(path.c_str()))
        dieWithError("Unable to load " + path + " Probably file not exist or isn't a valid XML file");
}

const TiXmlElement& requireMapChild(const TiXmlDocument& document, const char* name, const std::string& path)
{
    const TiXmlElement* map = document.FirstChildElement("map");
    const TiXmlElement* child = map ? map->FirstChildElement(name) : nullptr;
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
    map.max_players = attributes.integer("max_players");
    map.max_bonus_boxes = attributes.integer("max_bonus_boxes");
}

void readHeightmap(const TiXmlElement& element, const std::string& path, MapParams& map)
{
    const StrictAttributes attributes(element, path);
    map.heightmap_file = attributes.fileName("file");
    map.scalex = attributes.real("scalex");
    map.scaley = attributes.real("scaley");
    map.scalez = attributes.real("scalez");
}

void readBoundaries(const TiXmlElement& element, const std::string& path, MapParams& map)
{
    const StrictAttributes attributes(element, path);
    map.min_x = attributes.real("min_x");
    map.min_y = attributes.real("min_y");
    map.min_z = attributes.real("min_z");
    map.max_x = attributes.real("max_x");
    map.max_y = attributes.real("max_y");
    map.max_z = attributes.real("max_z");
}

void readLayer(const TiXmlElement& element, const std::string& path, TerrainLayerParams& layer)
{
    const TiXmlElement& coverage =
        requireLayerPart(element, "coverage", "Missing map/terrain/layers/layer/coverage in map");
    const StrictAttributes domain(
        requireLayerPart(coverage, "domain", "Missing map/terrain/layers/layer/coverage/domain in map"), path);
    layer.domain_height1 = domain.real("height1");
    layer.domain_height2 = domain.real("height2");
    layer.domain_slope1 = domain.real("slope1");
    layer.domain_slope2 = domain.real("slope2");

    const StrictAttributes full(
        requireLayerPart(coverage, "full", "Missing map/terrain/layers/layer/coverage/full in map"), path);
    layer.full_height1 = full.real("height1");
    layer.full_height2 = full.real("height2");
    layer.full_slope1 = full.real("slope1");
    layer.full_slope2 = full.real("slope2");

    const StrictAttributes noise(requireLayerPart(element, "noise", "Missing map/terrain/layers/layer/noise in map"),
                              path);
    layer.noise_amount = noise.real("amount");
    layer.noise_file = noise.fileName("file");

    const StrictAttributes color(requireLayerPart(element, "color", "Missing map/terrain/layers/layer/color in map"),
                              path);
    layer.r = color.byte("r");
    layer.g = color.byte("g");
    layer.b = color.byte("b");

    const StrictAttributes detail(
        requireLayerPart(element, "detail", "Missing map/terrain/layers/layer/detail in map"), path);
    layer.detail_pixel_width = detail.integer("pixel_width");
    layer.detail_pixel_height = detail.integer("pixel_height");
    layer.detail_meters_width = detail.integer("meters_width");
    layer.detail_meters_height = detail.integer("meters_height");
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
    object.position.x = attributes.real("x");
    object.position.y = attributes.real("y");
    object.position.z = attributes.has("z") ? attributes.real("z")
                                            : getTerrainHeight(terrain, object.position.x, object.position.y);
    const GLVector3<double> axis(attributes.real("rot_x"), attributes.real("rot_y"), attributes.real("rot_z"));
    object.orientation = GLQuaternion::fromAxisAngle(axis, attributes.real("angle"));
    if (attributes.has("id"))
        object.definitionId = attributes.integer("id");
    else if (attributes.has("model_name"))
        object.modelName = attributes.fileName("model_name");
    else
        dieWithError("In map file " + path + " is missing id or model_name in some land etity");
    return object;
}

} // namespace

void loadMapParams(const std::string& path, MapParams& map)
{
    map.loaded = false;
    TiXmlDocument document;
    loadDocument(document, path);

    readParams(requireMapChild(document, "params", path), path, map);
    const TiXmlElement& terrain = requireMapChild(document, "terrain", path);
    map.gravity_constant = StrictAttributes(terrain, path).real("gravity_constant");
    readHeightmap(requireTerrainChild(terrain, "heightmap", path), path, map);
    readBoundaries(requireTerrainChild(terrain, "boundaries", path), path, map);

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
    terrain.lightmap_width = lightmap.integer("width");
    terrain.lightmap_height = lightmap.integer("height");

    const StrictAttributes globalmap(requireTerrainChild(terrainElement, "globalmap", path), path);
    terrain.globalmap_width = globalmap.integer("width");
    terrain.globalmap_height = globalmap.integer("height");

    const StrictAttributes mixMap(requireTerrainChild(terrainElement, "mix_map", path), path);
    terrain.mix_map_width = mixMap.integer("width");
    terrain.mix_map_height = mixMap.integer("height");

    readSkybox(requireTerrainChild(terrainElement, "skybox", path), path, terrain);

    terrain.layers.clear();
    const TiXmlElement& layers = requireTerrainChild(terrainElement, "layers", path);
    for (const TiXmlElement* layer = layers.FirstChildElement("layer"); layer; layer = layer->NextSiblingElement()) {
        TerrainLayerParams record;
        readLayer(*layer, path, record);
        terrain.layers.push_back(record);
    }
}

bool isMapFile(const std::string& path)
{
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return false;
    return document.FirstChildElement("map") != nullptr;
}

void loadStaticObjectList(const std::string& path, const TerrainBase* terrain,
                          std::vector<StaticObjectParams>& objects)
{
    objects.clear();
    TiXmlDocument document;
    loadDocument(document, path);
    const TiXmlElement* map = document.FirstChildElement("map");
    const TiXmlElement* list = map ? map->FirstChildElement("static_objects") : nullptr;
    const TiXmlElement* first = list ? list->FirstChildElement("entity") : nullptr;
    if (!first) {
        gLog.info() << "There are no static objects in file " << path << std::endl;
        return;
    }
    for (const TiXmlElement* element = first; element; element = element->NextSiblingElement())
        objects.push_back(readStaticObject(*element, path, terrain));
}
