#pragma once

#include <string>
#include <vector>

// Ends the server at start-up, naming the model file and its user, when a tank, projectile,
// bonus or landscape definition, or a static object of one of the maps, has a model that
// cannot become a physical body (no "rigid_geom", a node without a shape, a shape without
// volume, a missing or box-shaped wheel), or a static object names an undefined landscape
// entity. Bodies are made in the middle of a match, or when a map begins; a model found
// wanting there would end every game on the server with it.
void checkPhysicalModels(const std::vector<std::string>& mapFiles);
