#pragma once

// A capsule against the terrain's triangles, found by their place in the sample grid.
//
// The terrain is a grid of samples, each cell cut into two triangles along the diagonal from
// (column + 1, row) to (column, row + 1), facing up. A tank's tracks are capsules; each step they
// meet the few triangles under them. The collision library's mesh collider found those triangles by
// a search of each block's tree and cost most of the server's time with many tanks: here the grid
// names them, and each triangle is met as that collider meets it, so the tanks drive as they did:
// - a capsule whose middle lies under the triangle's plane meets nothing (the ground's back);
// - the axis along which capsule and triangle overlap least, of nineteen (the triangle's normal,
//   the capsule's axis across each edge, each end of the capsule's axis towards each edge and each
//   corner, each corner towards the capsule's axis), is the contacts' normal; an axis along which
//   they do not overlap means no contact;
// - the contacts are the two ends of the capsule's axis moved by its radius along that normal, cut
//   to the part under the triangle's plane and over the triangle, each as deep as it lies beyond
//   the triangle along the normal.

#include <ode/ode.h>

struct TerrainGrid {
    // columns * rows points (x, y, z), row after row: sample (column, row) at
    // 3 * (row * columns + column).
    const float* vertices = nullptr;
    int columns = 0;
    int rows = 0;
    double spacingX = 1.0;
    double spacingY = 1.0;
};

// Cells by their first sample, both ends counted.
struct CellRange {
    int firstColumn;
    int lastColumn;
    int firstRow;
    int lastRow;
};
// Every cell of the grid.
CellRange allCells(const TerrainGrid& grid);

// The contacts of the capsule (its axis from a to b, its radius; box: its bounding box, min x,
// max x, min y, max y, min z, max z) with the triangles of the range's cells under the box,
// written from contacts on, stride bytes apart (as the collision library's colliders write
// them): position (the capsule's point deepest beyond the triangle), normal (pointing out of
// the ground into the capsule), depth, g1 = capsule, g2 = ground. Contacts at one place with one
// normal (where two triangles of one plane meet) count once, the deeper kept. Returns how many
// were written, at most maxContacts.
int collideCapsuleWithGrid(const TerrainGrid& grid, const CellRange& cells, const dReal* box, const dReal* a,
                           const dReal* b, dReal radius, dGeomID capsule, dGeomID ground, dContactGeom* contacts,
                           int maxContacts, int stride);
// The same for a capsule geometry, whose axis, radius and box are its own.
int collideCapsuleWithGrid(const TerrainGrid& grid, const CellRange& cells, dGeomID capsule, dGeomID ground,
                           dContactGeom* contacts, int maxContacts, int stride);
