// The game's own models: they load cleanly and carry what the server builds bodies from.

#include "foundation/GLQuaternion.h"
#include "model/HierarchyNode.h"
#include "model/ModelInstance.h"
#include "model/ModelManager.h"
#include "model/WepObtainer.h"
#include "LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// These models must exist. Others found in the directory are tested too, so a new model needs no
// entry here to be checked.
const char* const kRequiredModels[] = {
    "tank_hornet.xml", "tank_mammoth.xml", "proj_shell.xml", "proj_rocket.xml", "proj_mortar.xml",
    "bonus_box.xml", "rock.xml", "tree.xml", "bunker.xml",
};
const char* const kTanks[] = {"tank_hornet.xml", "tank_mammoth.xml"};
// The track test builds these names from "wheel_front_" or "wheel_back_" and a side, so the
// pattern has to be kept.
const char* const kWheels[] = {"wheel_front_left", "wheel_back_left", "wheel_front_right", "wheel_back_right"};

// Directory iteration has no defined order, so the names are sorted to make runs repeatable. The
// path is built from the source directory and does not depend on the current one.
std::vector<std::string> modelFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::sourceDir() + "/data/models")) {
        if (entry.path().extension() == ".xml")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Visits a node before its children, depth first. The node must not be null.
void forEachNode(HierarchyNode* node, const std::function<void(HierarchyNode&)>& visit)
{
    visit(*node);
    for (HierarchyNode* child : node->getChildren())
        forEachNode(child, visit);
}

// Returns the first match in visiting order, or null. The walk cannot be stopped early, so the
// test of found keeps a later node of the same name from replacing the first.
HierarchyNode* findNode(HierarchyNode* root, const std::string& name)
{
    HierarchyNode* found = nullptr;
    forEachNode(root, [&](HierarchyNode& node) {
        if (!found && node.getName() == name)
            found = &node;
    });
    return found;
}

// Builds the matrix that takes a node's own coordinates to those of the model. Ancestors are
// multiplied on the left while climbing: for root R, child C and leaf L the result grows from L to
// C * L to R * C * L. Every node on the way needs a transformation, which the loading test checks.
GLMatrix<double> nodeFrame(const HierarchyNode& node)
{
    GLMatrix<double> frame = node.getTransformation()->getNodeMatrix();
    for (const HierarchyNode* ancestor = node.getParent(); ancestor; ancestor = ancestor->getParent())
        frame = ancestor->getTransformation()->getNodeMatrix() * frame;
    return frame;
}

// The object matrix goes on the right and so acts on the shape first. It places this node's
// geometry alone; nodeFrame does not pass it on to children.
GLMatrix<double> shapeFrame(const HierarchyNode& node)
{
    return nodeFrame(node) * node.getTransformation()->getObjectMatrix();
}

// The physical shapes of a "rigid_geom" node: itself, or the leaves of its group.
std::vector<HierarchyNode*> physicalNodes(HierarchyNode& rigid)
{
    if (!rigid.isGroupHead())
        return {&rigid};
    // The walk starts at the head itself and may meet further heads, so heads are left out and
    // just the members that carry shapes remain.
    std::vector<HierarchyNode*> leaves;
    forEachNode(&rigid, [&](HierarchyNode& node) {
        if (node.isGroupMember() && !node.isGroupHead())
            leaves.push_back(&node);
    });
    return leaves;
}

// Moves the point into the shape's own coordinates, where the test needs no regard for how the
// shape is placed or turned.
bool insideShape(const HierarchyNode& node, const GLVector3<double>& point)
{
    GLMatrix<double> inverse;
    // A matrix without an inverse describes a collapsed shape. Reporting the point as inside makes
    // the caller's expectation fail instead of passing over the broken shape.
    if (!shapeFrame(node).inverse(inverse))
        return true;
    const GLVector3<double> local = inverse.transformPoint(point);
    const gobj::GeometryObject* const object = node.getGeometryObject().get();
    // A box is centred in x and y but stands on z = 0. With width 2 and height 1 it covers x from
    // -1 to 1 and z from 0 to 1.
    if (const auto* box = dynamic_cast<const gobj::Box*>(object))
        return std::fabs(local.x) <= box->getWidth() / 2 && std::fabs(local.y) <= box->getLength() / 2
            && local.z >= 0 && local.z <= box->getHeight();
    // A sphere is centred on its origin. For other kinds of geometry the cast gives null and the
    // answer is false.
    const auto* sphere = dynamic_cast<const gobj::Sphere*>(object);
    return sphere && local.length() <= sphere->getRadius();
}

// The cast to a reference throws if the geometry is not a sphere, so callers rely on the wheels
// being spheres.
double wheelRadius(const HierarchyNode& wheel)
{
    return dynamic_cast<const gobj::Sphere&>(*wheel.getGeometryObject()).getRadius();
}

// The named node must exist, because the search result is dereferenced directly. The wheel test
// asserts this for both tanks.
GLVector3<double> wheelCentre(HierarchyNode& root, const std::string& name)
{
    return nodeFrame(*findNode(&root, name)).getTranslation();
}

// The capsule the server lays along each side's two wheels: 1.3 times their distance long.
bool insideTrack(HierarchyNode& root, const std::string& side, const GLVector3<double>& point)
{
    const GLVector3<double> front = wheelCentre(root, "wheel_front_" + side);
    const GLVector3<double> back = wheelCentre(root, "wheel_back_" + side);
    const double radius = wheelRadius(*findNode(&root, "wheel_front_" + side));
    const GLVector3<double> middle = (front + back) * 0.5;
    // This is half the capsule's axis, from the middle to one end: 1.3 / 2 = 0.65 of the wheel
    // distance. Wheels 4 apart give 2.6, so the axis is 5.2 long and reaches 0.6 past either wheel
    // centre.
    const GLVector3<double> half = (front - back) * 0.65;
    // Projects the point onto the axis, with -1 and 1 at its ends, and clamps it to find the
    // nearest axis point. With wheels at x = 2 and -2, a point at x = 3.9 gives 3.9 * 2.6 / 6.76 =
    // 1.5, clamped to 1. The nearest axis point is then x = 2.6, at a distance of 1.3.
    const double along = std::max(-1.0, std::min(1.0, (point - middle).dot(half) / half.lengthSquared()));
    return (point - (middle + half * along)).length() <= radius;
}

} // namespace

class GameModels : public ::testing::Test {
protected:
    // Models are requested by bare name, so the working directory must stay at the source
    // directory for as long as a test runs.
    testsupport::WorkingDirectory mDirectory{testsupport::sourceDir()};
};

TEST_F(GameModels, EveryModelLoadsWithoutAWordAndPlacesEveryNodeItself)
{
    const std::vector<std::string> files = modelFiles();
    for (const char* required : kRequiredModels)
        EXPECT_NE(std::find(files.begin(), files.end(), required), files.end()) << required;

    for (const std::string& name : files) {
        LogCapture log;
        const ModelManager::PrototypePtr prototype = ModelManager::getInstance()->getModelPrototype(name);
        ASSERT_TRUE(prototype) << name;
        EXPECT_TRUE(log.problems().empty()) << name << ": " << log.problems()[0];

        HierarchyNode* const root = prototype->getPayload()->getRoot();
        // The frame helpers dereference the transformation of each node they pass, so a node
        // without one would break them as well as the model.
        forEachNode(root, [&name](HierarchyNode& node) {
            EXPECT_TRUE(node.getTransformation()) << name << ": node '" << node.getName() << "' has no transform";
        });

        HierarchyNode* const rigid = findNode(root, "rigid_geom");
        ASSERT_TRUE(rigid) << name;
        // The rigid geometry exists for physics. If it were renderable, the plain boxes would be
        // drawn over the visible model.
        EXPECT_FALSE(rigid->isRenderable()) << name;
        const std::vector<HierarchyNode*> shapes = physicalNodes(*rigid);
        EXPECT_FALSE(shapes.empty()) << name;
        for (const HierarchyNode* shape : shapes) {
            EXPECT_FALSE(shape->isRenderable()) << name << ": " << shape->getName();
            EXPECT_TRUE(shape->getGeometryObject()) << name << ": " << shape->getName();
            EXPECT_NE(shape->getName(), "") << name << ": group members need names of their own";
        }

        GLVector3<double> centre;
        double radius = 0;
        prototype->getPayload()->getBoundingSphere(centre, radius);
        EXPECT_GT(radius, 0.5) << name;
        EXPECT_LT(radius, 20.0) << name;
    }
}

TEST_F(GameModels, TanksHaveWheelsTurretGunAndMuzzle)
{
    for (const char* name : kTanks) {
        const ModelManager::PrototypePtr prototype = ModelManager::getInstance()->getModelPrototype(name);
        ASSERT_TRUE(prototype) << name;
        HierarchyNode* const root = prototype->getPayload()->getRoot();

        for (const char* wheelName : kWheels) {
            const HierarchyNode* const wheel = findNode(root, wheelName);
            ASSERT_TRUE(wheel) << name << ": " << wheelName;
            EXPECT_FALSE(wheel->isRenderable()) << name << ": " << wheelName;
            // This has to stop the test on failure, since the radius is later read through a cast
            // that throws for anything but a sphere.
            ASSERT_TRUE(dynamic_cast<const gobj::Sphere*>(wheel->getGeometryObject().get())) << name << ": " << wheelName;
            // The hinges turn about the wheel's own y and z axes, which must stay the hull's.
            const GLMatrix<double> frame = nodeFrame(*wheel);
            // A wheel turned by 90 degrees about z would map (0, 1, 0) to (-1, 0, 0) and fail
            // here.
            EXPECT_EQ(frame.transformDirection(GLVector3<double>(0, 1, 0)), GLVector3<double>(0, 1, 0));
            EXPECT_EQ(frame.transformDirection(GLVector3<double>(0, 0, 1)), GLVector3<double>(0, 0, 1));
        }

        HierarchyNode* const turret = findNode(root, "turret");
        HierarchyNode* const gun = findNode(root, "gun");
        HierarchyNode* const wep = findNode(root, "wep");
        ASSERT_TRUE(turret && gun && wep) << name;
        EXPECT_EQ(gun->getParent(), turret) << name << ": the gun turns with the turret";
        // Climbs from the muzzle to the root, so it may be the gun node itself or sit at any depth
        // below it.
        bool wepUnderGun = false;
        for (const HierarchyNode* node = wep; node; node = node->getParent())
            wepUnderGun = wepUnderGun || node == gun;
        EXPECT_TRUE(wepUnderGun) << name << ": the muzzle lifts with the gun";

        // The hull rides on its tracks, clear of the ground.
        double trackBottom = 1e9;
        // A wheel's lowest point is its centre height less its radius: a centre at 0.5 with radius
        // 0.5 touches 0. The lowest of the four wheels counts.
        for (const char* wheelName : kWheels)
            trackBottom = std::min(trackBottom, wheelCentre(*root, wheelName).z - wheelRadius(*findNode(root, wheelName)));
        for (const HierarchyNode* shape : physicalNodes(*findNode(root, "rigid_geom"))) {
            const auto& box = dynamic_cast<const gobj::Box&>(*shape->getGeometryObject());
            // A box's origin lies in the middle of its bottom face, so transforming that single
            // point gives the height of the underside as long as the box is upright.
            const double bottom = shapeFrame(*shape).transformPoint(GLVector3<double>(0, 0, 0)).z;
            EXPECT_GT(bottom, trackBottom + 0.3) << name << ": " << shape->getName() << " (height " << box.getHeight() << ")";
        }
    }
}

TEST_F(GameModels, MuzzleStaysClearOfTheTanksOwnShapesInEveryAim)
{
    for (const char* name : kTanks) {
        // The caller owns the instance, so the smart pointer releases it at the end of every
        // round.
        std::unique_ptr<ModelInstance> instance(ModelManager::getInstance()->getModelInstance(name));
        ASSERT_TRUE(instance) << name;
        GLVector3<double> turretPosition(0, 0, 1.5);
        GLVector3<double> weaponOffset(8, 0, 0);
        ASSERT_TRUE(WepObtainer().locate(instance.get(), turretPosition, weaponOffset));
        EXPECT_GT(weaponOffset.length(), 3.0) << name;

        HierarchyNode* const root = instance->getRoot();
        const std::vector<HierarchyNode*> shapes = physicalNodes(*findNode(root, "rigid_geom"));
        // Eight yaw angles and five pitches give 40 aims for each tank. The largest yaw is 315,
        // because 360 would repeat 0.
        for (double yaw = 0; yaw < 360; yaw += 45) {
            for (const double pitch : {-10.0, 0.0, 20.0, 45.0, 75.0}) {
                // The pitch is applied first and the yaw second. The pitch is negated because a
                // positive turn about y moves the x axis downwards. For an offset of (4, 0, 0),
                // pitch 75 and yaw 90 lead to about (0, 1.04, 3.86).
                const GLQuaternion aim = GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 0, 1), yaw)
                                       * GLQuaternion::fromUnitAxisAngle(GLVector3<double>(0, 1, 0), -pitch);
                // The offset is measured from the turret position, so it is rotated before that
                // position is added. The reverse order would swing the turret's own place about
                // the model's origin.
                const GLVector3<double> muzzle = turretPosition + aim.rotate(weaponOffset);
                for (const HierarchyNode* shape : shapes)
                    EXPECT_FALSE(insideShape(*shape, muzzle)) << name << " yaw " << yaw << " pitch " << pitch << ": " << shape->getName();
                for (const char* side : {"left", "right"})
                    EXPECT_FALSE(insideTrack(*root, side, muzzle)) << name << " yaw " << yaw << " pitch " << pitch << ": " << side;
            }
        }
    }
}
