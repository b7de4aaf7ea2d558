#pragma once

#include <ode/ode.h>

#include <cstdint>
#include <vector>

// The geometries of a space that never move (trees, rocks), found by a grid of squares over
// them instead of the space's own walk, which costs a call into the space for every moving
// geometry every step even where nothing static stands near.
//
// collide2 offers a geometry the same pairs as dSpaceCollide2 with the space, in the same
// order and with the geometries in the same order of arguments: contacts are made and solved
// in that order, so the game plays exactly as it does through the space.
class StaticGeomIndex {
public:
    // Nothing is indexed until the first collide2.
    explicit StaticGeomIndex(dSpaceID space);
    ~StaticGeomIndex();
    StaticGeomIndex(const StaticGeomIndex&) = delete;
    StaticGeomIndex& operator=(const StaticGeomIndex&) = delete;

    // As dSpaceCollide2 (geometry, the space, data, callback).
    void collide2(dGeomID geometry, void* data, dNearCallback* callback);
    // The space's geometries changed: indexed again at the next collide2. A change of their
    // count is noticed without it; one that replaces or moves geometries is not, so whoever
    // makes such a change says so.
    void invalidate() { mIndexedCount = -1; }

private:
    struct Entry {
        dGeomID geometry;
        dReal box[6];
        unsigned long category;
        unsigned long collide;
    };

    // Learns the space's order and puts every geometry in the squares its box covers. The
    // space is left to itself (index unusable) when one of its boxes is not finite.
    void build();
    bool learnOrder();
    // Clamped to the grid: what lies beyond it shares the squares of its border.
    int cellIndex(double value, int axis) const
    {
        const double cell = (value - mOrigin[axis]) * mInverseCellSide;
        if (!(cell > 0.0))
            return 0;
        return cell >= mCells[axis] - 1 ? mCells[axis] - 1 : static_cast<int>(cell);
    }
    void collideCandidate(const Entry& entry, dGeomID geometry, const dReal* box, void* data,
                          dNearCallback* callback) const;

    dSpaceID mSpace;
    // The geometry count the index was built for: a space that changed is indexed again.
    int mIndexedCount = -1;
    bool mUsable = false;
    // Whether the space passes the asking geometry as the callback's first argument.
    bool mAskingFirst = true;
    // In the space's order.
    std::vector<Entry> mEntries;
    double mOrigin[2] = {0.0, 0.0};
    double mCellSide = 1.0;
    double mInverseCellSide = 1.0;
    int mCells[2] = {0, 0};
    // The entries whose boxes cover each square (x fastest), ascending: those of square s are
    // mSquareEntries[mSquareStart[s]] up to mSquareEntries[mSquareStart[s + 1]].
    std::vector<int> mSquareStart;
    std::vector<int> mSquareEntries;
    // Per entry: the last query that saw it, so that an entry in several squares counts once.
    std::vector<uint32_t> mSeen;
    uint32_t mQuery = 0;
    std::vector<int> mCandidates;
};
