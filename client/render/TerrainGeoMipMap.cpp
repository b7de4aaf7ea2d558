// The geometry of the geomipmapped terrain: blocks, their error thresholds, the tree, the
// level choice and the primitives of a frame. Drawing them with OpenGL is in
// TerrainGeoMipMapDraw.cpp.

#include "client/render/TerrainGeoMipMap.h"

#include "foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

using Primitive = TerrainPrimitiveSink::Primitive;

// Screen error that a height error of one world unit makes at unit distance, for the 60
// degrees of vertical view the thresholds are measured with.
float screenErrorScale(int screenHeight)
{
    const float height = screenHeight == 0 ? -1.0f : static_cast<float>(screenHeight);
    const float tan30 = std::tan(static_cast<float>(30.0 * M_PI / 180.0));
    return height / (2.0f * tan30);
}

} // namespace

TerrainGeoMipMap::TerrainGeoMipMap()
    : mNodeDelegate(this)
    , mTree(&mNodeDelegate)
{
}

TerrainGeoMipMap::~TerrainGeoMipMap() = default;

// ---------------------------------------------------------------- blocks

TerrainGeoMipMap::BlockRect TerrainGeoMipMap::getBlockRect(int column, int row) const
{
    BlockRect rect;
    rect.x0 = std::min(std::max(column * kBlockCells, 0), mWidth - 1);
    rect.y0 = std::min(std::max(row * kBlockCells, 0), mHeight - 1);
    rect.width = std::min(kBlockCells + 1, mWidth - rect.x0);
    rect.height = std::min(kBlockCells + 1, mHeight - rect.y0);
    return rect;
}

void TerrainGeoMipMap::createBlocks()
{
    mBlocks.reset();
    mBlocksX = 0;
    mBlocksY = 0;
    if (mWidth < 2 || mHeight < 2)
        return;
    const int blocksX = ((mWidth - 2) >> kBlockShift) + 1;
    const int blocksY = ((mHeight - 2) >> kBlockShift) + 1;
    mBlocks.reset(new (std::nothrow) TerrainBlock[static_cast<size_t>(blocksX) * blocksY]);
    if (!mBlocks)
        dieWithError("Not enought memory for array of terrain blocks!");
    mBlocksX = blocksX;
    mBlocksY = blocksY;

    for (int row = 0; row < mBlocksY; ++row) {
        for (int column = 0; column < mBlocksX; ++column) {
            TerrainBlock& block = getBlock(column, row);
            block.left = column > 0 ? &getBlock(column - 1, row) : &block;
            block.right = column + 1 < mBlocksX ? &getBlock(column + 1, row) : &block;
            block.down = row > 0 ? &getBlock(column, row - 1) : &block;
            block.up = row + 1 < mBlocksY ? &getBlock(column, row + 1) : &block;
        }
    }
}

void TerrainGeoMipMap::NodeDelegate::computeBounds(Tree& tree, int depth, int index)
{
    Node& node = tree.getNode(depth, index);
    const float cells = kBlockCells;
    node.centreX = cells * (node.x0 + node.x1) / 2.0f;
    node.halfX = cells * (node.x1 - node.x0) / 2.0f;
    node.centreY = cells * (node.y0 + node.y1) / 2.0f;
    node.halfY = cells * (node.y1 - node.y0) / 2.0f;

    float top = 0.0f;
    float bottom = 0.0f;
    if (node.leaf) {
        const BlockRect rect = mTerrain->getBlockRect(node.x0, node.y0);
        int lowest = 255;
        int highest = 0;
        for (int y = rect.y0; y < rect.y0 + rect.height; ++y) {
            for (int x = rect.x0; x < rect.x0 + rect.width; ++x) {
                const int sample = mTerrain->getSample(x, y);
                lowest = std::min(lowest, sample);
                highest = std::max(highest, sample);
            }
        }
        top = static_cast<float>(highest);
        bottom = static_cast<float>(lowest);
    } else {
        const Node& first = tree.getNode(depth + 1, 2 * index);
        const Node& second = tree.getNode(depth + 1, 2 * index + 1);
        top = std::max(first.centreZ + first.halfZ, second.centreZ + second.halfZ);
        bottom = std::min(first.centreZ - first.halfZ, second.centreZ - second.halfZ);
    }
    node.centreZ = (top + bottom) / 2.0f;
    node.halfZ = (top - bottom) / 2.0f;
}

// The largest vertical distance between the samples of a block and the surface its coarse
// squares at this step make, each square split along the same diagonal as the strips.
float TerrainGeoMipMap::blockError(const BlockRect& rect, int step) const
{
    double worst = 0.0;
    for (int squareY = rect.y0; squareY < rect.y0 + rect.height - step; squareY += step) {
        for (int squareX = rect.x0; squareX < rect.x0 + rect.width - step; squareX += step) {
            const double h00 = getSample(squareX, squareY);
            const double h10 = getSample(squareX + step, squareY);
            const double h01 = getSample(squareX, squareY + step);
            const double h11 = getSample(squareX + step, squareY + step);
            for (int y = squareY; y <= squareY + step; ++y) {
                const double u = double(y - squareY) / step;
                for (int x = squareX; x <= squareX + step; ++x) {
                    const double t = double(x - squareX) / step;
                    const double planar = t + u <= 1.0 ? h00 + t * (h10 - h00) + u * (h01 - h00)
                                                       : h11 + (1 - t) * (h01 - h11) + (1 - u) * (h10 - h11);
                    const double error = getSample(x, y) - planar;
                    if (std::fabs(error) > std::fabs(worst))
                        worst = error;
                }
            }
        }
    }
    return static_cast<float>(worst);
}

void TerrainGeoMipMap::computeThresholds(TerrainBlock& block, const BlockRect& rect, int screenHeight) const
{
    block.thresholds.reset(new float[kMaxLevel + 1]);
    block.thresholds[0] = 0.0f;
    const float scale = screenErrorScale(screenHeight);
    for (int level = 1; level <= kMaxLevel; ++level) {
        const int step = 1 << level;
        // A step wider than the block (grids of fewer than 33 samples a side) would draw
        // nothing, so that level is never chosen.
        if (step > rect.width - 1 || step > rect.height - 1) {
            block.thresholds[level] = std::numeric_limits<float>::infinity();
            continue;
        }
        const float distance =
            std::fabs(static_cast<float>(mHeightScale) * blockError(rect, step) * scale);
        block.thresholds[level] = distance * distance;
    }
    block.level = 0;
}

void TerrainGeoMipMap::build()
{
    buildForScreenHeight(currentScreenHeight());
}

void TerrainGeoMipMap::buildForScreenHeight(int screenHeight)
{
    createBlocks();
    mTree.build(0, 0, mBlocksX, mBlocksY);
    for (int row = 0; row < mBlocksY; ++row) {
        for (int column = 0; column < mBlocksX; ++column)
            computeThresholds(getBlock(column, row), getBlockRect(column, row), screenHeight);
    }
    mTreeBuilt = !mTree.isEmpty();
    mStale = true;
}

// ---------------------------------------------------------------- level choice

void TerrainGeoMipMap::chooseLevels(const GLVector3<double>& eye, const BoxTest& testBox)
{
    mViewer = GLVector3<double>(eye.x * mInvSpacingX, eye.y * mInvSpacingY, eye.z * mInvHeightScale);
    // Before build there are no blocks to choose for.
    if (!mTreeBuilt) {
        mStale = true;
        return;
    }
    chooseNodeLevels(0, 0, testBox);
    mStale = false;
}

void TerrainGeoMipMap::chooseNodeLevels(int depth, int index, const BoxTest& testBox)
{
    Node& node = mTree.getNode(depth, index);
    node.visibility = testBox(GLVector3<double>(node.halfX, node.halfY, node.halfZ),
                              GLVector3<double>(node.centreX, node.centreY, node.centreZ));
    if (node.visibility == 2 && !node.leaf) {
        chooseNodeLevels(depth + 1, 2 * index, testBox);
        chooseNodeLevels(depth + 1, 2 * index + 1, testBox);
        return;
    }
    // Blocks out of view get their levels too: they decide the seams of visible neighbours.
    for (int row = node.y0; row < node.y1; ++row) {
        for (int column = node.x0; column < node.x1; ++column)
            chooseBlockLevel(column, row);
    }
}

void TerrainGeoMipMap::chooseBlockLevel(int column, int row)
{
    TerrainBlock& block = getBlock(column, row);
    if (mFullDetail || !block.thresholds) {
        block.level = 0;
        return;
    }
    const BlockRect rect = getBlockRect(column, row);
    const float centreX = rect.x0 + rect.width * 0.5f;
    const float centreY = rect.y0 + rect.height * 0.5f;
    const double dx = mViewer.x - centreX;
    const double dy = mViewer.y - centreY;
    const double reach = (dy * dy + dx * dx) * 64.0;
    int level = kMaxLevel;
    while (level > 0 && !(block.thresholds[level] <= reach))
        --level;
    block.level = level;
}

// ---------------------------------------------------------------- primitives

void TerrainGeoMipMap::vertexAt(TerrainPrimitiveSink& sink, int x, int y) const
{
    sink.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(getSample(x, y)));
}

void TerrainGeoMipMap::emitTerrain(TerrainPrimitiveSink& sink) const
{
    if (!mBlocks)
        return;
    if (mTreeBuilt && !mStale) {
        emitNode(0, 0, sink);
        return;
    }
    // Levels not chosen yet: every block as it stands, without culling or skirts.
    for (int row = 0; row < mBlocksY; ++row) {
        for (int column = 0; column < mBlocksX; ++column)
            drawBlock(getBlock(column, row), getBlockRect(column, row), sink);
    }
}

void TerrainGeoMipMap::emitNode(int depth, int index, TerrainPrimitiveSink& sink) const
{
    const Node& node = mTree.getNode(depth, index);
    if (node.visibility == 0)
        return;
    if (node.visibility == 2 && !node.leaf) {
        emitNode(depth + 1, 2 * index, sink);
        emitNode(depth + 1, 2 * index + 1, sink);
        return;
    }
    for (int row = node.y0; row < node.y1; ++row) {
        for (int column = node.x0; column < node.x1; ++column) {
            const BlockRect rect = getBlockRect(column, row);
            drawBlock(getBlock(column, row), rect, sink);
            emitSkirts(column, row, rect, getBlock(column, row).level, sink);
        }
    }
}

namespace {

// One edge of a block that meets a coarser neighbour. The seam uses every N-th sample of
// the edge, as the neighbour does, and joins them to the block's own samples on the line
// one step inside.
struct Seam {
    bool alongX;       // the edge runs along x (bottom and top) or along y (left and right)
    int edge;          // the edge line's fixed coordinate
    int inner;         // the inner line's fixed coordinate
    int first;         // first and last coordinate along the edge
    int last;
    int neighbourStep; // N
    bool cutStart;
    bool cutEnd;
    bool kindA;
};

class SeamWriter {
public:
    SeamWriter(const TerrainBase& terrain, TerrainPrimitiveSink& sink, int step)
        : mTerrain(terrain), mSink(sink), mStep(step)
    {
    }

    void write(const Seam& seam)
    {
        int first = seam.first;
        int last = seam.last;
        const int n = seam.neighbourStep;
        const int limit = seam.cutEnd ? last - mStep : last;
        if (seam.cutStart) {
            fan(seam, first, first + n, first + mStep, std::min(first + n, limit));
            first += n;
        }
        if (seam.cutEnd && first != last) {
            fan(seam, last - n, last, last - n, limit);
            last -= n;
        }
        for (int c = first; c < last; c += n)
            fan(seam, c, c + n, c, c + n);
    }

private:
    void point(const Seam& seam, int line, int along)
    {
        const int x = seam.alongX ? along : line;
        const int y = seam.alongX ? line : along;
        mSink.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(mTerrain.getSample(x, y)));
    }

    // Edge samples low and high, inner samples from innerLow to innerHigh at the block's step.
    void fan(const Seam& seam, int low, int high, int innerLow, int innerHigh)
    {
        mSink.begin(TerrainPrimitiveSink::Primitive::TriangleFan);
        if (seam.kindA) {
            point(seam, seam.edge, low);
            point(seam, seam.edge, high);
            for (int c = innerHigh; c >= innerLow; c -= mStep)
                point(seam, seam.inner, c);
        } else {
            for (int c = innerLow; c <= innerHigh; c += mStep)
                point(seam, seam.inner, c);
            point(seam, seam.edge, high);
            point(seam, seam.edge, low);
        }
        mSink.end();
    }

    const TerrainBase& mTerrain;
    TerrainPrimitiveSink& mSink;
    int mStep;
};

} // namespace

void TerrainGeoMipMap::drawBlock(const TerrainBlock& block, const BlockRect& rect, TerrainPrimitiveSink& sink) const
{
    const int step = 1 << block.level;
    if (step > rect.width || step > rect.height)
        return;
    const auto coarser = [step](const TerrainBlock* neighbour) { return (1 << neighbour->level) > step; };
    const bool left = coarser(block.left);
    const bool down = coarser(block.down);
    const bool right = coarser(block.right);
    const bool up = coarser(block.up);

    int x0 = rect.x0;
    int y0 = rect.y0;
    int xl = rect.x0 + rect.width - 1;
    int yl = rect.y0 + rect.height - 1;
    SeamWriter seams(*this, sink, step);
    if (left) {
        seams.write({false, rect.x0, rect.x0 + step, rect.y0, yl, 1 << block.left->level, down, up, false});
        x0 += step;
    }
    if (down) {
        seams.write({true, rect.y0, rect.y0 + step, rect.x0, xl, 1 << block.down->level, left, right, true});
        y0 += step;
    }
    if (right) {
        const int edge = rect.x0 + rect.width - 1;
        seams.write({false, edge, edge - step, rect.y0, yl, 1 << block.right->level, down, up, true});
        xl -= step;
    }
    if (up) {
        const int edge = rect.y0 + rect.height - 1;
        seams.write({true, edge, edge - step, rect.x0, rect.x0 + rect.width - 1, 1 << block.up->level, left, right,
                     false});
        yl -= step;
    }
    emitInterior(x0, y0, xl, yl, step, sink);
}

// The strips are wound clockwise seen from above, so they are drawn with the front faces
// culled instead of the back faces.
void TerrainGeoMipMap::emitInterior(int x0, int y0, int xl, int yl, int step, TerrainPrimitiveSink& sink) const
{
    sink.cullFrontFaces(true);
    for (int r = y0; r <= yl - step; r += step) {
        sink.begin(Primitive::TriangleStrip);
        vertexAt(sink, x0, r);
        vertexAt(sink, x0, r + step);
        for (int x = x0; x <= xl - step;) {
            x += step;
            vertexAt(sink, x, r);
            vertexAt(sink, x, r + step);
        }
        sink.end();
    }
    sink.cullFrontFaces(false);
}

// Skirts hang 50 world units outwards and down to world height -100 from the border of the
// grid, so that the terrain's edge is never seen as a hole.
// A skirt steps along the border at the block's own step, so that its top edge is the edge
// the block draws there: stepping at every sample would zig-zag above and below that edge,
// leaving slits to the sky and fringes, and cost triangles nobody sees.
void TerrainGeoMipMap::emitSkirts(int column, int row, const BlockRect& rect, int level,
                                  TerrainPrimitiveSink& sink) const
{
    const bool firstRow = row == 0;
    const bool lastRow = row == mBlocksY - 1;
    const bool firstColumn = column == 0;
    const bool lastColumn = column == mBlocksX - 1;
    if (!firstRow && !lastRow && !firstColumn && !lastColumn)
        return;
    const float kx = static_cast<float>(50.0 * mInvSpacingX);
    const float ky = static_cast<float>(50.0 * mInvSpacingY);
    const float zs = static_cast<float>(-100.0 * mInvHeightScale);
    const int xl = rect.x0 + rect.width - 1;
    const int yl = rect.y0 + rect.height - 1;
    const auto h = [this](int x, int y) { return static_cast<float>(getSample(x, y)); };
    int step = 1 << std::max(0, level);
    step = std::max(1, std::min({step, rect.width - 1, rect.height - 1}));
    sink.skirts(true);

    if (firstRow) {
        sink.begin(Primitive::TriangleStrip);
        for (int x = rect.x0; x <= xl; x += step) {
            sink.vertex(float(x), 0.0f, h(x, 0));
            sink.vertex(float(x), -ky, zs);
        }
        sink.end();
    }
    if (lastRow) {
        sink.begin(Primitive::TriangleStrip);
        for (int x = xl; x >= rect.x0; x -= step) {
            sink.vertex(float(x), float(yl), h(x, yl));
            sink.vertex(float(x), yl + ky, zs);
        }
        sink.end();
    }
    if (firstColumn) {
        sink.begin(Primitive::TriangleStrip);
        for (int y = yl; y >= rect.y0; y -= step) {
            sink.vertex(0.0f, float(y), h(0, y));
            sink.vertex(-kx, float(y), zs);
        }
        sink.end();
    }
    if (lastColumn) {
        sink.begin(Primitive::TriangleStrip);
        for (int y = rect.y0; y <= yl; y += step) {
            sink.vertex(float(xl), float(y), h(xl, y));
            sink.vertex(xl + kx, float(y), zs);
        }
        sink.end();
    }

    const bool corners[4] = {firstRow && firstColumn, firstRow && lastColumn, lastRow && firstColumn,
                             lastRow && lastColumn};
    if (!(corners[0] || corners[1] || corners[2] || corners[3])) {
        sink.skirts(false);
        return;
    }
    sink.begin(Primitive::Triangles);
    if (corners[0]) {
        sink.vertex(0.0f, 0.0f, h(0, 0));
        sink.vertex(-kx, 0.0f, zs);
        sink.vertex(0.0f, -ky, zs);
    }
    if (corners[1]) {
        sink.vertex(float(xl), 0.0f, h(xl, 0));
        sink.vertex(float(xl), -ky, zs);
        sink.vertex(xl + kx, 0.0f, zs);
    }
    if (corners[2]) {
        sink.vertex(0.0f, float(yl), h(0, yl));
        sink.vertex(0.0f, yl + ky, zs);
        sink.vertex(-kx, float(yl), zs);
    }
    if (corners[3]) {
        sink.vertex(float(xl), float(yl), h(xl, yl));
        sink.vertex(xl + kx, float(yl), zs);
        sink.vertex(float(xl), yl + ky, zs);
    }
    sink.end();
    sink.skirts(false);
}
