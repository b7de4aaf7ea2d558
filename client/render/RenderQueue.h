#pragma once

#include "foundation/CountedPtr.h"
#include "foundation/GLMatrix.h"
#include "foundation/GLQuaternion.h"
#include "foundation/RefCounterPtr.h"
#include "model/Attribute.h"
#include "model/GeometryObject.h"
#include "model/HierarchyNode.h"

#include <GL/glew.h>

#include <vector>

class Model;

namespace hna {
class Material;
}

// One drawable part of a model as the scene draws it this frame.
struct RenderItem {
    GLMatrix<double> matrix; // the part's model matrix
    hna::Material* material = nullptr;
    GLenum frontFace = GL_CCW; // after the mirrorings above the part
    RefCounterPtr<gobj::GeometryObject> geometry;
    // Keeps the material alive while the item exists.
    CountedPtr<hna::Attribute> materialAttribute;
};

// The parts to draw this frame, sorted into passes by their material's transparency:
// opaque first, then alpha-tested (masked) with back faces visible, then translucent parts
// blended from back to front without writing depth, so that they hide nothing behind them
// that is drawn later and show what was drawn before.
class RenderQueue {
public:
    static constexpr int kReservedItems = 256;

    RenderQueue();

    void insert(const RenderItem& item);
    // All passes: drawSolid, then drawTranslucent.
    void draw();
    // The opaque and alpha-tested passes, which write depth: the scene draws them before the
    // sky, which then fills only the pixels they and the terrain left.
    void drawSolid();
    // The translucent pass; drawn after everything solid, which it must show through.
    void drawTranslucent();
    // Empties the queues; their storage stays for the next frame.
    void clear();

    const std::vector<RenderItem>& getOpaque() const { return mOpaque; }
    const std::vector<RenderItem>& getAlphaTested() const { return mAlphaTested; }
    const std::vector<RenderItem>& getTranslucent() const { return mTranslucent; }
    bool isEmpty() const { return mOpaque.empty() && mAlphaTested.empty() && mTranslucent.empty(); }
    size_t size() const { return mOpaque.size() + mAlphaTested.size() + mTranslucent.size(); }

private:
    std::vector<RenderItem> mOpaque;
    std::vector<RenderItem> mAlphaTested;
    std::vector<RenderItem> mTranslucent;
};

// Walks a model's tree and queues each drawable part with its matrix, material and winding.
class QueueInserter : public HierarchyNodeVisitor {
public:
    explicit QueueInserter(const CountedPtr<RenderQueue>& queue);

    void visitHierarchyNode(HierarchyNode* node) override;

    // Queues the model placed at the position with the orientation (unit quaternion).
    static void queueModel(const GLQuaternion& orientation, Model* model, QueueInserter& inserter,
                           const GLVector3<double>& position);

private:
    GLMatrix<double> mCurrentMatrix;
    CountedPtr<RenderQueue> mQueue;
    GLenum mCurrentFrontFace = GL_CCW;
};

// Draws one queued part: material, winding, matrix, its display list.
void drawRenderItem(const RenderItem& item);
