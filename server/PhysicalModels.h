#pragma once

// Ends the server at start-up, naming the model file and the definition, when a tank,
// projectile, bonus or landscape definition has a model that cannot become a physical body
// (no "rigid_geom", a node without a shape, a shape without volume, a missing or box-shaped
// wheel). Bodies are made in the middle of a match, when the entity enters the world; a
// model found wanting there would end every game on the server with it.
void checkPhysicalModels();
