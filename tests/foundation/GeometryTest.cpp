/*
 * Pins down the conventions of the vector, quaternion and matrix types, which must agree with one
 * another: right-handed axes, angles in degrees, column-major storage and products that apply the
 * right factor first. Most tests rotate or move a simple vector whose result can be worked out by
 * hand and compare it within a small tolerance. The round trip ties the types together by turning
 * a quaternion into a matrix and back and comparing what each does to the same point.
 */
#include "foundation/GLMatrix.h"
#include "foundation/GLQuaternion.h"
#include "foundation/GLVector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Vector = GLVector3<double>;
using Matrix = GLMatrix<double>;

// Sines, cosines and square roots leave rounding errors, so computed components are compared
// within this margin.
constexpr double kTolerance = 1e-9;

void expectNear(const Vector& expected, const Vector& actual, const std::string& context)
{
    EXPECT_NEAR(expected.x, actual.x, kTolerance) << context;
    EXPECT_NEAR(expected.y, actual.y, kTolerance) << context;
    EXPECT_NEAR(expected.z, actual.z, kTolerance) << context;
}

TEST(GLVector3, CrossProductIsRightHanded)
{
    struct Case {
        Vector a, b, expected;
    };
    // The last row by hand: 3*7 - 4*6 = -3, 4*5 - 2*7 = 6 and 2*6 - 3*5 = -3.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        // The tank's pitch axis: forward x up.
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
    };
    for (const Case& c : cases)
        expectNear(c.expected, c.a.cross(c.b), "cross");
}

TEST(GLVector3, LengthAndNormalized)
{
    // 9 + 16 + 144 = 169, so the length is exactly 13.
    const Vector v(3, 4, 12);
    EXPECT_DOUBLE_EQ(13.0, v.length());
    EXPECT_NEAR(1.0, v.normalized().length(), kTolerance);
    expectNear(Vector(-3, -4, -12) / 13.0, (-v).normalized(), "negated");
    expectNear(Vector(1.5, 2, 6), v * 0.5, "scaled");
}

TEST(GLQuaternion, RotatesVectors)
{
    struct Case {
        const char* name;
        Vector axis;
        double degrees;
        Vector input;
        Vector expected;
    };
    // A third of a turn about the diagonal passes x to y, y to z and z to x. A zero axis has no
    // direction to normalise, so the vector must come back unchanged instead of as NaN.
    const Case cases[] = {
        {"quarter turn about z", {0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},
        {"quarter turn about x", {1, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},
        {"quarter turn about y", {0, 1, 0}, 90, {0, 0, 1}, {1, 0, 0}},
        {"negative angle", {0, 0, 1}, -90, {1, 0, 0}, {0, -1, 0}},
        {"half turn", {0, 0, 1}, 180, {1, 2, 3}, {-1, -2, 3}},
        {"axis unchanged", {0, 0, 1}, 37, {0, 0, 2}, {0, 0, 2}},
        {"diagonal axis, third of a turn", {1, 1, 1}, 120, {1, 0, 0}, {0, 1, 0}},
        {"long axis is normalised", {0, 0, 5}, 90, {1, 0, 0}, {0, 1, 0}},
        {"zero axis is no rotation", {0, 0, 0}, 90, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases)
        expectNear(c.expected, GLQuaternion::fromAxisAngle(c.axis, c.degrees).rotate(c.input), c.name);
}

TEST(GLQuaternion, AxisIsNormalisedBeforeUse)
{
    const GLQuaternion unit = GLQuaternion::fromUnitAxisAngle(Vector(0, 0, 1), 90);
    const GLQuaternion scaled = GLQuaternion::fromAxisAngle(Vector(0, 0, 5), 90);
    EXPECT_NEAR(unit.w, scaled.w, kTolerance);
    expectNear(unit.v, scaled.v, "vector part");
    // A quaternion holds the cosine of half the angle: for 90 degrees that is cos 45, the square
    // root of 0.5.
    EXPECT_NEAR(std::sqrt(0.5), unit.w, kTolerance);
}

TEST(GLQuaternion, ProductAppliesTheRightFactorFirst)
{
    const GLQuaternion yaw = GLQuaternion::fromUnitAxisAngle(Vector(0, 0, 1), 90);
    // With the axis along -y a positive angle raises forward (x) to up (z); about +y it would
    // lower it.
    const GLQuaternion pitch = GLQuaternion::fromUnitAxisAngle(Vector(0, -1, 0), 90);
    // Pitch first lifts forward to up, which yaw then leaves alone.
    expectNear(Vector(0, 0, 1), (yaw * pitch).rotate(Vector(1, 0, 0)), "yaw * pitch");
    // Yaw first turns forward to the left, which the pitch axis then leaves alone.
    expectNear(Vector(0, 1, 0), (pitch * yaw).rotate(Vector(1, 0, 0)), "pitch * yaw");

    // The in-place product must put the new factor on the right, as in yaw * pitch; the other
    // order gives a different rotation.
    GLQuaternion accumulated = yaw;
    accumulated *= pitch;
    EXPECT_EQ(yaw * pitch, accumulated);
}

TEST(GLQuaternion, InverseAndConjugateUndoTheRotation)
{
    const GLQuaternion q = GLQuaternion::fromAxisAngle(Vector(1, -2, 0.5), 73);
    const Vector v(0.3, -4, 2);
    expectNear(v, q.conjugate().rotate(q.rotate(v)), "conjugate of a unit quaternion");

    // At three times unit length the conjugate no longer undoes the rotation: q times its
    // conjugate would give 9. The inverse has to divide by the squared length.
    const GLQuaternion scaled(q.w * 3, q.v * 3);
    const GLQuaternion identity = scaled * scaled.inverse();
    EXPECT_NEAR(1.0, identity.w, kTolerance);
    expectNear(Vector(), identity.v, "q * inverse(q)");
    EXPECT_NEAR(1.0, scaled.normalized().length(), kTolerance);
}

TEST(GLQuaternion, MatrixRoundTrip)
{
    // In a half turn w is zero or nearly so, and a conversion that divides by w breaks down. The
    // three half turns each make a different diagonal element the largest, so each axis is tried.
    const GLQuaternion cases[] = {
        GLQuaternion(),
        GLQuaternion::fromAxisAngle(Vector(0, 0, 1), 90),
        GLQuaternion::fromAxisAngle(Vector(1, 1, 0), 179.9),
        GLQuaternion::fromAxisAngle(Vector(0, 1, 0), 180),
        GLQuaternion::fromAxisAngle(Vector(1, 0, 0), 180),
        GLQuaternion::fromAxisAngle(Vector(0, 0, 1), 180),
        GLQuaternion::fromAxisAngle(Vector(-2, 1, 3), 250),
    };
    const Vector probe(0.7, -1.1, 2.3);
    for (const GLQuaternion& q : cases) {
        // The translation is added after the rotation, and fromRotationMatrix below must not be
        // disturbed by it.
        const Matrix m = q.toMatrix(Vector(5, 6, 7));
        expectNear(q.rotate(probe) + Vector(5, 6, 7), m.transformPoint(probe), "matrix of quaternion");
        // q and -q are the same rotation; compare what they do.
        const GLQuaternion back = GLQuaternion::fromRotationMatrix(m);
        expectNear(q.rotate(probe), back.rotate(probe), "quaternion of matrix");
    }
}

TEST(GLMatrix, KeepsOpenGLColumnOrder)
{
    const Matrix identity;
    // In a 4x4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, identity[i]) << i;

    const Matrix moved = Matrix::translation(5, 6, 7);
    EXPECT_EQ(5.0, moved[12]);
    EXPECT_EQ(6.0, moved[13]);
    EXPECT_EQ(7.0, moved[14]);
    // at takes row, then column, so row 0 of column 3 is element 3*4 + 0 = 12.
    EXPECT_EQ(5.0, moved.at(0, 3));
    expectNear(Vector(6, 8, 10), moved.transformPoint(Vector(1, 2, 3)), "translated point");
    expectNear(Vector(1, 2, 3), moved.transformDirection(Vector(1, 2, 3)), "direction ignores translation");

    // glRotate's matrix for 90 degrees about z has its first column (0, 1, 0).
    const Matrix turn = Matrix::rotation(90, Vector(0, 0, 1));
    EXPECT_NEAR(0.0, turn[0], kTolerance);
    EXPECT_NEAR(1.0, turn[1], kTolerance);
    EXPECT_NEAR(-1.0, turn[4], kTolerance);
}

TEST(GLMatrix, ProductActsRightFactorFirst)
{
    // The origin first moves to (1, 0, 0) and is then turned to (0, 1, 0). In the other order the
    // turn leaves the origin alone and only the move shows.
    const Matrix moveThenTurn = Matrix::rotation(90, Vector(0, 0, 1)) * Matrix::translation(1, 0, 0);
    expectNear(Vector(0, 1, 0), moveThenTurn.transformPoint(Vector()), "rotation * translation");
    const Matrix turnThenMove = Matrix::translation(1, 0, 0) * Matrix::rotation(90, Vector(0, 0, 1));
    expectNear(Vector(1, 0, 0), turnThenMove.transformPoint(Vector()), "translation * rotation");
}

TEST(GLMatrix, InverseAndMirroring)
{
    // The scaling contributes 2 * 3 * -4 = -24 to the determinant, the rotation 1, and the
    // translation lies outside the 3x3 part. A negative sign thus marks a mirroring matrix.
    const Matrix m = Matrix::translation(3, -2, 8) * Matrix::rotation(33, Vector(1, 2, 3)) * Matrix::scaling(2, 3, -4);
    EXPECT_LT(m.determinant3x3(), 0.0);
    EXPECT_GT(Matrix::rotation(33, Vector(1, 2, 3)).determinant3x3(), 0.0);

    Matrix inverse;
    ASSERT_TRUE(m.inverse(inverse));
    const Matrix product = m * inverse;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(i % 5 == 0 ? 1.0 : 0.0, product[i], kTolerance) << i;

    // Scaling y by 0 flattens space, so there is no inverse. The output still holds the inverse of
    // m from above, so the last check shows that a failure overwrites it with the identity.
    Matrix singular = Matrix::scaling(1, 0, 1);
    EXPECT_FALSE(singular.inverse(inverse));
    EXPECT_EQ(Matrix(), inverse);
}

} // namespace
