#pragma once

#include "client/render/Frustum.h"
#include "client/render/HierarchyTree.h"
#include "client/render/VisualTerrain.h"

#include <functional>
#include <memory>
#include <vector>

// Receives the terrain's primitives in heightmap units (x, y in samples, z in height bytes):
// OpenGL when drawing, a counter or a recorder in the benchmark and the tests.
class TerrainPrimitiveSink {
public:
    enum class Primitive { TriangleStrip, TriangleFan, Triangles };

    virtual ~TerrainPrimitiveSink() = default;
    virtual void begin(Primitive primitive) = 0;
    virtual void vertex(float x, float y, float z) = 0;
    virtual void end() = 0;
    // The interior strips are wound the other way round from the seams and skirts.
    virtual void cullFrontFaces(bool front) {}
    // The primitives that follow hang as skirts outside the map (true) or are ground again
    // (false): a skirt is a vertical face and needs its own texturing.
    virtual void skirts(bool on) {}
};

// Height in pixels of the client's window, which the level thresholds are measured for; 0
// without a window.
int currentScreenHeight();

// The geomipmapped terrain: the heightmap cut into blocks of 33 x 33 samples, each drawn
// every frame at the coarsest step whose error stays below a screen-space threshold at the
// viewer's distance. Seams close the joins to coarser neighbours, skirts hang from the
// border, and a tree over the blocks culls them against the view frustum.
class TerrainGeoMipMap : public VisualTerrain {
public:
    // A block spans 2^kBlockShift cells; its coarsest level draws it as two triangles.
    static constexpr int kBlockShift = 5;
    static constexpr int kMaxLevel = kBlockShift;
    static constexpr int kBlockCells = 1 << kBlockShift;

    struct TerrainBlock {
        // Step 2^level samples.
        int level = 0;
        // Squared screen error per level; level 0 is always 0. Empty until build.
        std::unique_ptr<float[]> thresholds;
        // At the border of the grid a block is its own missing neighbour.
        TerrainBlock* left = nullptr;
        TerrainBlock* right = nullptr;
        TerrainBlock* down = nullptr;
        TerrainBlock* up = nullptr;
    };

    // The samples of one block; neighbouring blocks share their edge samples.
    struct BlockRect {
        int x0 = 0;
        int y0 = 0;
        int width = 0;
        int height = 0;
    };

    struct Node {
        bool leaf = false;
        // Half-open ranges of block columns and rows.
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        // 0 outside the frustum, 1 inside, 2 intersecting.
        int visibility = 1;
        // Bounding box in heightmap units.
        float centreX = 0, centreY = 0, centreZ = 0;
        float halfX = 0, halfY = 0, halfZ = 0;
    };

    using Tree = HierarchyTree<Node>;

    class NodeDelegate : public Tree::NodeDelegate {
    public:
        explicit NodeDelegate(TerrainGeoMipMap* terrain) : mTerrain(terrain) {}
        void computeBounds(Tree& tree, int depth, int index) override;

    private:
        TerrainGeoMipMap* mTerrain;
    };

    // Tests a box (half sizes, centre; heightmap units) against the view: 0 outside, 1
    // inside, 2 intersecting.
    using BoxTest = std::function<int(const GLVector3<double>& half, const GLVector3<double>& centre)>;

    TerrainGeoMipMap();
    ~TerrainGeoMipMap() override;

    void render() override;
    void update(const Camera& camera) override;
    void build() override;

    // build for a screen of the given height in pixels (the thresholds depend on it).
    void buildForScreenHeight(int screenHeight);
    // The level choice of update from a viewer position in world units and a box test in
    // heightmap units.
    void chooseLevels(const GLVector3<double>& eye, const BoxTest& testBox);
    // Everything render draws, sent to a sink instead of OpenGL.
    void emitTerrain(TerrainPrimitiveSink& sink) const;
    // Draws one block at its current level, with the seams towards coarser neighbours.
    void drawBlock(const TerrainBlock& block, const BlockRect& rect, TerrainPrimitiveSink& sink) const;

    // With full detail forced, every block is drawn at level 0 (for comparisons).
    void setFullDetail(bool full) { mFullDetail = full; }

    int getBlocksX() const { return mBlocksX; }
    int getBlocksY() const { return mBlocksY; }
    TerrainBlock& getBlock(int column, int row) { return mBlocks[row * mBlocksX + column]; }
    const TerrainBlock& getBlock(int column, int row) const { return mBlocks[row * mBlocksX + column]; }
    BlockRect getBlockRect(int column, int row) const;
    const Tree& getTree() const { return mTree; }
    // True once an update after build chose the levels: drawing then culls and adds skirts.
    bool levelsAreCurrent() const { return !mStale; }

private:
    void createBlocks();
    void computeThresholds(TerrainBlock& block, const BlockRect& rect, int screenHeight) const;
    float blockError(const BlockRect& rect, int step) const;
    void chooseNodeLevels(int depth, int index, const BoxTest& testBox);
    void chooseBlockLevel(int column, int row);
    void emitNode(int depth, int index, TerrainPrimitiveSink& sink) const;
    void emitInterior(int x0, int y0, int xl, int yl, int step, TerrainPrimitiveSink& sink) const;
    void emitSkirts(int column, int row, const BlockRect& rect, int level, TerrainPrimitiveSink& sink) const;

public:
    // A skirt primitive kept aside while the ground is drawn: its OpenGL mode and vertices
    // (x, y, z in turn, heightmap units).
    struct SkirtShape {
        unsigned int mode = 0;
        std::vector<float> vertices;
    };

private:
    void drawSkirts(const std::vector<SkirtShape>& shapes) const;
    void vertexAt(TerrainPrimitiveSink& sink, int x, int y) const;

    std::unique_ptr<TerrainBlock[]> mBlocks;
    int mBlocksX = 0;
    int mBlocksY = 0;
    NodeDelegate mNodeDelegate;
    Tree mTree;
    // In heightmap units, as the last update saw them.
    GLVector3<double> mViewer;
    Frustum mLocalFrustum;
    bool mTreeBuilt = false;
    bool mStale = true;
    bool mFullDetail = false;
};
