/*
 * Builds small node trees by hand and checks what happens to them when they are cloned, plainly
 * copied, measured or searched for a muzzle. The trees are raw pointers linked through a helper,
 * and ownership is followed from outside, by counting live attributes and reading reference counts
 * before and after a deletion. The geometry tests use small round offsets, so that each expected
 * position can be added up by hand along the path from the root.
 */
#include "model/HierarchyNode.h"
#include "model/Model.h"
#include "model/WepObtainer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Attributes that count how many of them exist, so that a test sees copies and deletions.
class CountedAttribute : public hna::Attribute {
public:
    // The flag decides the answer of isShared(), which is what tells a tree clone whether to reuse
    // this attribute or to call clone() on it.
    explicit CountedAttribute(bool shared)
        : mShared(shared)
    {
        ++sAlive;
    }
    // Copies have to be counted here as well, because clone() goes through this constructor.
    // Without it the destructor of a clone would lower a count that had not been raised, and leaks
    // could hide behind the difference.
    CountedAttribute(const CountedAttribute& other)
        : hna::Attribute(other)
        , mShared(other.mShared)
    {
        ++sAlive;
    }
    ~CountedAttribute() override { --sAlive; }
    CountedAttribute* clone() const override { return new CountedAttribute(*this); }
    bool isShared() const override { return mShared; }

    // One count for the whole program. The clone test compares it with absolute numbers such as 2
    // and 3, so a test that leaves an attribute alive would upset any later one.
    static int sAlive;

private:
    bool mShared;
};

int CountedAttribute::sAlive = 0;

CountedPtr<hna::Transformation> translation(double x, double y, double z)
{
    // The first matrix is the node matrix, which children inherit; the second is the object
    // matrix, which acts on the node's own shape. Here only the first is given.
    return CountedPtr<hna::Transformation>(
        new hna::Transformation(GLMatrix<double>::translation(x, y, z), GLMatrix<double>()));
}

// Returns a raw pointer. With a parent the node is deleted together with that parent; without one
// the caller has to delete it or hand it on.
HierarchyNode* namedNode(const std::string& name, HierarchyNode* parent = nullptr)
{
    HierarchyNode* const node = new HierarchyNode();
    node->setName(name);
    if (parent)
        parent->addChild(node);
    return node;
}

} // namespace

TEST(SceneGraph, CloneCopiesUnsharedAttributesAndSharesTheRest)
{
    // The reference count starts at 1 for this pointer, and the counts checked below are this one
    // plus one for each node that holds the box.
    const RefCounterPtr<gobj::GeometryObject> box(new gobj::Box(1, 2, 3));
    const CountedPtr<hna::Attribute> shared(new CountedAttribute(true));
    const CountedPtr<hna::Attribute> own(new CountedAttribute(false));

    HierarchyNode* const source = namedNode("hull");
    HierarchyNode* const turret = namedNode("turret", source);
    turret->setGroupHead(source);
    turret->setGeometryObject(box);
    turret->setTransformation(translation(1, 2, 3));
    turret->setMaterial(shared);
    turret->addAttribute(shared);
    turret->addAttribute(own);
    // The shared attribute sits in two places of the turret, but both hold the same object, so two
    // attributes are alive and not three.
    ASSERT_EQ(CountedAttribute::sAlive, 2);

    HierarchyNode* const copy = source->clone(0);
    ASSERT_EQ(copy->getChildren().size(), 1u);
    HierarchyNode* const copiedTurret = copy->getChildren()[0];
    EXPECT_TRUE(copy->ownsChildren());
    EXPECT_NE(copiedTurret, turret);
    EXPECT_EQ(copiedTurret->getParent(), copy);
    // The group head is copied as a plain pointer. After cloning it still leads to the source's
    // hull, so it is of use only while the source tree exists.
    EXPECT_EQ(copiedTurret->getGroupHead(), source) << "group heads keep pointing into the source tree";
    EXPECT_EQ(copiedTurret->getName(), "turret");

    // Shapes and shared attributes are the source's own objects; the rest are new copies.
    EXPECT_EQ(copiedTurret->getGeometryObject().get(), box.get());
    // The three holders are the test's pointer, the source turret and the copied turret.
    EXPECT_EQ(box->getCount(), 3);
    EXPECT_EQ(copiedTurret->getMaterial(), shared);
    EXPECT_EQ(copiedTurret->getAttributes().front(), shared);
    // The list keeps its order, shared first and own last, so front() and back() can be matched
    // with the two addAttribute calls. Only the unshared one has a new address.
    EXPECT_NE(copiedTurret->getAttributes().back().get(), own.get());
    // 2 before the clone plus one copy of the unshared attribute. A count of 4 or 5 would mean
    // that the shared one had been cloned too.
    EXPECT_EQ(CountedAttribute::sAlive, 3);
    ASSERT_TRUE(copiedTurret->getTransformation());
    EXPECT_NE(copiedTurret->getTransformation().get(), turret->getTransformation().get());
    EXPECT_EQ(copiedTurret->getTransformation()->getNodeMatrix().getTranslation(), GLVector3<double>(1, 2, 3));

    // Deleting the clone must release only what it made or took a share in: the copied attribute
    // goes (3 to 2) and the box loses one holder (3 to 2). The source is then read again to show
    // that it is intact.
    delete copy;
    EXPECT_EQ(CountedAttribute::sAlive, 2);
    EXPECT_EQ(box->getCount(), 2);
    EXPECT_EQ(turret->getParent(), source);
    EXPECT_EQ(turret->getMaterial().useCount(), 3) << "held by the test, the material slot and the list";
    // Deleting the root takes the turret with it, which is why the box falls back to the test's
    // own reference.
    delete source;
    EXPECT_EQ(box->getCount(), 1);
    EXPECT_EQ(CountedAttribute::sAlive, 2) << "still held by the test";
}

TEST(SceneGraph, PlainCopyWarnsAndLeavesTheChildrenToTheirOwner)
{
    // This node lives on the stack and owns its child, so the child is deleted when the test ends.
    // A copy that deleted it first would cause a double delete.
    HierarchyNode owner;
    HierarchyNode* const child = namedNode("child", &owner);
    {
        // The capture has to surround the inner scope, since the warning comes when the copy is
        // destroyed and not when it is made.
        LogCapture log;
        {
            const HierarchyNode copy(owner);
            EXPECT_FALSE(copy.ownsChildren());
            EXPECT_EQ(copy.getChildren()[0], child);
        }
        // Counts every warning, so that the expected text below is shown to be the only one.
        EXPECT_EQ(log.countContaining("W "), 1);
        EXPECT_EQ(log.countContaining("Attempting to delete children and attributes that doesn't belong to this instance of HierarchyNode!"), 1);
    }
    // Reads the child after the copy is gone: it must still be alive under its owner.
    EXPECT_EQ(owner.getChildren()[0]->getName(), "child");
}

TEST(SceneGraph, BoundingBoxesOfShapes)
{
    // A box stands on the plane z = 0 and is centred only in x and y, so a height of 6 puts its
    // centre at z = 3. A sphere is centred on the origin.
    gobj::Box box(2, 4, 6);
    EXPECT_EQ(box.getBoundingBoxCentre(), GLVector3<double>(0, 0, 3));
    EXPECT_EQ(box.getBoundingBoxHalfSizes(), GLVector3<double>(1, 2, 3));
    gobj::Sphere sphere(1.5);
    EXPECT_EQ(sphere.getBoundingBoxCentre(), GLVector3<double>(0, 0, 0));
    EXPECT_EQ(sphere.getBoundingBoxHalfSizes(), GLVector3<double>(1.5, 1.5, 1.5));
}

TEST(SceneGraph, BoundingSphereComposesNodeAndObjectMatricesDownTheTree)
{
    // Root moved 10 along x; its child moved 3 along y carries a unit sphere, whose own
    // object matrix doubles it. The farthest bounding-box corner is (10 + 2, 3 + 2, 2).
    Model model;
    HierarchyNode* const root = namedNode("root");
    root->setTransformation(translation(10, 0, 0));
    HierarchyNode* const child = namedNode("child", root);
    child->setTransformation(CountedPtr<hna::Transformation>(
        new hna::Transformation(GLMatrix<double>::translation(0, 3, 0), GLMatrix<double>::scaling(2, 2, 2))));
    child->setGeometryObject(RefCounterPtr<gobj::GeometryObject>(new gobj::Sphere(1)));
    // A sibling without a transformation of its own stays in the root's frame: (10 ± 0.5, ±0.5, 0..1).
    HierarchyNode* const sibling = namedNode("sibling", root);
    sibling->setGeometryObject(RefCounterPtr<gobj::GeometryObject>(new gobj::Box(1, 1, 1)));
    model.setRoot(root);

    // Start values that cannot be results, so the checks below prove that both arguments were
    // written.
    GLVector3<double> centre(9, 9, 9);
    double radius = -1;
    model.getBoundingSphere(centre, radius);
    // The sphere is centred on the model's origin and not on the middle of its shapes. The radius
    // is therefore the distance to the farthest corner, sqrt(144 + 25 + 4), about 13.15.
    EXPECT_EQ(centre, GLVector3<double>(0, 0, 0));
    EXPECT_DOUBLE_EQ(radius, std::sqrt(12.0 * 12.0 + 5.0 * 5.0 + 2.0 * 2.0));

    Model copy(model);
    double copiedRadius = 0;
    copy.getBoundingSphere(centre, copiedRadius);
    EXPECT_EQ(copiedRadius, radius);

    Model emptyModel;
    // centre and radius still hold the earlier results here, which makes an overwritten argument
    // visible.
    emptyModel.getBoundingSphere(centre, radius);
    EXPECT_DOUBLE_EQ(radius, std::sqrt(12.0 * 12.0 + 5.0 * 5.0 + 2.0 * 2.0)) << "no root: arguments unchanged";
}

TEST(SceneGraph, MirroringIsANegativeDeterminant)
{
    struct Case {
        GLMatrix<double> matrix;
        bool mirrored;
    };
    // Two mirrored axes cancel out: -1 x -1 x 1 = 1, which is a half turn. Negative offsets in a
    // translation do not count, since they leave the determinant at 1.
    const Case cases[] = {
        {GLMatrix<double>(), false},
        {GLMatrix<double>::scaling(-1, 1, 1), true},
        {GLMatrix<double>::scaling(-1, -1, 1), false},
        {GLMatrix<double>::rotation(90, GLVector3<double>(0, 0, 1)), false},
        {GLMatrix<double>::translation(-5, -5, -5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMirroring(c.matrix), c.mirrored);
        // The same matrix is tried once as node matrix and once as object matrix, with the other
        // left at its default, so each query must look at its own one.
        EXPECT_EQ(hna::Transformation(c.matrix, GLMatrix<double>()).isNodeMirrored(), c.mirrored);
        EXPECT_EQ(hna::Transformation(GLMatrix<double>(), c.matrix).isObjectMirrored(), c.mirrored);
    }
}

TEST(SceneGraph, WepObtainerTakesTheFirstNodesDepthFirstAndPlacesThemThroughTheirAncestors)
{
    Model model;
    HierarchyNode* const root = namedNode("root");
    root->setTransformation(translation(0, 0, 1));
    HierarchyNode* const hull = namedNode("hull", root);
    HierarchyNode* const turret = namedNode("turret", hull);
    turret->setTransformation(translation(-1, 0, 2));
    HierarchyNode* const gun = namedNode("gun", turret);
    gun->setTransformation(translation(1, 0, 0));
    HierarchyNode* const wep = namedNode("wep", gun);
    // The object matrix places only a shape; it does not move the muzzle.
    wep->setTransformation(CountedPtr<hna::Transformation>(
        new hna::Transformation(GLMatrix<double>::translation(4, 0, 0), GLMatrix<double>::translation(50, 0, 0))));
    // A second turret under the root, reached only after the whole hull branch. Taking it instead
    // would put the turret at x = 100.
    namedNode("turret", root)->setTransformation(translation(100, 0, 0));
    model.setRoot(root);

    WepObtainer obtainer;
    GLVector3<double> turretPosition(0, 0, 1.5);
    GLVector3<double> weaponOffset(8, 0, 0);
    ASSERT_TRUE(obtainer.locate(&model, turretPosition, weaponOffset));
    EXPECT_EQ(obtainer.getTurretNode(), turret);
    // Root (0, 0, 1) plus turret (-1, 0, 2); the hull between them has no transformation and adds
    // nothing.
    EXPECT_EQ(turretPosition, GLVector3<double>(-1, 0, 3));
    // The muzzle lies at (4, 0, 3) in the model: x is -1 + 1 + 4. The offset is measured from the
    // turret at (-1, 0, 3), which leaves (5, 0, 0).
    EXPECT_EQ(weaponOffset, GLVector3<double>(5, 0, 0));
}

TEST(SceneGraph, WepObtainerWithoutTurretMeasuresFromTheGivenTurretPosition)
{
    Model model;
    HierarchyNode* const root = namedNode("root");
    namedNode("wep", root)->setTransformation(translation(6, 0, 2));
    model.setRoot(root);

    WepObtainer obtainer;
    GLVector3<double> turretPosition(0, 0, 1.5);
    GLVector3<double> weaponOffset(8, 0, 0);
    ASSERT_TRUE(obtainer.locate(&model, turretPosition, weaponOffset));
    EXPECT_EQ(turretPosition, GLVector3<double>(0, 0, 1.5));
    // The passed-in turret position serves as the origin: (6, 0, 2) - (0, 0, 1.5) = (6, 0, 0.5).
    EXPECT_EQ(weaponOffset, GLVector3<double>(6, 0, 0.5));
    EXPECT_FALSE(WepObtainer().locate(nullptr, turretPosition, weaponOffset));
}
