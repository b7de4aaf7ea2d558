// A track's capsule against the terrain found through the sample grid, compared with the collision
// library's mesh collider on the same triangles.

#include "SimulationFixture.h"

#include "model/Landscape.h"
#include "model/World.h"
#include "server/PhysicalTerrain.h"
#include "server/TerrainCapsule.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The terrain's blocks as meshes for the library's collider, wound as the simulation winds them.
class BlockMeshes {
public:
    // The library keeps pointers into the vertex and index arrays instead of copying them, so each
    // Mesh holds its own copies, which must stay alive and unchanged for as long as its collider
    // exists.
    explicit BlockMeshes(const PhysicalTerrain& terrain) : mTerrain(terrain)
    {
        for (int j = 0; j < terrain.getBlocksY(); ++j) {
            for (int i = 0; i < terrain.getBlocksX(); ++i) {
                const TerrainBlock& block = terrain.getBlock(i, j);
                Mesh mesh;
                mesh.vertices.assign(block.vertices.begin(), block.vertices.end());
                mesh.indices = block.indices;
                // Swapping the last two corners turns (0, 1, 2) into (0, 2, 1), which reverses the
                // side the triangle faces. Writing the bound as t + 2 < size keeps an empty index
                // list from wrapping the unsigned arithmetic.
                for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
                    std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
                mMeshes.push_back(std::move(mesh));
            }
        }
        for (Mesh& mesh : mMeshes) {
            mesh.data = dGeomTriMeshDataCreate();
            // The counts are vertices and indices, not floats and triangles: 12 floats make 4
            // vertices. The strides are in bytes, for tightly packed triples.
            dGeomTriMeshDataBuildSingle(mesh.data, mesh.vertices.data(), 3 * sizeof(float),
                                        static_cast<int>(mesh.vertices.size() / 3), mesh.indices.data(),
                                        static_cast<int>(mesh.indices.size()), 3 * sizeof(int));
            // Made in no space, so nothing collides with it unless it is passed to dCollide
            // directly.
            mesh.geometry = dCreateTriMesh(nullptr, mesh.data, nullptr, nullptr, nullptr);
        }
    }

    ~BlockMeshes()
    {
        for (Mesh& mesh : mMeshes) {
            // The geometry refers to the mesh data, so it goes first.
            dGeomDestroy(mesh.geometry);
            dGeomTriMeshDataDestroy(mesh.data);
        }
    }

    // Every block's contacts with the geometry, one after another.
    std::vector<dContactGeom> collide(dGeomID geometry) const
    {
        std::vector<dContactGeom> all;
        for (const Mesh& mesh : mMeshes) {
            // The room is per block, and the 64 passed to dCollide must match it. Contacts are not
            // merged across blocks, so a place on a shared border can appear twice.
            dContactGeom contacts[64];
            const int count = dCollide(geometry, mesh.geometry, 64, contacts, sizeof(dContactGeom));
            all.insert(all.end(), contacts, contacts + std::max(0, count));
        }
        return all;
    }

private:
    struct Mesh {
        std::vector<float> vertices;
        std::vector<int> indices;
        dTriMeshDataID data = nullptr;
        dGeomID geometry = nullptr;
    };
    const PhysicalTerrain& mTerrain;
    std::vector<Mesh> mMeshes;
};

class TerrainCapsule : public SimulationFixture {
protected:
    void SetUp() override
    {
        loadDataMap("green_valley.xml");
        terrain = dynamic_cast<const PhysicalTerrain*>(game.getWorld()->getLandscape()->getTerrain());
        ASSERT_NE(nullptr, terrain);
        // The grid only borrows this vector's storage: points has to live as long as grid and must
        // not be resized after this.
        points = terrain->getGridPoints();
        grid.vertices = points.data();
        grid.columns = terrain->getGridWidth();
        grid.rows = terrain->getGridHeight();
        grid.spacingX = terrain->getSpacingX();
        grid.spacingY = terrain->getSpacingY();
    }

    // Offers every cell of the grid, so the collision code itself has to narrow the search to the
    // capsule. The returned count is used unchecked as the end of the range, so it must lie
    // between 0 and 64.
    std::vector<dContactGeom> gridContacts(dGeomID capsule) const
    {
        dContactGeom contacts[64];
        const int count =
            collideCapsuleWithGrid(grid, allCells(grid), capsule, nullptr, contacts, 64, sizeof(dContactGeom));
        return std::vector<dContactGeom>(contacts, contacts + count);
    }

    const PhysicalTerrain* terrain = nullptr;
    std::vector<float> points;
    TerrainGrid grid;
};

// Uses the first three components only; the library's vectors carry a fourth for padding.
double distance(const dReal* p, const dReal* q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

} // namespace

// Capsules the size of a track, lying on the main map at random places and headings, tilted a
// little, from just touching the ground to sunk in it: the grid gives the contacts the mesh
// collider gives (contacts of one place and normal merged a little more eagerly: where the mesh
// collider keeps two that its blocks' borders or rounding part).
TEST_F(TerrainCapsule, TrackCapsulesOnTheGroundGetTheMeshCollidersContacts)
{
    BlockMeshes meshes(*terrain);
    // The length leaves out the round caps, so the whole capsule is 6.5 + 2 * 1.0 = 8.5 long and
    // reaches 4.25 from its centre.
    const dGeomID capsule = dCreateCapsule(nullptr, 1.0, 6.5);
    // A fixed seed, so that a failing pose number can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(20.0, 1000.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int kPoses = 4000;
    int expectedContacts = 0;
    int unmatched = 0;
    int countsDiffer = 0;
    for (int pose = 0; pose < kPoses; ++pose) {
        const double x = place(random);
        const double y = place(random);
        const double heading = M_PI * unit(random);
        const double pitch = 0.3 * unit(random);
        const double roll = 0.3 * unit(random);
        dMatrix3 rotation;
        // A capsule runs along its own z axis; the quarter turn added to the pitch lays it down,
        // and the 0.3 radians tilt it by up to about 17 degrees.
        dRFromEulerAngles(rotation, roll, pitch + M_PI / 2.0, heading);
        dGeomSetRotation(capsule, rotation);
        // The centre is between 1.0 above the ground, where a level capsule of radius 1.0 just
        // touches, and 1.0 - 0.3 * 2 = 0.4 above it, where it is 0.6 deep.
        dGeomSetPosition(capsule, x, y, terrain->getHeight(x, y) + 1.0 - 0.3 * (unit(random) + 1.0));

        const std::vector<dContactGeom> expected = meshes.collide(capsule);
        const std::vector<dContactGeom> found = gridContacts(capsule);
        // Without this, a pose that touches nothing would pass the comparisons below with nothing
        // compared.
        ASSERT_FALSE(expected.empty()) << "pose " << pose;
        expectedContacts += static_cast<int>(expected.size());
        if (expected.size() != found.size())
            ++countsDiffer;
        double deepestExpected = 0.0;
        double deepestFound = 0.0;
        for (const dContactGeom& c : expected)
            deepestExpected = std::max(deepestExpected, c.depth);
        for (const dContactGeom& c : found) {
            deepestFound = std::max(deepestFound, c.depth);
            // The normal's direction depends on which geometry comes first, so the capsule must be
            // g1.
            EXPECT_EQ(capsule, c.g1);
        }
        EXPECT_NEAR(deepestExpected, deepestFound, 1e-9) << "pose " << pose;
        // Looks one way only: two expected contacts may match the same found one, so a merged pair
        // is not a miss, and surplus found contacts show only in countsDiffer.
        for (const dContactGeom& c : expected) {
            const bool matched = std::any_of(found.begin(), found.end(), [&c](const dContactGeom& d) {
                return distance(c.pos, d.pos) < 1e-4 && std::fabs(c.depth - d.depth) < 1e-4
                       && distance(c.normal, d.normal) < 1e-4;
            });
            if (!matched)
                ++unmatched;
        }
    }
    dGeomDestroy(capsule);
    // More than 20000 contacts over the 4000 poses prove the comparison had substance; then at
    // most one in a thousand may be unmatched, and at most 80 poses may differ in count.
    EXPECT_GT(expectedContacts, 5 * kPoses);
    EXPECT_LE(unmatched, expectedContacts / 1000);
    EXPECT_LE(countsDiffer, kPoses / 50);
}

TEST_F(TerrainCapsule, NoContactsClearOfTheGroundUnderItOrOffTheGrid)
{
    const dGeomID capsule = dCreateCapsule(nullptr, 1.0, 6.5);
    dMatrix3 rotation;
    dRFromEulerAngles(rotation, 0.0, M_PI / 2.0, 0.3);
    dGeomSetRotation(capsule, rotation);
    struct Case {
        const char* what;
        double x, y, above;
    };
    // With radius 1.0 on level ground, 1.2 leaves a gap of 0.2, and -1.5 puts the capsule's top
    // 0.5 below the surface. The last two would touch if there were ground beneath them, so only
    // being off the grid explains their lack of contacts.
    const Case cases[] = {
        {"a little above the ground", 500.0, 500.0, 1.2},
        {"its middle under the ground", 500.0, 500.0, -1.5},
        {"beside the map", -50.0, 500.0, 0.5},
        {"beyond the map's far corner", 1100.0, 1100.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Heights are asked for at the nearest place on the map: x = -50 reads the ground at 0,
        // and 1100 reads it at 1024.
        const double ground = terrain->getHeight(std::clamp(c.x, 0.0, 1024.0), std::clamp(c.y, 0.0, 1024.0));
        dGeomSetPosition(capsule, c.x, c.y, ground + c.above);
        EXPECT_TRUE(gridContacts(capsule).empty());
    }
    dGeomDestroy(capsule);
}

TEST_F(TerrainCapsule, ABoxThatIsNoNumberOrARoomForNoContactsGivesNone)
{
    const dReal a[3] = {500.0, 500.0, 200.0};
    const dReal b[3] = {506.0, 500.0, 200.0};
    // Boxes are minimum and maximum for x, then y, then z. Comparisons with NaN are false, so one
    // bad bound can slip past a check that only rejects boxes lying outside.
    const dReal nowhere[6] = {NAN, 510.0, 490.0, 510.0, -100.0, 100.0};
    const dReal everywhere[6] = {490.0, 510.0, 490.0, 510.0, -100.0, 100.0};
    dContactGeom contacts[4];
    const auto collide = [&](const dReal* box, int room) {
        return collideCapsuleWithGrid(grid, allCells(grid), box, a, b, 1000.0, nullptr, nullptr, contacts, room,
                                      sizeof(dContactGeom));
    };
    EXPECT_EQ(0, collide(nowhere, 4));
    EXPECT_EQ(0, collide(everywhere, 0));
    // A capsule far larger than the cells under its box: the room given is all it fills.
    EXPECT_EQ(4, collide(everywhere, 4));
}
