#pragma once

#include <vector>

// A binary tree over a rectangle of cells, each node split in two along its longer side
// until a node covers one cell. Level k holds 2^k node slots; the children of node i of
// level k are nodes 2i and 2i + 1 of level k + 1. Node is a record with the fields leaf,
// x0, y0, x1 and y1 (half-open ranges of cells); the delegate computes each node's bounds
// once its children are complete.
template <typename Node>
class HierarchyTree {
public:
    class NodeDelegate {
    public:
        virtual ~NodeDelegate() = default;
        virtual void computeBounds(HierarchyTree& tree, int depth, int index) = 0;
    };

    explicit HierarchyTree(NodeDelegate* delegate) : mDelegate(delegate) {}

    void build(int x0, int y0, int x1, int y1)
    {
        mLevels.clear();
        if (x1 <= x0 || y1 <= y0)
            return;
        buildRegion(0, 0, x0, y0, x1, y1);
    }

    bool isEmpty() const { return mLevels.empty(); }
    int getDepthCount() const { return static_cast<int>(mLevels.size()); }
    Node& getNode(int depth, int index) { return mLevels[depth][index]; }
    const Node& getNode(int depth, int index) const { return mLevels[depth][index]; }

private:
    void buildRegion(int depth, int index, int x0, int y0, int x1, int y1)
    {
        while (static_cast<int>(mLevels.size()) <= depth)
            mLevels.emplace_back(size_t(1) << mLevels.size());

        const bool splitY = (x1 - x0) < (y1 - y0);
        const int extent = splitY ? y1 - y0 : x1 - x0;
        const bool leaf = extent == 1;
        if (!leaf) {
            // The first child takes the first half, rounded down; the second the rest.
            const int half = extent / 2;
            if (splitY) {
                buildRegion(depth + 1, 2 * index, x0, y0, x1, y0 + half);
                buildRegion(depth + 1, 2 * index + 1, x0, y0 + half, x1, y1);
            } else {
                buildRegion(depth + 1, 2 * index, x0, y0, x0 + half, y1);
                buildRegion(depth + 1, 2 * index + 1, x0 + half, y0, x1, y1);
            }
        }
        Node& node = mLevels[depth][index];
        node.leaf = leaf;
        node.x0 = x0;
        node.y0 = y0;
        node.x1 = x1;
        node.y1 = y1;
        if (mDelegate)
            mDelegate->computeBounds(*this, depth, index);
    }

    NodeDelegate* mDelegate;
    std::vector<std::vector<Node>> mLevels;
};
