#pragma once

#include "foundation/GLMatrix.h"
#include "foundation/GLVector3.h"

#include <array>
#include <vector>

// The six planes of a view volume. A plane (a, b, c, d) holds the points with
// a x + b y + c z + d = 0; the inside is where that value is positive.
class Frustum {
public:
    enum PlaneIndex { kLeft = 0, kRight, kTop, kBottom, kNear, kFar };
    using Plane = std::array<double, 4>;

    // Answers of the tests.
    static constexpr int kOutside = 0;
    static constexpr int kInside = 1;
    static constexpr int kIntersecting = 2;

    Frustum();

    // Scales the plane so that (a, b, c) has length 1; a zero plane stays zero.
    void normalizePlane(int index);
    // The planes of the volume that the matrix (projection x view, column order) maps to the unit cube.
    void setFromMatrix(const GLMatrix<double>& matrix);
    // Each plane becomes p x M, so that points in the space M maps from test as their images.
    void transform(const GLMatrix<double>& matrix);

    int testSphere(const GLVector3<double>& centre, double radius) const;
    int testBox(const GLVector3<double>& halfSizes, const GLVector3<double>& centre) const;

    const Plane& plane(int index) const { return mPlanes[index]; }
    void setPlane(int index, const Plane& plane) { mPlanes[index] = plane; }

private:
    double distance(const Plane& plane, const GLVector3<double>& point) const;
    void normalizeAll();

    std::vector<Plane> mPlanes;
};
