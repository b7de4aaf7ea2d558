// Animation controllers: a node found by name takes (its first matrix) x (the source's
// matrix); a tank's turret and gun follow its aim.

#include "client/GLContext.h"
#include "client/render/AnimationController.h"
#include "model/Game.h"
#include "model/HierarchyNode.h"
#include "model/ModelInstance.h"
#include "model/Tank.h"
#include "model/Transformation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Elements 12 to 14 are the translation column; the rest stays as a new matrix has it, the
// identity.
GLMatrix<double> translation(double x, double y, double z)
{
    GLMatrix<double> matrix;
    matrix[12] = x;
    matrix[13] = y;
    matrix[14] = z;
    return matrix;
}

// A positive angle turns x towards y: at 90 degrees element 1 is 1 and element 4 is -1.
GLMatrix<double> rotationZ(double degrees)
{
    const double a = degrees * M_PI / 180.0;
    GLMatrix<double> matrix;
    matrix[0] = std::cos(a);
    matrix[1] = std::sin(a);
    matrix[4] = -std::sin(a);
    matrix[5] = std::cos(a);
    return matrix;
}

// A positive angle turns x towards -z, so lifting something that points along x takes a negative
// one: at -20 degrees element 2 is about 0.34.
GLMatrix<double> rotationY(double degrees)
{
    const double a = degrees * M_PI / 180.0;
    GLMatrix<double> matrix;
    matrix[0] = std::cos(a);
    matrix[2] = -std::sin(a);
    matrix[8] = std::sin(a);
    matrix[10] = std::cos(a);
    return matrix;
}

void expectMatrixNear(const GLMatrix<double>& expected, const GLMatrix<double>& actual, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5) << what << " element " << i;
}

HierarchyNode* node(const std::string& name, const GLMatrix<double>& matrix)
{
    HierarchyNode* const result = new HierarchyNode;
    result->setName(name);
    result->setTransformation(CountedPtr<hna::Transformation>(new hna::Transformation(matrix, GLMatrix<double>())));
    return result;
}

// A source that hands out whatever matrix the test sets.
class SetSource : public AnimationDataSource<GLMatrix<double>> {
public:
    explicit SetSource(GLMatrix<double>& value)
        : mValue(value)
    {
    }
    void getValue(GLMatrix<double>& value, int) override { value = mValue; }

private:
    // A reference, not a copy, so that what a test assigns later is what the next update reads.
    GLMatrix<double>& mValue;
};

// root -> hull -> turret (first) -> gun, and root -> turret (second, later in depth-first order).
class ControlledModel : public ::testing::Test {
protected:
    // The first turret in depth-first order is the deeper one, so a search level by level would
    // pick the other and fail the tests. The hull's own offset does not show in the turret's node
    // matrix, which is relative to its parent.
    void SetUp() override
    {
        HierarchyNode* const root = node("root", GLMatrix<double>());
        HierarchyNode* const hull = node("hull", translation(0, 0, 1));
        mTurret = node("turret", translation(1, 2, 3));
        hull->addChild(mTurret);
        root->addChild(hull);
        mSecondTurret = node("turret", translation(5, 5, 5));
        root->addChild(mSecondTurret);
        mModel.setRoot(root);
    }

    TransformationController* addController(const std::string& name)
    {
        // Each controller added here reads the same mValue.
        TransformationController* const controller = new TransformationController(name, new SetSource(mValue));
        mModel.addControllerGroup()->add(controller);
        return controller;
    }

    Model mModel;
    HierarchyNode* mTurret = nullptr;
    HierarchyNode* mSecondTurret = nullptr;
    GLMatrix<double> mValue;
};

} // namespace

TEST_F(ControlledModel, FirstNodeOfTheNameTakesItsFirstMatrixTimesTheSourceWithoutAccumulating)
{
    addController("turret");
    mValue = rotationZ(90);
    // Updated twice on purpose: a controller that multiplied onto its last result would end at 180
    // degrees.
    mModel.updateControllerGroups();
    mModel.updateControllerGroups();

    // The order matters: with the rotation on the left, the turret's origin would move from (1, 2,
    // 3) to (-2, 1, 3).
    const GLMatrix<double> expected = translation(1, 2, 3) * rotationZ(90);
    expectMatrixNear(expected, mTurret->getTransformation()->getNodeMatrix(), "turret");
    // x turns into y in the node's own frame.
    const GLVector3<double> x = mTurret->getTransformation()->getNodeMatrix().transformDirection({1, 0, 0});
    EXPECT_NEAR(1.0, x.y, 1e-9);
    expectMatrixNear(translation(5, 5, 5), mSecondTurret->getTransformation()->getNodeMatrix(), "second turret");

    // A source back at rest puts the node back where it started.
    mValue = GLMatrix<double>();
    mModel.updateControllerGroups();
    expectMatrixNear(translation(1, 2, 3), mTurret->getTransformation()->getNodeMatrix(), "turret at rest");

    // A mirroring source sets the node's mirror flag.
    mValue = GLMatrix<double>();
    // Negating one axis alone makes the determinant negative, which is what a mirroring matrix is.
    mValue[0] = -1.0;
    mModel.updateControllerGroups();
    EXPECT_TRUE(mTurret->getTransformation()->isNodeMirrored());
}

TEST_F(ControlledModel, ANodeThatIsMissingIsLookedForAgainAtEveryUpdate)
{
    TransformationController* const controller = addController("gun");
    mValue = rotationY(-20);
    mModel.updateControllerGroups();
    // Without a node of that name the update passes quietly and the controller has no
    // transformation to give.
    EXPECT_EQ(nullptr, controller->getTransformation(mModel));
    expectMatrixNear(translation(1, 2, 3), mTurret->getTransformation()->getNodeMatrix(), "untouched turret");

    // Added after an update has already failed to find it: a controller that remembered the miss
    // would leave the gun at its plain translation.
    mTurret->addChild(node("gun", translation(2, 0, 0)));
    mModel.updateControllerGroups();
    HierarchyNode* const gun = TransformationController::getNodeByName(mModel, "gun");
    ASSERT_NE(nullptr, gun);
    expectMatrixNear(translation(2, 0, 0) * rotationY(-20), gun->getTransformation()->getNodeMatrix(), "gun");

    mModel.deleteControllerGroups();
    EXPECT_EQ(0u, mModel.controllerGroupCount());
}

TEST(TankAnimation, TurretAndGunFollowTheAimRelativeToTheHull)
{
    ASSERT_TRUE(ensureGLContext());
    struct Case {
        double hullYaw;
        double turretYaw;
        double gunPitch;
        // The expected turn, written out by hand: in the second case 90 in the world less the
        // hull's 30 is 60.
        double localYaw;
    };
    // The aim is in the world; the turret turns by its difference to the hull's heading.
    const Case cases[] = {{0, 90, 0, 90}, {30, 90, 10, 60}, {0, -45, -5, -45}};
    for (const Case& c : cases) {
        // A tank needs a game to be built with; this one runs nothing, and the test calls the
        // updates itself.
        class EmptyGame : public Game {
        public:
            void run() override {}
        } game;
        Tank tank(game);
        tank.setModelName("tank_hornet.xml");
        // Half the yaw in radians, as a quaternion takes it: 30 degrees gives 15, so about (0.966,
        // 0, 0, 0.259), a turn about z with the scalar first.
        const double half = c.hullYaw * M_PI / 360.0;
        tank.setOrientation(GLQuaternion(std::cos(half), 0.0, 0.0, std::sin(half)));
        tank.setTurretYaw(c.turretYaw);
        tank.setGunPitch(c.gunPitch);
        ASSERT_TRUE(tank.init());
        ModelInstance& model = *tank.getModelInstance();
        // The tank's init has already added its controller group.
        EXPECT_EQ(1u, model.controllerGroupCount());

        HierarchyNode* const turret = TransformationController::getNodeByName(model, "turret");
        HierarchyNode* const gun = TransformationController::getNodeByName(model, "gun");
        ASSERT_TRUE(turret && gun);
        // Copied before the first update, since the controllers build on these starting matrices
        // and the nodes' own change afterwards.
        const GLMatrix<double> turretStart = turret->getTransformation()->getNodeMatrix();
        const GLMatrix<double> gunStart = gun->getTransformation()->getNodeMatrix();
        model.updateControllerGroups();
        model.updateControllerGroups();
        expectMatrixNear(turretStart * rotationZ(c.localYaw), turret->getTransformation()->getNodeMatrix(), "turret");
        // The gun lifts by the aim's pitch as the hull sees it (the shared aim conversion).
        double localYaw = 0.0;
        double localPitch = 0.0;
        tank.getLocalAimAngles(localYaw, localPitch);
        // The hull only yaws, so its view of the pitch stays close to the world's. The half degree
        // is allowed here alone; the gun's matrix is then held to the converted pitch itself,
        // within the usual tight tolerance.
        EXPECT_NEAR(c.gunPitch, localPitch, 0.5);
        expectMatrixNear(gunStart * rotationY(-localPitch), gun->getTransformation()->getNodeMatrix(), "gun");
    }
}
