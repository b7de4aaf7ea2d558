#include "server/StaticGeomIndex.h"

#include "server/GeomBox.h"

#include <algorithm>

namespace {

// Squares per side of the indexed area at most, and the smallest square: a tank's box spans
// one to four of them.
const int kMostCellsPerSide = 64;
const double kLeastCellSide = 4.0;
// A box that holds any world: the space offers it every geometry it has.
const double kProbeSide = 1e7;

// What the space offered the probe, in order.
struct OrderProbe {
    dGeomID probe;
    std::vector<dGeomID> offered;
    bool askingFirst = true;
    bool consistent = true;
};

void recordOffer(void* data, dGeomID first, dGeomID second)
{
    OrderProbe& order = *static_cast<OrderProbe*>(data);
    const bool askingFirst = first == order.probe;
    if (!askingFirst && second != order.probe) {
        order.consistent = false;
        return;
    }
    if (order.offered.empty())
        order.askingFirst = askingFirst;
    else if (order.askingFirst != askingFirst)
        order.consistent = false;
    order.offered.push_back(askingFirst ? second : first);
}

} // namespace

StaticGeomIndex::StaticGeomIndex(dSpaceID space) : mSpace(space)
{
}

StaticGeomIndex::~StaticGeomIndex() = default;

void StaticGeomIndex::build()
{
    mIndexedCount = dSpaceGetNumGeoms(mSpace);
    mUsable = false;
    mEntries.clear();
    mSquareStart.clear();
    mSquareEntries.clear();
    if (!learnOrder()) {
        mEntries.clear();
        return;
    }

    double min[2] = {mEntries.front().box[0], mEntries.front().box[2]};
    double max[2] = {mEntries.front().box[1], mEntries.front().box[3]};
    for (const Entry& entry : mEntries) {
        for (int axis = 0; axis < 2; ++axis) {
            min[axis] = std::min(min[axis], entry.box[2 * axis]);
            max[axis] = std::max(max[axis], entry.box[2 * axis + 1]);
        }
    }
    mCellSide = std::max(kLeastCellSide, std::max(max[0] - min[0], max[1] - min[1]) / kMostCellsPerSide);
    mInverseCellSide = 1.0 / mCellSide;
    for (int axis = 0; axis < 2; ++axis) {
        mOrigin[axis] = min[axis];
        mCells[axis] = std::min(kMostCellsPerSide, static_cast<int>((max[axis] - min[axis]) / mCellSide) + 1);
    }
    // Counted first, then filled in the space's order.
    mSquareStart.assign(static_cast<size_t>(mCells[0]) * mCells[1] + 1, 0);
    const auto forEachSquare = [this](const dReal* box, auto visit) {
        for (int j = cellIndex(box[2], 1); j <= cellIndex(box[3], 1); ++j) {
            for (int i = cellIndex(box[0], 0); i <= cellIndex(box[1], 0); ++i)
                visit(static_cast<size_t>(j) * mCells[0] + i);
        }
    };
    for (const Entry& entry : mEntries)
        forEachSquare(entry.box, [this](size_t square) { ++mSquareStart[square + 1]; });
    for (size_t square = 1; square < mSquareStart.size(); ++square)
        mSquareStart[square] += mSquareStart[square - 1];
    mSquareEntries.assign(mSquareStart.back(), 0);
    std::vector<int> filled(mSquareStart.begin(), mSquareStart.end() - 1);
    for (int index = 0; index < static_cast<int>(mEntries.size()); ++index)
        forEachSquare(mEntries[index].box, [&](size_t square) { mSquareEntries[filled[square]++] = index; });
    mSeen.assign(mEntries.size(), 0);
    mQuery = 0;
    mUsable = true;
}

// The space walks its geometries in an order of its own (a tree's, for a tree space), the
// same for every geometry it is asked about, skipping those far from it. A probe that covers
// them all is offered every one of them, in that order.
bool StaticGeomIndex::learnOrder()
{
    if (mIndexedCount == 0)
        return false;
    // Tree spaces cannot list their geometries: the probe finds them.
    const dGeomID probe = dCreateBox(nullptr, kProbeSide, kProbeSide, kProbeSide);
    // Twice: the first walk may settle geometries the space had not placed yet.
    OrderProbe order{probe, {}};
    dSpaceCollide2(probe, reinterpret_cast<dGeomID>(mSpace), &order, recordOffer);
    order = OrderProbe{probe, {}};
    dSpaceCollide2(probe, reinterpret_cast<dGeomID>(mSpace), &order, recordOffer);
    dGeomDestroy(probe);

    std::vector<dGeomID> sorted = order.offered;
    std::sort(sorted.begin(), sorted.end());
    const bool complete = order.consistent && static_cast<int>(sorted.size()) == mIndexedCount
                       && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (!complete)
        return false;
    mAskingFirst = order.askingFirst;
    for (const dGeomID geometry : order.offered) {
        Entry entry;
        entry.geometry = geometry;
        dGeomGetAABB(geometry, entry.box);
        if (!boxIsFinite(entry.box) || dGeomIsSpace(geometry))
            return false;
        entry.category = dGeomGetCategoryBits(geometry);
        entry.collide = dGeomGetCollideBits(geometry);
        mEntries.push_back(entry);
    }
    return true;
}

void StaticGeomIndex::collide2(dGeomID geometry, void* data, dNearCallback* callback)
{
    if (dSpaceGetNumGeoms(mSpace) != mIndexedCount)
        build();
    dReal box[6];
    dGeomGetAABB(geometry, box);
    // A body thrown to no number is the space's own business.
    if (!mUsable || !boxIsFinite(box)) {
        dSpaceCollide2(geometry, reinterpret_cast<dGeomID>(mSpace), data, callback);
        return;
    }
    const int firstI = cellIndex(box[0], 0);
    const int lastI = cellIndex(box[1], 0);
    const int firstJ = cellIndex(box[2], 1);
    const int lastJ = cellIndex(box[3], 1);
    if (firstI == lastI && firstJ == lastJ) {
        const size_t square = static_cast<size_t>(firstJ) * mCells[0] + firstI;
        for (int at = mSquareStart[square]; at < mSquareStart[square + 1]; ++at)
            collideCandidate(mEntries[mSquareEntries[at]], geometry, box, data, callback);
        return;
    }
    // Squares share the entries that straddle them: each is taken once, and all in order.
    ++mQuery;
    if (mQuery == 0) {
        std::fill(mSeen.begin(), mSeen.end(), 0);
        mQuery = 1;
    }
    mCandidates.clear();
    for (int j = firstJ; j <= lastJ; ++j) {
        for (int i = firstI; i <= lastI; ++i) {
            const size_t square = static_cast<size_t>(j) * mCells[0] + i;
            for (int at = mSquareStart[square]; at < mSquareStart[square + 1]; ++at) {
                const int index = mSquareEntries[at];
                if (mSeen[index] == mQuery)
                    continue;
                mSeen[index] = mQuery;
                mCandidates.push_back(index);
            }
        }
    }
    if (mCandidates.size() > 1)
        std::sort(mCandidates.begin(), mCandidates.end());
    for (const int index : mCandidates)
        collideCandidate(mEntries[index], geometry, box, data, callback);
}

// The tests the space makes before it calls back: enabled, not of one body, categories that
// meet, boxes that overlap.
void StaticGeomIndex::collideCandidate(const Entry& entry, dGeomID geometry, const dReal* box, void* data,
                                       dNearCallback* callback) const
{
    if (!boxesOverlap(box, entry.box))
        return;
    if (!dGeomIsEnabled(entry.geometry))
        return;
    const dBodyID body = dGeomGetBody(geometry);
    if (body && body == dGeomGetBody(entry.geometry))
        return;
    if ((dGeomGetCategoryBits(geometry) & entry.collide) == 0 && (entry.category & dGeomGetCollideBits(geometry)) == 0)
        return;
    if (mAskingFirst)
        callback(data, geometry, entry.geometry);
    else
        callback(data, entry.geometry, geometry);
}
