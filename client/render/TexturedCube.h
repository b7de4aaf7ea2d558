#pragma once

// Draws the cube from -1 to 1 on every axis as six textured quads with face normals, in
// immediate mode. The caller sets the texture, the scale and the material.
void drawTexturedCube();
