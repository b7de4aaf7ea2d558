#pragma once

#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <string>
#include <vector>

class TerrainBase;

// The records of a map file (root element map) and their readers. A map file must be
// complete: a missing required element or attribute, or a value that does not convert,
// ends the program with a line naming it.

// One surface layer: where it covers the terrain (height in 0..1 of the white level,
// slope in 0..1 of vertical), its noise, colour and detail tile.
struct TerrainLayerParams {
    double domain_height1 = 0.0;
    double domain_height2 = 0.0;
    double domain_slope1 = 0.0;
    double domain_slope2 = 0.0;
    double full_height1 = 0.0;
    double full_height2 = 0.0;
    double full_slope1 = 0.0;
    double full_slope2 = 0.0;
    double noise_amount = 0.0;
    std::string noise_file;
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    int detail_pixel_width = 0;
    int detail_pixel_height = 0;
    // Whole metres in the file.
    double detail_meters_width = 0.0;
    double detail_meters_height = 0.0;
    std::string detail_file;
};

struct MapTerrainParams {
    std::string lightmap_file;
    int lightmap_width = 0;
    int lightmap_height = 0;
    int globalmap_width = 0;
    int globalmap_height = 0;
    int mix_map_width = 0;
    int mix_map_height = 0;
    std::vector<TerrainLayerParams> layers;
    std::string skybox_left;
    std::string skybox_right;
    std::string skybox_top;
    std::string skybox_bottom;
    std::string skybox_front;
    std::string skybox_back;
};

struct MapParams {
    bool loaded = false;
    std::string name;
    std::string loading_image;
    std::string game_type;
    // Words: "fraglimit" n, "timelimit" minutes.
    std::string victory_settings;
    int max_players = 0;
    int max_bonus_boxes = 0;
    double gravity_constant = 0.0;
    std::string heightmap_file;
    // Total size of the terrain in x and y, and the height of a white sample.
    double scalex = 0.0;
    double scaley = 0.0;
    double scalez = 0.0;
    double min_x = 0.0;
    double min_y = 0.0;
    double min_z = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    double max_z = 0.0;
    MapTerrainParams terrain;
};

// One entry of map/static_objects: a land-entity definition (definitionId 0 or more) or,
// when the entry names no id, a model file.
struct StaticObjectParams {
    GLVector3<double> position;
    GLQuaternion orientation;
    int definitionId = -1;
    std::string modelName;
};

// Reads params, terrain, heightmap and boundaries, then the terrain part; sets loaded.
void loadMapParams(const std::string& path, MapParams& map);
// Lightmap, global map, mix map, sky box and the surface layers.
void loadTerrainParams(const std::string& path, MapTerrainParams& terrain);
// True for a file that loads as XML and whose first element is map.
bool isMapFile(const std::string& path);

// What a list of maps to choose from shows of a map file.
struct MapListing {
    std::string name;
    int max_players = 0;
};
// Reads the listing of a map file without ending the program: false, with the reason, for a
// file whose params or terrain parts are missing or do not convert.
bool readMapListing(const std::string& path, MapListing& listing, std::string& problem);

// The entries of map/static_objects in file order. An entry without z stands on the
// terrain (height 0 without one). A map without static objects gives an empty list.
void loadStaticObjectList(const std::string& path, const TerrainBase* terrain,
                          std::vector<StaticObjectParams>& objects);
