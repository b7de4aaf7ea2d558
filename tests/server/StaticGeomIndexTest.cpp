// The static world's index offers a moving geometry exactly what the static space would.

#include "server/OdeSession.h"
#include "server/StaticGeomIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<dGeomID, dGeomID>>;

void recordPair(void* data, dGeomID first, dGeomID second)
{
    static_cast<Pairs*>(data)->emplace_back(first, second);
}

// A tree of squares over a map 1024 units wide, as the server makes its static space, holding
// trees and rocks: boxes and spheres of all sizes, a few beyond the map, one as big as a
// quarter of it, one switched off and one that collides with nothing.
class StaticGeomIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const dVector3 centre = {512.0, 512.0, 0.0, 0.0};
        const dVector3 halfSize = {512.0, 512.0, 256.0, 0.0};
        mSpace = dQuadTreeSpaceCreate(nullptr, centre, halfSize, 6);
        std::uniform_real_distribution<double> place(-100.0, 1124.0);
        std::uniform_real_distribution<double> size(0.5, 12.0);
        for (int i = 0; i < 1000; ++i) {
            const dGeomID geometry = i % 3 == 0 ? dCreateSphere(mSpace, size(mRandom) / 2.0)
                                                : dCreateBox(mSpace, size(mRandom), size(mRandom), size(mRandom));
            dGeomSetPosition(geometry, place(mRandom), place(mRandom), size(mRandom) * 4.0 - 20.0);
            dQuaternion turn;
            dQFromAxisAndAngle(turn, 0.3, 0.2, 1.0, size(mRandom));
            dGeomSetQuaternion(geometry, turn);
            mStatic.push_back(geometry);
        }
        const dGeomID hill = dCreateBox(mSpace, 256.0, 300.0, 40.0);
        dGeomSetPosition(hill, 600.0, 300.0, 0.0);
        dGeomDisable(mStatic[7]);
        dGeomSetCollideBits(mStatic[11], 0);
        dGeomSetCategoryBits(mStatic[11], 0);
        mWorld = dWorldCreate();
    }

    void TearDown() override
    {
        for (const dGeomID geometry : mMoving)
            dGeomDestroy(geometry);
        dSpaceDestroy(mSpace);
        dWorldDestroy(mWorld);
    }

    // Moving geometries all over the map and beyond it: boxes and capsules on bodies (some of
    // them long enough to span many squares), and rays without a body.
    void makeMoving()
    {
        std::uniform_real_distribution<double> place(-150.0, 1174.0);
        std::uniform_real_distribution<double> size(0.5, 20.0);
        for (int i = 0; i < 1000; ++i) {
            dGeomID geometry = nullptr;
            if (i % 5 == 4) {
                geometry = dCreateRay(nullptr, size(mRandom) * 10.0);
                dGeomRaySet(geometry, place(mRandom), place(mRandom), 10.0, 1.0, size(mRandom) - 10.0, -0.3);
            } else {
                geometry = i % 2 == 0 ? dCreateBox(nullptr, size(mRandom), size(mRandom), size(mRandom))
                                      : dCreateCapsule(nullptr, size(mRandom) / 4.0, size(mRandom));
                const dBodyID body = dBodyCreate(mWorld);
                dGeomSetBody(geometry, body);
                dBodySetPosition(body, place(mRandom), place(mRandom), size(mRandom) * 2.0 - 15.0);
                dQuaternion turn;
                dQFromAxisAndAngle(turn, 1.0, -0.4, 0.7, size(mRandom));
                dBodySetQuaternion(body, turn);
            }
            mMoving.push_back(geometry);
        }
    }

    void expectSameOffers(StaticGeomIndex& index)
    {
        int offered = 0;
        int several = 0;
        for (const dGeomID geometry : mMoving) {
            Pairs bySpace;
            dSpaceCollide2(geometry, reinterpret_cast<dGeomID>(mSpace), &bySpace, recordPair);
            Pairs byIndex;
            index.collide2(geometry, &byIndex, recordPair);
            ASSERT_EQ(bySpace, byIndex) << "geometry " << offered;
            offered += static_cast<int>(bySpace.size());
            several += bySpace.size() > 1 ? 1 : 0;
        }
        // Enough pairs, and geometries offered several, that their order was compared.
        EXPECT_GT(offered, 300);
        EXPECT_GT(several, 30);
    }

    OdeSession mOde;
    std::mt19937 mRandom{20261215};
    dSpaceID mSpace = nullptr;
    dWorldID mWorld = nullptr;
    std::vector<dGeomID> mStatic;
    std::vector<dGeomID> mMoving;
};

} // namespace

TEST_F(StaticGeomIndexTest, OffersThePairsOfTheSpaceInItsOrder)
{
    makeMoving();
    StaticGeomIndex index(mSpace);
    expectSameOffers(index);
}

TEST_F(StaticGeomIndexTest, GeometriesAddedLaterAreOfferedToo)
{
    makeMoving();
    StaticGeomIndex index(mSpace);
    Pairs unused;
    index.collide2(mMoving.front(), &unused, recordPair);
    for (int i = 0; i < 50; ++i) {
        const dGeomID rock = dCreateBox(mSpace, 30.0, 30.0, 30.0);
        dGeomSetPosition(rock, 20.0 * i, 1000.0 - 20.0 * i, 0.0);
    }
    expectSameOffers(index);
}

TEST_F(StaticGeomIndexTest, AnEmptySpaceOffersNothing)
{
    StaticGeomIndex index(dSimpleSpaceCreate(mSpace));
    makeMoving();
    Pairs pairs;
    for (const dGeomID geometry : mMoving)
        index.collide2(geometry, &pairs, recordPair);
    EXPECT_TRUE(pairs.empty());
}

// Objects that take the place of as many others (a map's set replaced by the next map's) leave
// the count as it was: the index is told, and offers the new ones, never the old.
TEST_F(StaticGeomIndexTest, GeometriesReplacedByAsManyOthersAreOfferedOnceTheIndexIsTold)
{
    makeMoving();
    StaticGeomIndex index(mSpace);
    Pairs unused;
    index.collide2(mMoving.front(), &unused, recordPair);
    std::uniform_real_distribution<double> place(-100.0, 1124.0);
    for (int i = 0; i < 200; ++i) {
        dGeomDestroy(mStatic[i]);
        mStatic[i] = dCreateBox(mSpace, 10.0, 10.0, 10.0);
        dGeomSetPosition(mStatic[i], place(mRandom), place(mRandom), 0.0);
    }
    index.invalidate();
    expectSameOffers(index);
}
