// The render queue: which pass a part goes to, the matrix and winding it is drawn with, and
// the order of the passes.

#include "client/GLContext.h"
#include "client/render/GraphicalRepresentation.h"
#include "client/render/Material.h"
#include "client/render/OuterFogRenderer.h"
#include "client/render/RenderQueue.h"
#include "model/HierarchyNode.h"
#include "model/Model.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands for a display list: records the parts in the order they are drawn.
class RecordingRepresentation : public gobj::GraphicalRepresentation {
public:
    // The list is held by reference and shared by the parts of a scene, which puts their draws in
    // one sequence. The scene must outlive any drawing, so the tests declare it before the model
    // and the queue.
    RecordingRepresentation(std::string name, std::vector<std::string>& drawn)
        : mName(std::move(name))
        , mDrawn(drawn)
    {
    }
    bool compile(gobj::GeometryObject*, hna::Material*) override { return true; }
    bool isValid() override { return true; }
    void release() override {}
    void draw() override
    {
        // Glowing (translucent) parts are drawn unlit and added to the picture: "+" marks a
        // part drawn that way.
        GLint destination = 0;
        glGetIntegerv(GL_BLEND_DST, &destination);
        // All three states must hold. A destination factor of GL_ONE keeps the whole picture
        // behind and adds the part to it, unlike ordinary blending, which would not earn the "+".
        const bool glowing = !glIsEnabled(GL_LIGHTING) && glIsEnabled(GL_BLEND) && destination == GL_ONE;
        mDrawn.push_back(mName + (glowing ? "+" : ""));
    }
    const std::string& name() const { return mName; }

private:
    std::string mName;
    std::vector<std::string>& mDrawn;
};

// Node builders of a small test tree; every node has a drawable box.
struct Scene {
    std::vector<std::string> drawn;

    // A kind below zero leaves the node without any material, which is a different case from a
    // material of kind hna::kOpaque. The node is returned bare, for the caller to hang into the
    // tree with addChild or setRoot.
    HierarchyNode* node(const std::string& name, const GLMatrix<double>& nodeMatrix = GLMatrix<double>(),
                        const GLMatrix<double>& objectMatrix = GLMatrix<double>(), int kind = -1)
    {
        HierarchyNode* const result = new HierarchyNode();
        result->setName(name);
        gobj::Box* const box = new gobj::Box(1, 1, 1);
        box->setGraphicalRepresentation(new RecordingRepresentation(name, drawn));
        result->setGeometryObject(RefCounterPtr<gobj::GeometryObject>(box));
        // The first matrix also moves the node's children, the second only the node's own part;
        // the tests below rely on that difference.
        result->setTransformation(CountedPtr<hna::Transformation>(new hna::Transformation(nodeMatrix, objectMatrix)));
        if (kind >= 0) {
            hna::Material* const material = new hna::Material(name);
            material->setTransparencyKind(kind);
            result->setMaterial(CountedPtr<hna::Attribute>(material));
        }
        return result;
    }
};

// A scale of -1 along one axis has a negative determinant, so it turns counterclockwise triangles
// into clockwise ones.
const GLMatrix<double> kMirrorX = GLMatrix<double>::scaling(-1, 1, 1);

// The name of each queued part with its front face, in queue order.
std::vector<std::pair<std::string, GLenum>> faces(const std::vector<RenderItem>& items)
{
    std::vector<std::pair<std::string, GLenum>> result;
    for (const RenderItem& item : items) {
        // The cast is unchecked and holds only because Scene::node gives each box a
        // RecordingRepresentation; items from another source must not be passed in.
        const auto* const part = static_cast<RecordingRepresentation*>(item.geometry->getGraphicalRepresentation());
        result.emplace_back(part->name(), item.frontFace);
    }
    return result;
}

} // namespace

TEST(QueueInserter, MirroringNodeMatricesReverseTheirSubtreeAndObjectMatricesOnlyTheirPart)
{
    Scene scene;
    Model model;
    HierarchyNode* const root = scene.node("root");
    HierarchyNode* const mirrored = scene.node("mirrored", kMirrorX);
    HierarchyNode* const mirroredChild = scene.node("mirrored_child");
    // Two mirrors cancel for the part itself, -1 times -1, so its front stays GL_CCW. Its child
    // inherits only the node matrix and gets GL_CW.
    HierarchyNode* const both = scene.node("both", kMirrorX, kMirrorX);
    HierarchyNode* const bothChild = scene.node("both_child");
    HierarchyNode* const objectOnly = scene.node("object_only", GLMatrix<double>(), kMirrorX);
    HierarchyNode* const objectOnlyChild = scene.node("object_only_child");
    // Comes after the mirrored subtrees, so a winding that was not set back on leaving them would
    // show here.
    HierarchyNode* const sibling = scene.node("sibling");
    mirrored->addChild(mirroredChild);
    both->addChild(bothChild);
    objectOnly->addChild(objectOnlyChild);
    root->addChild(mirrored);
    root->addChild(both);
    root->addChild(objectOnly);
    root->addChild(sibling);
    model.setRoot(root);

    CountedPtr<RenderQueue> queue(new RenderQueue());
    QueueInserter inserter(queue);
    QueueInserter::queueModel(GLQuaternion(), &model, inserter, GLVector3<double>());

    const std::vector<std::pair<std::string, GLenum>> expected = {
        {"root", GL_CCW},      {"mirrored", GL_CW},     {"mirrored_child", GL_CW},     {"both", GL_CCW},
        {"both_child", GL_CW}, {"object_only", GL_CW}, {"object_only_child", GL_CCW}, {"sibling", GL_CCW},
    };
    // The comparison includes the order: a node before its children, and children in the order
    // they were added. Without a material, all the parts land in the opaque pass.
    EXPECT_EQ(expected, faces(queue->getOpaque()));
}

TEST(QueueInserter, APartIsPlacedByTheEntityPoseThenTheNodeMatricesThenItsObjectMatrix)
{
    Scene scene;
    Model model;
    HierarchyNode* const root = scene.node("root", GLMatrix<double>::translation(1, 0, 0));
    root->addChild(scene.node("child", GLMatrix<double>::translation(0, 2, 0), GLMatrix<double>::translation(0, 0, 3)));
    model.setRoot(root);
    // Not renderable, so it must not be queued: two parts are expected from three nodes.
    HierarchyNode* const hidden = scene.node("hidden");
    hidden->setRenderable(false);
    root->addChild(hidden);

    CountedPtr<RenderQueue> queue(new RenderQueue());
    QueueInserter inserter(queue);
    // A quarter turn about z: x becomes y.
    const double half = std::sqrt(0.5);
    // The scalar part comes first. It and the z part are the cosine and sine of 45 degrees, half
    // the turn, hence a rotation by 90 degrees.
    QueueInserter::queueModel(GLQuaternion(half, 0, 0, half), &model, inserter, GLVector3<double>(10, 20, 30));

    ASSERT_EQ(2u, queue->getOpaque().size());
    // Index 1 is the child, as the root is queued first. Adding the position to the turned point
    // gives -2 + 10, 1 + 20 and 3 + 30. Moving before turning would give (-22, 11, 33) instead.
    const GLVector3<double> child = queue->getOpaque()[1].matrix.getTranslation();
    // (1, 2, 3) in the model turned to (-2, 1, 3), then moved.
    EXPECT_NEAR(8.0, child.x, 1e-9);
    EXPECT_NEAR(21.0, child.y, 1e-9);
    EXPECT_NEAR(33.0, child.z, 1e-9);
}

TEST(RenderQueue, PassesDrawOpaqueThenMaskedThenTranslucentFarthestFirstAndEndEmpty)
{
    // Both the queue's drawing and the recording part's state queries need a current context.
    ASSERT_TRUE(ensureGLContext());
    Scene scene;
    Model model;
    // The eye looks down -z from the origin; translucent parts further away have lower z.
    HierarchyNode* const root = scene.node("near_glass", GLMatrix<double>::translation(0, 0, -5), GLMatrix<double>(), hna::kTranslucent);
    root->addChild(scene.node("leaves", GLMatrix<double>(), GLMatrix<double>(), hna::kMasked));
    root->addChild(scene.node("far_glass", GLMatrix<double>::translation(0, 0, -20), GLMatrix<double>(), hna::kTranslucent));
    root->addChild(scene.node("hull"));
    root->addChild(scene.node("glass_between", GLMatrix<double>::translation(0, 0, -10), GLMatrix<double>(), hna::kTranslucent));
    root->addChild(scene.node("plain", GLMatrix<double>(), GLMatrix<double>(), hna::kOpaque));
    model.setRoot(root);

    CountedPtr<RenderQueue> queue(new RenderQueue());
    QueueInserter inserter(queue);
    QueueInserter::queueModel(GLQuaternion(), &model, inserter, GLVector3<double>());
    EXPECT_EQ(2u, queue->getOpaque().size());
    EXPECT_EQ(1u, queue->getAlphaTested().size());
    EXPECT_EQ(3u, queue->getTranslucent().size());

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Both are switched on beforehand so that the checks after the draw can tell whether the queue
    // put them back.
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    queue->draw();
    const std::vector<std::string> expected = {"hull",       "plain",          "leaves",
                                               "far_glass+", "glass_between+", "near_glass+"};
    EXPECT_EQ(expected, scene.drawn);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "the scene's lighting is back after the glowing parts";
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    // Starts as the wrong answer, so a query that stored nothing would fail the check. Depth
    // writes left off would also keep a later glClear from clearing the depth buffer.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(GL_TRUE, depthWrites);

    queue->clear();
    EXPECT_TRUE(queue->isEmpty());
}

// A material that writes when it is put on and taken off into the list the parts are drawn in.
class LoggingMaterial : public hna::Material {
public:
    // Given the same list as the parts, so switching and drawing appear in one sequence that can
    // be compared whole.
    LoggingMaterial(const std::string& name, std::vector<std::string>& log)
        : hna::Material(name)
        , mLog(log)
    {
    }
    void apply() override { mLog.push_back("on " + getName()); }
    void unapply() override { mLog.push_back("off " + getName()); }

private:
    std::vector<std::string>& mLog;
};

// Parts that share a material in a row keep it on between them; a part with another one, or
// with none, is drawn only after it came off, and nothing stays on after a pass.
TEST(RenderQueue, AMaterialStaysOnOnlyAcrossPartsInARowThatShareIt)
{
    // The materials below keep a reference to this scene's list, so the scene is declared first
    // and destroyed last.
    Scene scene;
    const CountedPtr<hna::Attribute> camo(new LoggingMaterial("camo", scene.drawn));
    const CountedPtr<hna::Attribute> track(new LoggingMaterial("track", scene.drawn));
    const auto part = [&](const std::string& name, const CountedPtr<hna::Attribute>& material) {
        HierarchyNode* const node = scene.node(name);
        // For the bare part the pointer is null and setMaterial is not called, so the node has no
        // material at all.
        if (material)
            node->setMaterial(material);
        return node;
    };
    Model model;
    HierarchyNode* const root = part("hull", camo);
    root->addChild(part("turret", camo));
    root->addChild(part("tracks", track));
    root->addChild(part("bare", CountedPtr<hna::Attribute>()));
    // Shares its material with the first two parts but follows one without any, so camo has to go
    // on a second time; the queue does not regroup the parts.
    root->addChild(part("gun", camo));
    model.setRoot(root);

    CountedPtr<RenderQueue> queue(new RenderQueue());
    QueueInserter inserter(queue);
    QueueInserter::queueModel(GLQuaternion(), &model, inserter, GLVector3<double>());
    ASSERT_TRUE(ensureGLContext());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    queue->draw();
    const std::vector<std::string> expected = {"on camo", "hull",   "turret", "off camo", "on track", "tracks",
                                               "off track", "bare", "on camo", "gun",    "off camo"};
    EXPECT_EQ(expected, scene.drawn);
}

TEST(OuterFog, EachRingLetsThroughTheFractionOfItsNumberOverTheNext)
{
    // The fraction climbs from 1/2 at ring 1 to 21/22 at ring 21 and stays below 1. Multiplied
    // from ring 1 up to ring n, the fractions come to 1/(n + 1).
    for (int ring = 1; ring <= 21; ++ring)
        EXPECT_FLOAT_EQ(static_cast<float>(ring) / (ring + 1.0f), OuterFogRenderer::ringAlpha(ring)) << ring;
}
