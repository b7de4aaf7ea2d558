/*
 * Tests spheres and boxes against six inward-facing planes, read from a matrix by setFromMatrix
 * and carried into another space by transform. Both end by normalising, because testSphere
 * compares plane values with a radius and so needs them to be true distances.
 */
#include "client/render/Frustum.h"

#include <cmath>

// Zero planes give distance 0 everywhere, so until they are set no box or sphere of non-negative
// radius tests as outside.
Frustum::Frustum() : mPlanes(6, Plane{0.0, 0.0, 0.0, 0.0}) {}

void Frustum::normalizePlane(int index)
{
    Plane& p = mPlanes[index];
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double k = length == 0.0 ? 0.0 : 1.0 / length;
    for (double& value : p)
        value *= k;
}

// The order keeps each side's pair together, as it has always been done.
void Frustum::normalizeAll()
{
    for (const int index : {kLeft, kTop, kRight, kBottom, kFar, kNear})
        normalizePlane(index);
}

void Frustum::setFromMatrix(const GLMatrix<double>& m)
{
    auto row = [&m](int r) { return Plane{m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; };
    const Plane r0 = row(0);
    const Plane r1 = row(1);
    const Plane r2 = row(2);
    const Plane r3 = row(3);
    // A point is in view when -w <= x <= w in clip space, and likewise for y and z. The left plane
    // is thus w + x >= 0, row 3 plus row 0, and the right one w - x >= 0.
    for (int i = 0; i < 4; ++i) {
        mPlanes[kLeft][i] = r3[i] + r0[i];
        mPlanes[kRight][i] = r3[i] - r0[i];
        mPlanes[kTop][i] = r3[i] - r1[i];
        mPlanes[kBottom][i] = r3[i] + r1[i];
        mPlanes[kNear][i] = r3[i] + r2[i];
        mPlanes[kFar][i] = r3[i] - r2[i];
    }
    normalizeAll();
}

void Frustum::transform(const GLMatrix<double>& m)
{
    // With M moving points by +2 in x, the plane (1, 0, 0, -5) becomes (1, 0, 0, -3): local x = 3
    // lands on 5.
    for (Plane& p : mPlanes) {
        Plane result{0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                result[i] += p[j] * m.at(j, i);
        p = result;
    }
    normalizeAll();
}

double Frustum::distance(const Plane& p, const GLVector3<double>& point) const
{
    return p[0] * point.x + p[1] * point.y + p[2] * point.z + p[3];
}

int Frustum::testSphere(const GLVector3<double>& centre, double radius) const
{
    int crossing = 0;
    for (const Plane& p : mPlanes) {
        const double d = distance(p, centre);
        if (d < -radius)
            return kOutside;
        if (std::fabs(d) < radius)
            ++crossing;
    }
    return crossing != 0 ? kIntersecting : kInside;
}

int Frustum::testBox(const GLVector3<double>& h, const GLVector3<double>& c) const
{
    bool whollyInside = true;
    for (const Plane& p : mPlanes) {
        int behind = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner pick the signs: 5 is binary 101, giving +x, -y, +z.
            const GLVector3<double> point(c.x + ((corner & 1) ? h.x : -h.x), c.y + ((corner & 2) ? h.y : -h.y),
                                          c.z + ((corner & 4) ? h.z : -h.z));
            if (distance(p, point) < 0.0)
                ++behind;
        }
        // Only all eight corners behind one plane prove the box outside; one lying past an edge of
        // the volume can still count as intersecting.
        if (behind == 8)
            return kOutside;
        if (behind != 0)
            whollyInside = false;
    }
    return whollyInside ? kInside : kIntersecting;
}
