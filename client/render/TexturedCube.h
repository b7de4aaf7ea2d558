#pragma once

#include <GL/glew.h>

#include <vector>

// Draws the cube from -1 to 1 on every axis as six textured quads with face normals, in
// immediate mode. The caller sets the texture, the scale and the material. Each corner's
// texture coordinate goes to unit 0 and also to every further unit listed (GL_TEXTURE0 + n).
void drawTexturedCube(const std::vector<GLenum>& moreUnits = std::vector<GLenum>());

// A sphere of the given radius about the origin as GLU draws it (slices around z, stacks
// from the top down, outward normals), with s around and t from the bottom up sent to every
// listed texture unit.
void drawTexturedSphere(double radius, int slices, int stacks, const std::vector<GLenum>& units);
