/*
 * Checks how points, spheres and boxes are sorted into inside, intersecting and outside, using
 * volumes whose answers can be worked out by hand. lookingAlongX() goes the whole way from a
 * camera's pose and projection to the planes, while cube() sets the six planes directly, so that
 * cases lying exactly on a boundary are free of rounding. The last test covers a plane without a
 * direction and a frustum moved into another space.
 */
#include "client/render/Camera.h"
#include "client/render/Frustum.h"

#include <gtest/gtest.h>

namespace {

// Eye at the origin looking along +x with z up; 90 degrees horizontally, square aspect,
// near 1, far 100: the volume is 1 <= x <= 100, |y| <= x, |z| <= x.
Frustum lookingAlongX()
{
    Camera camera;
    camera.setPose(GLVector3<double>(0, 0, 0), GLVector3<double>(1, 0, 0), GLVector3<double>(0, 0, 1));
    camera.setProjection(90.0, 1.0, 1.0, 100.0);
    // The planes are derived from pose and projection together, so this has to follow both calls.
    camera.updateFrustum();
    return camera.getFrustum();
}

// The cube 0..10 on every axis, planes written out so that distances are exact.
Frustum cube()
{
    Frustum frustum;
    // A plane {a, b, c, d} keeps the side where ax + by + cz + d is not negative: the right one
    // gives 10 - x, so x may reach 10. The normals have length 1, which makes that value a
    // distance.
    frustum.setPlane(Frustum::kLeft, {1, 0, 0, 0});
    frustum.setPlane(Frustum::kRight, {-1, 0, 0, 10});
    frustum.setPlane(Frustum::kTop, {0, 0, -1, 10});
    frustum.setPlane(Frustum::kBottom, {0, 0, 1, 0});
    frustum.setPlane(Frustum::kNear, {0, 1, 0, 0});
    frustum.setPlane(Frustum::kFar, {0, -1, 0, 10});
    return frustum;
}

} // namespace

TEST(Frustum, PlanesFromTheCameraBoundItsView)
{
    const Frustum frustum = lookingAlongX();
    struct Case {
        const char* what;
        GLVector3<double> point;
        int expected;
    };
    // At x = 10 the side planes lie at y and z = ±10. The points stay 0.1 or more off the planes
    // because planes computed from a camera carry rounding errors.
    const Case cases[] = {
        {"centre", {50, 0, 0}, Frustum::kInside},
        {"behind the eye", {-5, 0, 0}, Frustum::kOutside},
        {"before the near plane", {0.9, 0, 0}, Frustum::kOutside},
        {"just past the near plane", {1.1, 0, 0}, Frustum::kInside},
        {"beyond the far plane", {100.5, 0, 0}, Frustum::kOutside},
        {"left of the view", {10, 10.5, 0}, Frustum::kOutside},
        {"right of the view", {10, -10.5, 0}, Frustum::kOutside},
        {"above the view", {10, 0, 10.5}, Frustum::kOutside},
        {"below the view", {10, 0, -10.5}, Frustum::kOutside},
        {"inside the left edge", {10, 9.5, 0}, Frustum::kInside},
        {"inside the top edge", {10, 0, 9.5}, Frustum::kInside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.testSphere(c.point, 0.0), c.expected) << c.what;
}

TEST(Frustum, PointsOnEachPlaneAreInside)
{
    const Frustum frustum = cube();
    // The distance to one plane is exactly 0 here, so a point is rejected only for a negative
    // distance.
    const GLVector3<double> onPlanes[] = {{0, 5, 5}, {10, 5, 5}, {5, 5, 10}, {5, 5, 0}, {5, 0, 5}, {5, 10, 5}};
    for (const GLVector3<double>& point : onPlanes)
        EXPECT_EQ(frustum.testSphere(point, 0.0), Frustum::kInside) << point.x << " " << point.y << " " << point.z;
}

TEST(Frustum, SpheresAgainstThePlanes)
{
    const Frustum frustum = cube();
    struct Case {
        const char* what;
        GLVector3<double> centre;
        double radius;
        int expected;
    };
    // At x = 9 the right plane is 1 away, less than the radius 2, so the sphere crosses it. At x =
    // 8 the distance equals the radius and the sphere still counts as inside. At x = -2 the left
    // distance is -2, and only a value below that rejects.
    const Case cases[] = {
        {"well inside", {5, 5, 5}, 2, Frustum::kInside},
        {"crossing the right plane", {9, 5, 5}, 2, Frustum::kIntersecting},
        {"touching a plane from inside", {8, 5, 5}, 2, Frustum::kInside},
        // Exactly its radius behind a plane is not rejected and, touching only, not crossing.
        {"exactly its radius behind the left plane", {-2, 5, 5}, 2, Frustum::kInside},
        {"just beyond that", {-2.01, 5, 5}, 2, Frustum::kOutside},
        {"wholly above", {5, 5, 20}, 2, Frustum::kOutside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.testSphere(c.centre, c.radius), c.expected) << c.what;
}

TEST(Frustum, BoxesAgainstThePlanes)
{
    const Frustum frustum = cube();
    struct Case {
        const char* what;
        GLVector3<double> half;
        GLVector3<double> centre;
        int expected;
    };
    // Half sizes come before the centre. Half size 1 at y = 12 spans 11 to 13, wholly past the far
    // plane at 10; at y = 10 it spans 9 to 11 and crosses.
    const Case cases[] = {
        {"inside", {1, 1, 1}, {5, 5, 5}, Frustum::kInside},
        {"filling the volume exactly", {5, 5, 5}, {5, 5, 5}, Frustum::kInside},
        {"every corner behind the far plane", {1, 1, 1}, {5, 12, 5}, Frustum::kOutside},
        {"every corner above", {1, 1, 1}, {5, 5, 20}, Frustum::kOutside},
        {"across the far plane", {1, 1, 1}, {5, 10, 5}, Frustum::kIntersecting},
        {"around the whole volume", {50, 50, 50}, {5, 5, 5}, Frustum::kIntersecting},
        // Outside two planes at once but behind none of them wholly: not culled.
        {"across a corner", {2, 2, 2}, {11, 11, 5}, Frustum::kIntersecting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.testBox(c.half, c.centre), c.expected) << c.what;
}

TEST(Frustum, ZeroPlaneStaysZeroAndTransformTestsThePointsImages)
{
    Frustum frustum;
    // Dividing by the zero length of this normal would give NaN, which fails the comparison with 0
    // below.
    frustum.normalizePlane(Frustum::kLeft);
    for (const double value : frustum.plane(Frustum::kLeft))
        EXPECT_EQ(value, 0.0);

    // Points of a space scaled by 10 test as their images: (5, 0, 0) there is (50, 0, 0) here.
    Frustum scaled = lookingAlongX();
    GLMatrix<double> scale;
    // Only the scaling entries are written; the others have to be those of an identity matrix.
    scale[0] = scale[5] = scale[10] = 10.0;
    scaled.transform(scale);
    EXPECT_EQ(scaled.testSphere(GLVector3<double>(5, 0, 0), 0.0), Frustum::kInside);
    // The image is (110, 0, 0), past the far plane at 100.
    EXPECT_EQ(scaled.testSphere(GLVector3<double>(11, 0, 0), 0.0), Frustum::kOutside);
}
