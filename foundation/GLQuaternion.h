#pragma once

#include "foundation/GLMatrix.h"
#include "foundation/GLVector3.h"

#include <cmath>

// A rotation quaternion: w is the scalar part, v the vector part. Orientations are kept
// at unit length by their users; nothing here normalises unless asked to.
class GLQuaternion {
public:
    double w;
    GLVector3<double> v;

    // No rotation.
    GLQuaternion() : w(1.0), v(0.0, 0.0, 0.0) {}
    GLQuaternion(double wValue, double x, double y, double z) : w(wValue), v(x, y, z) {}
    GLQuaternion(double wValue, const GLVector3<double>& vector) : w(wValue), v(vector) {}
    GLQuaternion(const GLQuaternion& other) = default;
    GLQuaternion& operator=(const GLQuaternion& other) = default;

    // Hamilton product with this on the left: the result applies b first, then this.
    GLQuaternion& operator*=(const GLQuaternion& b)
    {
        const double newW = w * b.w - v.dot(b.v);
        const GLVector3<double> newV = b.v * w + v * b.w + v.cross(b.v);
        w = newW;
        v = newV;
        return *this;
    }
    GLQuaternion operator*(const GLQuaternion& b) const
    {
        GLQuaternion result(*this);
        result *= b;
        return result;
    }

    bool operator==(const GLQuaternion& other) const { return w == other.w && v == other.v; }
    bool operator!=(const GLQuaternion& other) const { return !(*this == other); }

    GLQuaternion conjugate() const { return GLQuaternion(w, -v); }

    double length() const { return std::sqrt(w * w + v.lengthSquared()); }

    GLQuaternion normalized() const
    {
        const double size = length();
        return GLQuaternion(w / size, v / size);
    }
    void normalize() { *this = normalized(); }

    // The inverse rotation of any non-zero quaternion (the conjugate of a unit one).
    GLQuaternion inverse() const
    {
        const double squared = w * w + v.lengthSquared();
        return GLQuaternion(w / squared, -v / squared);
    }

    // The vector part of q (0, vector) q*.
    GLVector3<double> rotate(const GLVector3<double>& vector) const
    {
        GLQuaternion product(*this);
        product *= GLQuaternion(0.0, vector);
        product *= conjugate();
        return product.v;
    }

    // Angle in degrees, right-handed about the axis.
    static GLQuaternion fromUnitAxisAngle(const GLVector3<double>& unitAxis, double angleDegrees)
    {
        const double half = angleDegrees * M_PI / 360.0;
        return GLQuaternion(std::cos(half), unitAxis * std::sin(half));
    }

    // A zero axis names no direction to turn about, so it gives no rotation rather than
    // the not-a-number orientation a division by its length would.
    static GLQuaternion fromAxisAngle(const GLVector3<double>& axis, double angleDegrees)
    {
        const double size = axis.length();
        if (size == 0.0)
            return GLQuaternion();
        return fromUnitAxisAngle(axis / size, angleDegrees);
    }

    // The rotation matrix of this unit quaternion with the translation column set.
    GLMatrix<double> toMatrix(const GLVector3<double>& translation = GLVector3<double>()) const
    {
        const double x = v.x;
        const double y = v.y;
        const double z = v.z;
        GLMatrix<double> result;
        result[0] = 1 - 2 * (y * y + z * z);
        result[1] = 2 * (x * y + z * w);
        result[2] = 2 * (x * z - y * w);
        result[4] = 2 * (x * y - z * w);
        result[5] = 1 - 2 * (x * x + z * z);
        result[6] = 2 * (y * z + x * w);
        result[8] = 2 * (x * z + y * w);
        result[9] = 2 * (y * z - x * w);
        result[10] = 1 - 2 * (x * x + y * y);
        result[12] = translation.x;
        result[13] = translation.y;
        result[14] = translation.z;
        return result;
    }

    // The quaternion of the orthonormal rotation in the upper-left 3x3 part of a matrix
    // (trace method; the branch of the largest diagonal element when the trace is small).
    static GLQuaternion fromRotationMatrix(const GLMatrix<double>& r)
    {
        const double trace = r.at(0, 0) + r.at(1, 1) + r.at(2, 2);
        if (1.0 + trace > 1e-8) {
            const double wValue = std::sqrt(1.0 + trace) / 2.0;
            const double fourW = 4.0 * wValue;
            return GLQuaternion(wValue, (r.at(2, 1) - r.at(1, 2)) / fourW, (r.at(0, 2) - r.at(2, 0)) / fourW,
                                (r.at(1, 0) - r.at(0, 1)) / fourW);
        }
        if (r.at(0, 0) >= r.at(1, 1) && r.at(0, 0) >= r.at(2, 2)) {
            const double s = std::sqrt(1.0 + r.at(0, 0) - r.at(1, 1) - r.at(2, 2)) * 2.0;
            return GLQuaternion((r.at(2, 1) - r.at(1, 2)) / s, 0.25 * s, (r.at(0, 1) + r.at(1, 0)) / s,
                                (r.at(0, 2) + r.at(2, 0)) / s);
        }
        if (r.at(1, 1) >= r.at(2, 2)) {
            const double s = std::sqrt(1.0 + r.at(1, 1) - r.at(0, 0) - r.at(2, 2)) * 2.0;
            return GLQuaternion((r.at(0, 2) - r.at(2, 0)) / s, (r.at(0, 1) + r.at(1, 0)) / s, 0.25 * s,
                                (r.at(1, 2) + r.at(2, 1)) / s);
        }
        const double s = std::sqrt(1.0 + r.at(2, 2) - r.at(0, 0) - r.at(1, 1)) * 2.0;
        return GLQuaternion((r.at(1, 0) - r.at(0, 1)) / s, (r.at(0, 2) + r.at(2, 0)) / s,
                            (r.at(1, 2) + r.at(2, 1)) / s, 0.25 * s);
    }
};
