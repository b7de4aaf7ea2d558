/*
 * Loads model fixtures through ModelLoader and checks the node tree that comes out: names,
 * placements, flags, shapes and group membership. Each test owns the model it gets from load,
 * looks up nodes by name and compares their matrices or shapes. A LogCapture has to be created
 * before the load, since it receives only lines written while it lives. A file without a usable
 * model gives null and one error line, so these tests need no child process.
 */
#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/ModelLoader.h"
#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Takes ownership of the raw pointer from loadModel; a failed load stays null. The loader is
// destroyed on return, so the model has to be usable without it.
std::unique_ptr<Model> load(const std::string& fixtureName)
{
    ModelLoader loader;
    return std::unique_ptr<Model>(loader.loadModel(testsupport::fixture("models/" + fixtureName)));
}

// The first node of that name, depth first.
const HierarchyNode* findNode(const HierarchyNode* node, const std::string& name)
{
    // One return for two cases: a null start gives null, a match gives the node itself. Callers
    // therefore see null when the name does not occur.
    if (!node || node->getName() == name)
        return node;
    for (const HierarchyNode* child : node->getChildren()) {
        if (const HierarchyNode* found = findNode(child, name))
            return found;
    }
    return nullptr;
}

// Treats a node without a transformation as the identity. Tests that care about the difference ask
// getTransformation directly.
GLMatrix<double> nodeMatrix(const HierarchyNode& node)
{
    return node.getTransformation() ? node.getTransformation()->getNodeMatrix() : GLMatrix<double>();
}

} // namespace

TEST(ModelLoader, ReadsTheTreeWithNamesFlagsAndPlacements)
{
    LogCapture log;
    const std::unique_ptr<Model> model = load("parts.xml");
    ASSERT_TRUE(model);
    // The streamed text is evaluated only when the check fails, so element 0 is not touched while
    // the list is empty.
    EXPECT_TRUE(log.problems().empty()) << log.problems()[0];

    const HierarchyNode* const root = model->getRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getName(), "root");
    ASSERT_EQ(root->getChildren().size(), 6u);
    const char* const childNames[] = {"ball", "flat", "unit", "default ball", "mesh", ""};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(root->getChildren()[i]->getName(), childNames[i]);
        EXPECT_EQ(root->getChildren()[i]->getParent(), root);
    }

    // Written as on paper, kept in column order: the translation lands in 12, 13, 14.
    EXPECT_EQ(nodeMatrix(*root), GLMatrix<double>::translation(5, 6, 7));

    // Only two rows given: rows 3 and 4 stay those of the identity.
    GLMatrix<double> twoRows;
    // A quarter turn about z with a move by (1, 2, 0). Cells that are not set here keep their
    // identity values.
    twoRows.at(0, 0) = 0;
    twoRows.at(0, 1) = -1;
    twoRows.at(0, 3) = 1;
    twoRows.at(1, 0) = 1;
    twoRows.at(1, 1) = 0;
    twoRows.at(1, 3) = 2;
    const HierarchyNode* const ball = findNode(root, "ball");
    EXPECT_EQ(nodeMatrix(*ball), twoRows);
    // The index is column * 4 + row: row 0, column 1 is element 4, and row 1, column 3 is element
    // 13.
    EXPECT_EQ(twoRows[4], -1);
    EXPECT_EQ(twoRows[13], 2);

    // A transformation may exist without a matrix: this node keeps the identity and still carries
    // its mirror flag, whereas "unit" has no transformation at all.
    const HierarchyNode* const flat = findNode(root, "flat");
    ASSERT_TRUE(flat->getTransformation());
    EXPECT_EQ(flat->getTransformation()->getNodeMatrix(), GLMatrix<double>()) << "missing node_transform";
    EXPECT_TRUE(flat->getTransformation()->isObjectMirrored());
    EXPECT_FALSE(flat->getTransformation()->isNodeMirrored());
    EXPECT_FALSE(findNode(root, "unit")->getTransformation());

    // Only exactly "false" hides a node.
    EXPECT_TRUE(root->isRenderable());
    EXPECT_TRUE(ball->isRenderable()) << "renderable=\"no\"";
    EXPECT_FALSE(flat->isRenderable());
}

TEST(ModelLoader, ReadsShapeSizesWithTheirDefaults)
{
    const std::unique_ptr<Model> model = load("parts.xml");
    ASSERT_TRUE(model);
    struct Case {
        const char* node;
        double width, length, height;
    };
    const Case boxes[] = {
        {"root", 2, 4, 6},
        {"flat", 0, 3, 2.5}, // "abc" reads as 0, "2.5cm" as 2.5
        {"unit", 1, 1, 1},   // no size elements at all
    };
    for (const Case& c : boxes) {
        // The cast gives null both for a node without a shape and for one of another kind, so the
        // assertion below covers the two.
        const auto* const box = dynamic_cast<const gobj::Box*>(findNode(model->getRoot(), c.node)->getGeometryObject().get());
        ASSERT_TRUE(box) << c.node;
        // Exact comparison works because sizes such as 2.5 and 0.5 have exact binary values.
        EXPECT_EQ(box->getWidth(), c.width) << c.node;
        EXPECT_EQ(box->getLength(), c.length) << c.node;
        EXPECT_EQ(box->getHeight(), c.height) << c.node;
    }
    const struct {
        const char* node;
        double radius;
    } spheres[] = {{"ball", 0.5}, {"default ball", 1.0}}; // id " 5th" reads as 5
    for (const auto& c : spheres) {
        const auto* const sphere = dynamic_cast<const gobj::Sphere*>(findNode(model->getRoot(), c.node)->getGeometryObject().get());
        ASSERT_TRUE(sphere) << c.node;
        EXPECT_EQ(sphere->getRadius(), c.radius);
    }
    // The server reads no meshes, and unknown ids and kinds give no shape.
    EXPECT_FALSE(findNode(model->getRoot(), "mesh")->getGeometryObject());
    // Reached by position, because this node has an empty name.
    EXPECT_FALSE(model->getRoot()->getChildren()[5]->getGeometryObject());
}

TEST(ModelLoader, GroupMembershipFollowsTheParentAndWarnsOtherwise)
{
    LogCapture log;
    const std::unique_ptr<Model> model = load("groups.xml");
    ASSERT_TRUE(model);
    // countContaining searches for plain text, so the brackets in the message need no escaping,
    // unlike in a death test pattern.
    const std::string warning = "Wrong model (" + testsupport::fixture("models/groups.xml") + ") - bad node membership! (flag ignored)";
    EXPECT_EQ(log.countContaining(warning), 2) << "the root and the stray node";

    const HierarchyNode* const root = model->getRoot();
    // The head starts the group but does not count as its own member.
    const HierarchyNode* const head = findNode(root, "rigid_geom");
    EXPECT_FALSE(root->isGroupMember());
    EXPECT_TRUE(head->isGroupHead());
    EXPECT_FALSE(head->isGroupMember());
    for (const char* name : {"part", "subpart"}) {
        const HierarchyNode* const member = findNode(root, name);
        EXPECT_TRUE(member->isGroupMember()) << name;
        EXPECT_EQ(member->getGroupHead(), head) << name;
    }
    // The stray node asks for membership as well, but the flag is dropped and no head is recorded,
    // so it behaves like an ordinary node.
    EXPECT_FALSE(findNode(root, "stray")->isGroupMember());
    EXPECT_FALSE(findNode(root, "stray")->getGroupHead());
}

TEST(ModelLoader, FilesThatHoldNoModelGiveNullAndTheErrorLine)
{
    for (const char* name : {"broken.xml", "no_hierarchy.xml", "missing.xml"}) {
        // A fresh capture for each file: the counts start at zero, and the previous sink is back
        // before the next round.
        LogCapture log;
        EXPECT_FALSE(load(name)) << name;
        const std::string error =
            "Unable to load " + testsupport::fixture(std::string("models/") + name) + " Probably file not exist or isn't a valid XML file";
        // Must hold before element 0 is read below.
        ASSERT_EQ(log.problems().size(), 1u) << name;
        // problems() returns warnings as well as errors; the prefix shows that this line is an
        // error.
        EXPECT_EQ(log.problems()[0].rfind("E ", 0), 0u);
        EXPECT_EQ(log.countContaining(error), 1) << name;
    }
}
