#include "server/TerrainCapsule.h"

#include "foundation/GLVector3.h"
#include "server/GeomBox.h"

#include <algorithm>
#include <cmath>

namespace {

// How far outside a triangle's edges (in the units of the edge's length, as the mesh collider has
// it) a contact still counts as over the triangle: a line on an edge belongs to both sides.
const double kEdgeSlack = 1e-5;
// Contacts this near (on every axis) with normals this near are one.
const double kSamePlace = 1e-5;
const double kSameNormal = 1e-5;

using Vec = GLVector3<double>;

double dot(const Vec& u, const Vec& v)
{
    return u.dot(v);
}
Vec cross(const Vec& u, const Vec& v)
{
    return u.cross(v);
}

Vec sample(const TerrainGrid& grid, int column, int row)
{
    const float* const v = grid.vertices + 3 * (static_cast<size_t>(row) * grid.columns + column);
    return {v[0], v[1], v[2]};
}

// Keeps the part of the line from p to q where dot(normal, x - origin) + slack >= 0. False when
// nothing is left.
bool clip(Vec& p, Vec& q, const Vec& normal, const Vec& origin, double slack)
{
    const double dp = dot(normal, p - origin) + slack;
    const double dq = dot(normal, q - origin) + slack;
    if (dp < 0.0 && dq < 0.0)
        return false;
    if (dp < 0.0)
        p = p + (q - p) * (dp / (dp - dq));
    else if (dq < 0.0)
        q = q + (p - q) * (dq / (dq - dp));
    return true;
}

class Collector {
public:
    Collector(dGeomID capsule, dGeomID ground, dContactGeom* contacts, int maxContacts, int stride)
        : mCapsule(capsule), mGround(ground), mContacts(reinterpret_cast<char*>(contacts)), mMax(maxContacts),
          mStride(stride)
    {
    }

    int count() const { return mCount; }
    bool full() const { return mCount >= mMax; }

    void add(const Vec& position, const Vec& normal, double depth)
    {
        for (int i = 0; i < mCount; ++i) {
            dContactGeom& other = at(i);
            if (std::fabs(other.pos[0] - position.x) < kSamePlace && std::fabs(other.pos[1] - position.y) < kSamePlace
                && std::fabs(other.pos[2] - position.z) < kSamePlace
                && other.normal[0] * normal.x + other.normal[1] * normal.y + other.normal[2] * normal.z
                       > 1.0 - kSameNormal) {
                if (depth > other.depth)
                    write(other, position, normal, depth);
                return;
            }
        }
        if (full())
            return;
        write(at(mCount++), position, normal, depth);
    }

private:
    dContactGeom& at(int index) const
    {
        return *reinterpret_cast<dContactGeom*>(mContacts + static_cast<size_t>(index) * mStride);
    }

    void write(dContactGeom& contact, const Vec& position, const Vec& normal, double depth) const
    {
        contact.pos[0] = position.x;
        contact.pos[1] = position.y;
        contact.pos[2] = position.z;
        contact.pos[3] = 0.0;
        contact.normal[0] = normal.x;
        contact.normal[1] = normal.y;
        contact.normal[2] = normal.z;
        contact.normal[3] = 0.0;
        contact.depth = depth;
        contact.g1 = mCapsule;
        contact.g2 = mGround;
        contact.side1 = -1;
        contact.side2 = -1;
    }

    dGeomID mCapsule;
    dGeomID mGround;
    char* mContacts;
    int mMax;
    int mStride;
    int mCount = 0;
};

// A capsule: its middle, its unit axis, half the length of its axis and its radius.
struct Capsule {
    Vec middle;
    Vec axis;
    double halfAxis;
    double radius;
};

// The separating-axis test of a capsule and a triangle: the axis along which they overlap least,
// pointing from the capsule to the triangle.
class AxisSearch {
public:
    AxisSearch(const Capsule& capsule, const Vec& p0, const Vec& p1, const Vec& p2)
        : mCapsule(capsule), mV0(p0 - capsule.middle), mV1(p1 - capsule.middle), mV2(p2 - capsule.middle)
    {
    }

    // False when the axis separates them. An axis too short to have a direction tells nothing.
    bool test(Vec axis, bool mayFlip)
    {
        const double length = std::sqrt(dot(axis, axis));
        if (length < 1e-5)
            return true;
        axis = axis * (1.0 / length);
        const double capsuleReach = std::fabs(dot(axis, mCapsule.axis)) * mCapsule.halfAxis + mCapsule.radius;
        const double f0 = dot(axis, mV0);
        const double f1 = dot(axis, mV1);
        const double f2 = dot(axis, mV2);
        const double low = std::min(f0, std::min(f1, f2));
        const double high = std::max(f0, std::max(f1, f2));
        const double centre = (low + high) * 0.5;
        const double triangleReach = (high - low) * 0.5;
        if (std::fabs(centre) > capsuleReach + triangleReach)
            return false;
        const double depth = std::fabs(centre) - (capsuleReach + triangleReach);
        if (depth > bestDepth) {
            bestDepth = depth;
            bestCentre = centre;
            bestTriangleReach = triangleReach;
            normal = axis;
            found = true;
            if (centre < 0.0 && mayFlip) {
                normal = axis * -1.0;
                bestCentre = -centre;
            }
        }
        return true;
    }

    // Tests the axis when it is long enough to have a direction.
    bool testIfLong(const Vec& axis) { return dot(axis, axis) <= 1e-6 || test(axis, true); }

    bool found = false;
    double bestDepth = -1e300;
    double bestCentre = 0.0;
    double bestTriangleReach = 0.0;
    Vec normal {0.0, 0.0, 0.0};

private:
    const Capsule& mCapsule;
    Vec mV0;
    Vec mV1;
    Vec mV2;
};

// ((from - to) x first) x second
Vec sideAxis(const Vec& from, const Vec& to, const Vec& first, const Vec& second)
{
    return cross(cross(from - to, first), second);
}

// The capsule against one triangle, wound counter-clockwise seen from above.
void collideTriangle(const Vec& p0, const Vec& p1, const Vec& p2, const Capsule& capsule, Collector& collector)
{
    const Vec e0 = p1 - p0;
    const Vec e1 = p2 - p1;
    const Vec e2 = p0 - p2;
    Vec up = cross(e1, p0 - p1);
    const double length = std::sqrt(dot(up, up));
    if (!(length > 0.0))
        return;
    up = up * (1.0 / length);
    // A capsule whose middle lies under the triangle's plane meets the triangle from behind: the
    // ground's other side, which nothing touches.
    if (dot(up, capsule.middle - p0) < 0.0)
        return;

    const Vec cap0 = capsule.middle + capsule.axis * capsule.halfAxis;
    const Vec cap1 = capsule.middle - capsule.axis * capsule.halfAxis;
    AxisSearch search(capsule, p0, p1, p2);
    if (!search.test(up * -1.0, false))
        return;
    if (!search.testIfLong(cross(capsule.axis, e0)) || !search.testIfLong(cross(capsule.axis, e1))
        || !search.testIfLong(cross(capsule.axis, e2)))
        return;
    for (const Vec& cap : {cap0, cap1}) {
        if (!search.testIfLong(sideAxis(cap, p0, e0, e0)) || !search.testIfLong(sideAxis(cap, p1, e1, e1))
            || !search.testIfLong(sideAxis(cap, p2, e2, e2)))
            return;
    }
    if (!search.testIfLong(sideAxis(p0, capsule.middle, capsule.axis, capsule.axis))
        || !search.testIfLong(sideAxis(p1, capsule.middle, capsule.axis, capsule.axis))
        || !search.testIfLong(sideAxis(p2, capsule.middle, capsule.axis, capsule.axis)))
        return;
    for (const Vec& cap : {cap0, cap1}) {
        if (!search.testIfLong(cap - p0) || !search.testIfLong(cap - p1) || !search.testIfLong(cap - p2))
            return;
    }
    if (!search.found)
        return;

    // The capsule's axis moved by its radius towards the triangle, below the triangle's plane and
    // over the triangle.
    const Vec& normal = search.normal;
    Vec low0 = cap0 + normal * capsule.radius;
    Vec low1 = cap1 + normal * capsule.radius;
    if (!clip(low0, low1, up * -1.0, p0, 0.0))
        return;
    if (!clip(low0, low1, cross(up, e0), p0, kEdgeSlack) || !clip(low0, low1, cross(up, e1), p1, kEdgeSlack)
        || !clip(low0, low1, cross(up, e2), p2, kEdgeSlack))
        return;
    const double reach = search.bestCentre - search.bestTriangleReach;
    collector.add(low0, normal * -1.0, std::max(0.0, dot(low0 - capsule.middle, normal) - reach));
    collector.add(low1, normal * -1.0, std::max(0.0, dot(low1 - capsule.middle, normal) - reach));
}

// The cell a coordinate lies in, kept within one cell of the grid's sides (a body thrown far
// away has coordinates no int holds).
int cellOf(double coordinate, double spacing, int samples)
{
    return static_cast<int>(std::clamp(std::floor(coordinate / spacing), -1.0, static_cast<double>(samples)));
}

} // namespace

CellRange allCells(const TerrainGrid& grid)
{
    return CellRange{0, grid.columns - 2, 0, grid.rows - 2};
}

int collideCapsuleWithGrid(const TerrainGrid& grid, const CellRange& cells, const dReal* box, const dReal* a,
                           const dReal* b, dReal radius, dGeomID capsuleGeometry, dGeomID ground,
                           dContactGeom* contacts, int maxContacts, int stride)
{
    if (!grid.vertices || grid.columns < 2 || grid.rows < 2 || maxContacts <= 0)
        return 0;
    if (!boxIsFinite(box))
        return 0;
    // The cells the box covers.
    const int firstColumn = std::max({0, cells.firstColumn, cellOf(box[0], grid.spacingX, grid.columns)});
    const int lastColumn = std::min({grid.columns - 2, cells.lastColumn, cellOf(box[1], grid.spacingX, grid.columns)});
    const int firstRow = std::max({0, cells.firstRow, cellOf(box[2], grid.spacingY, grid.rows)});
    const int lastRow = std::min({grid.rows - 2, cells.lastRow, cellOf(box[3], grid.spacingY, grid.rows)});
    Capsule capsule;
    capsule.middle = Vec{(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0};
    const Vec along{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    capsule.halfAxis = std::sqrt(dot(along, along)) / 2.0;
    capsule.axis = capsule.halfAxis > 0.0 ? along * (0.5 / capsule.halfAxis) : Vec{0.0, 0.0, 1.0};
    capsule.radius = radius;
    Collector collector(capsuleGeometry, ground, contacts, maxContacts, stride);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const Vec corner00 = sample(grid, column, row);
            const Vec corner10 = sample(grid, column + 1, row);
            const Vec corner01 = sample(grid, column, row + 1);
            const Vec corner11 = sample(grid, column + 1, row + 1);
            // Ground wholly under the box touches nothing.
            if (std::max(std::max(corner00.z, corner10.z), std::max(corner01.z, corner11.z)) < box[4])
                continue;
            collideTriangle(corner00, corner10, corner01, capsule, collector);
            collideTriangle(corner10, corner11, corner01, capsule, collector);
        }
    }
    return collector.count();
}

int collideCapsuleWithGrid(const TerrainGrid& grid, const CellRange& cells, dGeomID capsule, dGeomID ground,
                           dContactGeom* contacts, int maxContacts, int stride)
{
    dReal box[6];
    dGeomGetAABB(capsule, box);
    dReal radius = 0.0;
    dReal length = 0.0;
    dGeomCapsuleGetParams(capsule, &radius, &length);
    const dReal* const middle = dGeomGetPosition(capsule);
    const dReal* const rotation = dGeomGetRotation(capsule);
    // A capsule lies along its own z axis.
    dVector3 a;
    dVector3 b;
    for (int axis = 0; axis < 3; ++axis) {
        a[axis] = middle[axis] + rotation[4 * axis + 2] * length / 2.0;
        b[axis] = middle[axis] - rotation[4 * axis + 2] * length / 2.0;
    }
    return collideCapsuleWithGrid(grid, cells, box, a, b, radius, capsule, ground, contacts, maxContacts, stride);
}
