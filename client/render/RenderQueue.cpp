#include "client/render/RenderQueue.h"

#include "client/render/GraphicalRepresentation.h"
#include "client/render/Material.h"
#include "model/Model.h"

#include <algorithm>
#include <utility>

namespace {

GLenum toggled(GLenum frontFace)
{
    return frontFace == GL_CCW ? GL_CW : GL_CCW;
}

// The rotation of the unit quaternion with the position as translation.
GLMatrix<double> poseMatrix(const GLQuaternion& q, const GLVector3<double>& position)
{
    const double w = q.w;
    const double x = q.v.x;
    const double y = q.v.y;
    const double z = q.v.z;
    GLMatrix<double> m;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + z * w);
    m[2] = 2 * (x * z - y * w);
    m[4] = 2 * (x * y - z * w);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + x * w);
    m[8] = 2 * (x * z + y * w);
    m[9] = 2 * (y * z - x * w);
    m[10] = 1 - 2 * (x * x + y * y);
    m[3] = m[7] = m[11] = 0.0;
    m.setTranslation(position);
    m[15] = 1.0;
    return m;
}

bool drawable(const RenderItem& item)
{
    gobj::GraphicalRepresentation* const representation =
        item.geometry ? item.geometry->getGraphicalRepresentation() : nullptr;
    return representation && representation->isValid();
}

// Draws one item's geometry with its material already applied.
void drawGeometry(const RenderItem& item)
{
    glFrontFace(item.frontFace);
    glPushMatrix();
    glMultMatrixd(item.matrix.data());
    item.geometry->getGraphicalRepresentation()->draw();
    glPopMatrix();
}

// Items in queue order. A material stays applied from one item to the next that uses it
// too (a tank's parts mostly share theirs): taking it off and putting it on again between
// them would leave the same state, but each switch of texturing costs the renderer a fresh
// look-up of its shaders.
void drawPass(const std::vector<RenderItem>& items)
{
    glColor3f(1.0f, 1.0f, 1.0f);
    hna::Material* applied = nullptr;
    for (const RenderItem& item : items) {
        if (!drawable(item))
            continue;
        if (item.material != applied) {
            if (applied)
                applied->unapply();
            applied = item.material;
            if (applied)
                applied->apply();
        }
        drawGeometry(item);
    }
    if (applied)
        applied->unapply();
}

} // namespace

void drawRenderItem(const RenderItem& item)
{
    if (!drawable(item))
        return;
    if (item.material)
        item.material->apply();
    drawGeometry(item);
    if (item.material)
        item.material->unapply();
}

RenderQueue::RenderQueue()
{
    mOpaque.reserve(kReservedItems);
    mAlphaTested.reserve(kReservedItems);
    mTranslucent.reserve(kReservedItems);
}

void RenderQueue::insert(const RenderItem& item)
{
    const int kind = item.material ? item.material->getTransparencyKind() : hna::kOpaque;
    if (kind == hna::kMasked)
        mAlphaTested.push_back(item);
    else if (kind == hna::kTranslucent)
        mTranslucent.push_back(item);
    else
        mOpaque.push_back(item);
}

void RenderQueue::draw()
{
    drawSolid();
    drawTranslucent();
}

void RenderQueue::drawSolid()
{
    glEnable(GL_NORMALIZE);
    if (!mOpaque.empty())
        drawPass(mOpaque);
    if (!mAlphaTested.empty()) {
        glDisable(GL_CULL_FACE);
        glAlphaFunc(GL_GREATER, 0.5f);
        glEnable(GL_ALPHA_TEST);
        drawPass(mAlphaTested);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_CULL_FACE);
    }
    glDisable(GL_NORMALIZE);
    glFrontFace(GL_CCW);
}

void RenderQueue::drawTranslucent()
{
    if (mTranslucent.empty())
        return;
    glEnable(GL_NORMALIZE);
    // Back to front by the depth of each part's origin in eye space (more negative z is
    // farther), so that nearer parts blend over farther ones.
    GLMatrix<double> view;
    glGetDoublev(GL_MODELVIEW_MATRIX, view.data());
    std::vector<std::pair<double, const RenderItem*>> order;
    order.reserve(mTranslucent.size());
    for (const RenderItem& item : mTranslucent)
        order.emplace_back((view * item.matrix)[14], &item);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Translucent parts are the glowing ones (a rocket's flame): they give light rather than
    // take it, so they are drawn unlit, unfogged, and added to what lies behind them.
    const GLboolean lighting = glIsEnabled(GL_LIGHTING);
    const GLboolean fog = glIsEnabled(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glColor3f(1.0f, 1.0f, 1.0f);
    for (const auto& entry : order)
        drawRenderItem(*entry.second);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    if (fog)
        glEnable(GL_FOG);
    if (lighting)
        glEnable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    glFrontFace(GL_CCW);
}

void RenderQueue::clear()
{
    mOpaque.clear();
    mAlphaTested.clear();
    mTranslucent.clear();
}

QueueInserter::QueueInserter(const CountedPtr<RenderQueue>& queue)
    : mQueue(queue)
{
}

void QueueInserter::queueModel(const GLQuaternion& orientation, Model* model, QueueInserter& inserter,
                               const GLVector3<double>& position)
{
    if (!model || !model->getRoot())
        return;
    inserter.mCurrentFrontFace = GL_CCW;
    inserter.mCurrentMatrix = poseMatrix(orientation, position);
    model->getRoot()->accept(inserter);
}

void QueueInserter::visitHierarchyNode(HierarchyNode* node)
{
    const GLMatrix<double> saved = mCurrentMatrix;
    hna::Transformation* const transformation = node->getTransformation().get();
    const GLMatrix<double> matrix = transformation ? mCurrentMatrix * transformation->getNodeMatrix() : mCurrentMatrix;

    // A part is drawn reversed when exactly one of its matrices mirrors; its subtree is
    // reversed once more when its node matrix mirrors.
    const bool nodeMirrored = transformation && transformation->isNodeMirrored();
    const bool objectMirrored = transformation && transformation->isObjectMirrored();
    const GLenum savedFace = nodeMirrored ? mCurrentFrontFace : GL_CCW;
    if (nodeMirrored != objectMirrored)
        mCurrentFrontFace = toggled(mCurrentFrontFace);
    mCurrentMatrix = matrix;

    const RefCounterPtr<gobj::GeometryObject> geometry = node->getGeometryObject();
    if (node->isRenderable() && geometry && geometry->getGraphicalRepresentation()) {
        RenderItem item;
        item.matrix = transformation ? matrix * transformation->getObjectMatrix() : matrix;
        item.materialAttribute = node->getMaterial();
        MaterialObtainer obtainer;
        if (item.materialAttribute)
            item.materialAttribute->accept(obtainer);
        item.material = obtainer.getMaterial();
        item.frontFace = mCurrentFrontFace;
        item.geometry = geometry;
        mQueue->insert(item);
    }
    if (objectMirrored)
        mCurrentFrontFace = toggled(mCurrentFrontFace);

    node->visitChildren(*this);

    if (nodeMirrored)
        mCurrentFrontFace = savedFace;
    mCurrentMatrix = saved;
}
